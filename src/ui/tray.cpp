/*
 * Draws the tray image, builds the tray menu and keeps a QSystemTrayIcon whose colour and tooltip
 * follow the connection state. create_tray_icon must run before update_tray_icon has any effect.
 * stop releases the icon and menu, and a later create_tray_icon builds them again. Every menu
 * entry and icon click calls a TrayActions member when it is called, not when it is built. Icon
 * updates go through actions_.post, and the icon is held by QPointer, so a posted update that runs
 * after stop does nothing.
 */
#include "ui/tray.hpp"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QSystemTrayIcon>

#include <fmt/format.h>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "ui/ui_style.hpp"

namespace kvx::ui {

QImage create_tray_icon_image(const QColor& colour) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  // The two wings mirror each other around x = 32: the left one runs from the top (32, 8) out to
  // (4, 32) and (4, 44), then back to (32, 38), and the right one uses 64 - x for each point.
  painter.drawPolygon(QPolygonF({{32, 8}, {4, 32}, {4, 44}, {32, 38}}));
  painter.drawPolygon(QPolygonF({{32, 8}, {60, 32}, {60, 44}, {32, 38}}));
  // The body fills the box from (26, 8) to (38, 56), both corners included.
  painter.drawEllipse(QRectF(26, 8, 13, 49));
  painter.end();
  return image;
}

QString tray_tooltip(bool connected) {
  // For example, false gives "APP_NAME - MSFS Disconnected", with the value of APP_NAME in place
  // of that name.
  return QString("%1 - MSFS %2").arg(qstr(APP_NAME), connected ? "Connected" : "Disconnected");
}

TrayController::TrayController(TrayActions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {}

TrayController::~TrayController() {
  stop();
}

void TrayController::create_tray_icon() {
  // A second call while an icon exists returns at once, so no second menu or icon is built.
  if (icon_) return;
  image_ = create_tray_icon_image(QColor(TRAY_COLOUR_DISCONNECTED));

  // The menu has no parent, and setContextMenu does not take ownership of it, so stop has to
  // delete it itself.
  menu_ = new QMenu();
  menu_->setFont(ui_font("Segoe UI", 10));
  // The entry keeps a pointer to a member, not a copy of the function, and an empty std::function
  // is skipped instead of throwing bad_function_call.
  auto add = [this](const QString& text, std::function<void()> TrayActions::*member) {
    auto* action = menu_->addAction(text);
    QObject::connect(action, &QAction::triggered, this, [this, member] {
      if (actions_.*member) (actions_.*member)();
    });
    return action;
  };
  auto* show = add("🖥️  Show", &TrayActions::show_window);
  menu_->setDefaultAction(show);
  add("📥  Hide", &TrayActions::minimize_to_tray);
  menu_->addSeparator();
  add("⚙️  Settings", &TrayActions::show_settings);
  menu_->addSeparator();
  add("✕  Exit", &TrayActions::quit);

  icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image_)), this);
  icon_->setToolTip(tray_tooltip(false));
  icon_->setContextMenu(menu_);
  // A click on the icon runs the default entry, Show.
  QObject::connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
      if (actions_.show_window) actions_.show_window();
    }
  });
  // This is checked after the icon is made. The icon is still shown, so it can appear if a tray
  // starts later.
  tray_available_ = QSystemTrayIcon::isSystemTrayAvailable();
  if (!tray_available_) {
    log_info("⚠ No system tray found: the tray icon is not shown; the server keeps running in its window");
  }
  icon_->show();
}

void TrayController::stop() {
  if (icon_) {
    icon_->hide();
    // deleteLater keeps both objects alive until control returns to the event loop, so stop may be
    // called from within one of their own signal handlers. The QPointer members would also go null
    // by themselves once the objects are deleted.
    icon_->deleteLater();
    icon_ = nullptr;
  }
  if (menu_) {
    menu_->deleteLater();
    menu_ = nullptr;
  }
}

void TrayController::update_tray_icon(bool connected) {
  if (!icon_) return;
  try {
    // image_ changes at once, so image() shows the new colour before the posted calls have run.
    image_ = create_tray_icon_image(QColor(connected ? TRAY_COLOUR_CONNECTED : TRAY_COLOUR_DISCONNECTED));
    const QIcon new_icon(QPixmap::fromImage(image_));
    const QString tooltip = tray_tooltip(connected);
    // The posted calls test this guard, so they do nothing if stop has deleted the icon before
    // they run.
    QPointer<QSystemTrayIcon> target = icon_;
    actions_.post([target, new_icon] {
      if (target) target->setIcon(new_icon);
    });
    actions_.post([target, tooltip] {
      if (target) target->setToolTip(tooltip);
    });
    log_info(fmt::format("✓ Tray icon: {}", connected ? "GREEN (Connected)" : "RED (Disconnected)"));
  } catch (const std::exception& e) {
    // A failed update is only logged at debug level. The icon keeps its previous look.
    log_debug(fmt::format("Tray icon update error: {}", e.what()));
  }
}

}  // namespace kvx::ui
