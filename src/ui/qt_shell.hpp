#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell_port.hpp"
#include "ui/about_window.hpp"
#include "ui/main_window.hpp"
#include "ui/settings_window.hpp"

namespace kvx {

class Settings;

namespace ui {
class TrayController;
}  // namespace ui

// The Qt 6 Widgets shell. The GUI thread is Qt's main thread: post() is the only
// member other threads may call; everything else runs on the GUI thread.
class QtShell final : public QObject, public ShellPort {
  Q_OBJECT
 public:
  QtShell();
  ~QtShell() override;

  // Runs the Qt event loop until the window is destroyed.
  int run();

  // Called by the window's close button and both Exit entries.
  void set_quit_handler(std::function<void()> quit) { quit_ = std::move(quit); }
  // Where the logo and the donation image are read; before build_ui.
  void set_resource_dir(std::filesystem::path dir) { resource_dir_ = std::move(dir); }
  // The settings the Settings window edits and the folder settings.ini lives in.
  void set_settings(Settings* settings, std::filesystem::path app_dir);
  // Replaces the Settings window's dialogs and folder chooser (tests).
  void set_settings_io(ui::SettingsWindowIo io) { settings_io_ = std::move(io); }

  void post(std::chrono::milliseconds delay, std::function<void()> fn) override;
  using ShellPort::post;

  void create_window() override;
  bool set_window_icon(const std::string& path) override;
  void build_ui() override;
  void create_tray_icon() override;
  void stop_tray() override;
  void append_log(const std::string& level, const std::string& line) override;
  void set_text(WindowText which, const std::string& value) override;
  std::string text(WindowText which) const override;
  void set_modern_status(int row, Status status) override;
  void update_tray_icon(bool connected) override;
  void render_console(const std::vector<ConsoleRow>& rows) override;
  void show_settings_window(bool is_post_upgrade) override;
  void show_taskbar_icon(bool show) override;
  void destroy_window() override;

  // The menu and tray commands.
  void show_settings();  // callable from any thread: posts the opening
  void show_about();
  void show_window();
  void minimize_to_tray();

  ui::MainWindow* main_window() const { return window_; }
  ui::TrayController* tray() const { return tray_.get(); }
  ui::SettingsWindow* settings_window() const { return settings_window_; }
  ui::AboutWindow* about_window() const { return about_window_; }

 private:
  void quit();

  QPointer<ui::MainWindow> window_;
  std::unique_ptr<ui::TrayController> tray_;
  QPointer<ui::SettingsWindow> settings_window_;
  QPointer<ui::AboutWindow> about_window_;
  std::filesystem::path resource_dir_;
  std::filesystem::path app_dir_;
  Settings* settings_ = nullptr;
  ui::SettingsWindowIo settings_io_;
  QString icon_path_;
  std::function<void()> quit_;
};

}  // namespace kvx
