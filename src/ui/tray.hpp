#pragma once

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

namespace kvx::ui {

inline constexpr const char* TRAY_COLOUR_DISCONNECTED = "#d13438";
inline constexpr const char* TRAY_COLOUR_CONNECTED = "#107c10";

// The 64x64 tray image: transparent, two wings and a body in one colour, no outline.
QImage create_tray_icon_image(const QColor& colour);

QString tray_tooltip(bool connected);

// What the tray menu calls; set by the shell.
struct TrayActions {
  std::function<void()> show_window;
  std::function<void()> minimize_to_tray;
  std::function<void()> show_settings;
  std::function<void()> quit;
  // Runs a call on the GUI thread after the current one (the shell's post).
  std::function<void(std::function<void()>)> post;
};

// The tray icon. Qt keeps it on the GUI thread, so its menu actions run there;
// they post their work to the GUI thread just as a tray thread would.
class TrayController final : public QObject {
 public:
  explicit TrayController(TrayActions actions, QObject* parent = nullptr);
  ~TrayController() override;

  // Draws the red image, builds the menu and shows the icon. Without a system
  // tray the icon is still made (it appears if a tray starts later) and the log
  // says once that there is none.
  void create_tray_icon();
  void stop();
  bool exists() const { return icon_ != nullptr; }
  // True when a system tray was there to show the icon in.
  bool tray_available() const { return tray_available_; }

  void update_tray_icon(bool connected);

  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_; }
  const QImage& image() const { return image_; }

 private:
  TrayActions actions_;
  QPointer<QSystemTrayIcon> icon_;
  QPointer<QMenu> menu_;
  QImage image_;
  bool tray_available_ = false;
};

}  // namespace kvx::ui
