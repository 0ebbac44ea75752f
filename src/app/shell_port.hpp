#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/status.hpp"

namespace kvx {

// The five texts bound to the main window.
enum class WindowText { msfs_text, android_text, server_text, android_badge_text, log_filter };

// One coloured line of the Server Console panel.
struct ConsoleRow {
  std::string text;
  std::string colour;  // "#rrggbb"
  bool big = false;
  bool operator==(const ConsoleRow&) const = default;
};

// What the core needs from a shell (the Qt window or the headless loop).
// post() may be called from any thread; every other member runs on the GUI thread only.
class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // Runs fn on the GUI thread after at least delay; same delay → posted order.
  virtual void post(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  void post(std::function<void()> fn) { post(std::chrono::milliseconds(0), std::move(fn)); }

  // Start-up steps, in the order the app calls them.
  virtual void create_window() = 0;
  // Sets the window icon from the file; false when it does not exist.
  virtual bool set_window_icon(const std::string& path) = 0;
  virtual void build_ui() = 0;
  virtual void create_tray_icon() = 0;
  virtual void stop_tray() = 0;

  // One line for the activity log view.
  virtual void append_log(const std::string& level, const std::string& line) = 0;

  virtual void set_text(WindowText which, const std::string& value) = 0;
  virtual std::string text(WindowText which) const = 0;
  virtual void set_modern_status(int row, Status status) = 0;

  // Recolours the tray icon (and its tooltip) for the simulator link state.
  virtual void update_tray_icon(bool connected) = 0;
  // Renders the Server Console rows computed by the diagnostics tick.
  virtual void render_console(const std::vector<ConsoleRow>& rows) = 0;
  // Opens the Settings window (post-upgrade form after a first start).
  virtual void show_settings_window(bool is_post_upgrade) = 0;
  virtual void show_taskbar_icon(bool show) = 0;
  // Destroys the main window: the GUI event loop ends and run() returns.
  virtual void destroy_window() = 0;
};

class Settings;

// The simulator link came up or went down: the MSFS row, the tray icon and the
// log. GUI thread only; other threads post it.
void update_msfs_status(ShellPort& shell, const Settings& settings, bool connected);

}  // namespace kvx
