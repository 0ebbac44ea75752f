#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>

#include "app/shell_port.hpp"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kvx {

// The Qt 6 Widgets shell: the main window on Qt's main thread (the GUI thread).
class QtShell final : public QObject, public ShellPort {
  Q_OBJECT
 public:
  QtShell();
  ~QtShell() override;

  // Runs the Qt event loop until the window is destroyed.
  int run();
  // Called by the window's close button and the File menu's Exit.
  void set_quit_handler(std::function<void()> quit) { quit_ = std::move(quit); }

  void post(std::chrono::milliseconds delay, std::function<void()> fn) override;
  using ShellPort::post;

  void create_window() override;
  bool set_window_icon(const std::string& path) override;
  void build_ui() override;
  void create_tray_icon() override {}
  void stop_tray() override {}
  void append_log(const std::string& level, const std::string& line) override;
  void set_text(WindowText which, const std::string& value) override;
  std::string text(WindowText which) const override;
  void set_modern_status(int row, Status status) override;
  void update_tray_icon(bool) override {}
  void render_console(const std::vector<ConsoleRow>& rows) override;
  void show_settings_window(bool) override {}
  void show_taskbar_icon(bool) override {}
  void destroy_window() override;

  QMainWindow* window() const { return window_; }

 private:
  QPointer<QMainWindow> window_;
  std::array<std::string, 5> texts_{};
  std::array<QLabel*, 5> labels_{};
  std::array<QLabel*, 3> pills_{};
  QVBoxLayout* console_layout_ = nullptr;
  QPlainTextEdit* log_view_ = nullptr;
  std::function<void()> quit_;
};

}  // namespace kvx
