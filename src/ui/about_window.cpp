/*
 * Builds the modal About dialog entirely in its constructor. The dialog is a vertical stack of
 * centred labels: the emoji, the application name, the version and the supported simulators,
 * followed by a thin rule, a clickable site link, a donate button and a Close button. All labels
 * come from one local helper, so their font and stylesheet agree. The final stretch holds the
 * stack at the top of the fixed 480x540 window. No widget is kept as a member; Qt parenting makes
 * the dialog their owner.
 */
#include "ui/about_window.hpp"

#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/constants.hpp"
#include "ui/clickable_label.hpp"
#include "ui/links.hpp"
#include "ui/ui_style.hpp"

namespace kvx::ui {

namespace {

// Builds a horizontally centred label on the main background colour. The font is set both as a
// QFont and in the label's own stylesheet through css_font, and both must name the same family,
// size and style to stay in step.
QLabel* centred(QWidget* parent, const QString& text, const QString& family, int pt, const char* colour,
                FontStyle style = FontStyle::normal) {
  auto* l = new QLabel(parent);
  set_emoji_text(l, text);
  l->setAlignment(Qt::AlignHCenter);
  l->setFont(ui_font(family, pt, style));
  l->setStyleSheet(
      QString("QLabel { color: %1; background: %2; %3 }").arg(colour, colors::bg_main, css_font(family, pt, style)));
  return l;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent, const QString& icon_path) : QDialog(parent) {
  setWindowTitle("About Korvanthelix");
  setObjectName("about_window");
  setFixedSize(480, 540);
  setModal(true);
  // setModal alone gives window modality; ApplicationModal then blocks input to every window of
  // the application while the dialog is open.
  setWindowModality(Qt::ApplicationModal);
  setStyleSheet(QString("QDialog#about_window { background: %1; }").arg(colors::bg_main));
  // The icon is skipped for an empty path or a file that does not exist, which leaves the default
  // window icon in place.
  if (!icon_path.isEmpty() && QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 24, 24, 24);
  v->setSpacing(0);
  v->addSpacing(10);
  v->addWidget(centred(this, "✈️", "Segoe UI", 56, colors::text_primary));
  v->addSpacing(10);
  v->addWidget(centred(this, qstr(APP_NAME), "Segoe UI Semibold", 18, colors::text_primary));
  v->addWidget(centred(this, QString("Version %1").arg(qstr(APP_VERSION)), "Segoe UI", 11, colors::text_secondary));
  v->addSpacing(16);
  // A 200x1 frame in the border colour draws a short centred horizontal rule between the title
  // block and the descriptive lines.
  auto* rule = new QFrame(this);
  rule->setFixedSize(200, 1);
  rule->setStyleSheet(QString("background: %1; border: none;").arg(colors::border));
  v->addWidget(rule, 0, Qt::AlignHCenter);
  v->addSpacing(16);
  v->addWidget(centred(this, "Native Android Virtual FMC / MCDU", "Segoe UI", 11, colors::text_secondary));
  v->addSpacing(4);
  v->addWidget(centred(this, "Microsoft Flight Simulator 2020 / 2024", "Segoe UI", 11, colors::text_secondary));
  v->addSpacing(4);
  v->addWidget(centred(this, "Supports PMDG 737, 777  •  iFly 737 MAX", "Segoe UI", 11, colors::text_secondary));
  v->addSpacing(2);
  v->addWidget(centred(this, "FlyByWire A320  •  Fenix A320", "Segoe UI", 11, colors::text_secondary));
  v->addSpacing(16);

  auto* link = new ClickableLabel(this);
  link->setObjectName("about_site_link");
  set_emoji_text(link, "🌐 " + site_label());
  link->setAlignment(Qt::AlignHCenter);
  link->setFont(ui_font("Segoe UI", 11, FontStyle::bold));
  link->setStyleSheet(QString("QLabel { color: #0066cc; background: %1; %2 }")
                          .arg(colors::bg_main, css_font("Segoe UI", 11, FontStyle::bold)));
  // The link runs the same hand-off to the browser as the header link in the main window; its blue
  // colour is fixed here rather than taken from the palette.
  link->set_action(open_merrowvane);
  v->addWidget(link, 0, Qt::AlignHCenter);
  v->addSpacing(16);

  auto* donate = new QPushButton("💙  Donate to Merrowvane FMC", this);
  donate->setObjectName("about_donate");
  donate->setFont(ui_font("Segoe UI Semibold", 9, FontStyle::bold));
  donate->setCursor(Qt::PointingHandCursor);
  // A QPushButton inside a dialog is auto-default unless told otherwise, so without this, pressing
  // Enter could open the donation page.
  donate->setAutoDefault(false);
  donate->setStyleSheet(
      QString("QPushButton { background: #009cde; color: #ffffff; border: none; padding: 4px 10px; %1 }")
          .arg(css_font("Segoe UI Semibold", 9, FontStyle::bold)));
  QObject::connect(donate, &QPushButton::clicked, this, [] { open_donate(); });
  v->addWidget(donate, 0, Qt::AlignHCenter);
  v->addSpacing(16);

  auto* close = new QPushButton("Close", this);
  close->setObjectName("about_close");
  close->setFont(ui_font("Segoe UI", 11));
  close->setCursor(Qt::PointingHandCursor);
  close->setAutoDefault(false);
  close->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; padding: 8px 24px; %3 }")
                           .arg(colors::bg_input, colors::text_primary, css_font("Segoe UI", 11)));
  // Close accepts the dialog, which hides it and reports Accepted to whoever opened it.
  QObject::connect(close, &QPushButton::clicked, this, &QDialog::accept);
  v->addWidget(close, 0, Qt::AlignHCenter);
  // The final stretch absorbs the spare height of the fixed-size window, so the items above keep
  // their set spacing instead of being spread apart.
  v->addStretch(1);
}

}  // namespace kvx::ui
