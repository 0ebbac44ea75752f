#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell_port.hpp"

namespace kvx {

// The shell without a window: its "GUI thread" is the thread that calls run(),
// an event loop of posted calls and timers. Texts, pills and console rows are kept
// so tests (and the log) can see them; log lines go to standard output when
// echo_log is set. Reading the kept state is safe from any thread.
class HeadlessShell final : public ShellPort {
 public:
  explicit HeadlessShell(bool echo_log = false) : echo_log_(echo_log) {}

  // Runs posted calls until destroy_window() has run.
  void run();

  void post(std::chrono::milliseconds delay, std::function<void()> fn) override;
  using ShellPort::post;

  void create_window() override {}
  bool set_window_icon(const std::string& path) override;
  void build_ui() override {}
  void create_tray_icon() override {}
  void stop_tray() override {}
  void append_log(const std::string& level, const std::string& line) override;
  void set_text(WindowText which, const std::string& value) override;
  std::string text(WindowText which) const override;
  void set_modern_status(int row, Status status) override;
  void update_tray_icon(bool) override {}
  void render_console(const std::vector<ConsoleRow>& rows) override;
  void show_settings_window(bool is_post_upgrade) override;
  void show_taskbar_icon(bool) override {}
  void destroy_window() override;

  Status status(int row) const;
  std::vector<ConsoleRow> console_rows() const;
  std::vector<std::string> log_view() const;
  bool window_destroyed() const;
  int settings_window_opened() const;

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    bool operator<(const Timer& o) const { return due != o.due ? due < o.due : seq < o.seq; }
  };

  bool echo_log_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<Timer, std::function<void()>> timers_;
  std::uint64_t seq_ = 0;
  bool destroyed_ = false;

  std::array<std::string, 5> texts_{};
  std::array<Status, 3> statuses_{Status::DISCONNECTED, Status::DISCONNECTED, Status::DISCONNECTED};
  std::vector<ConsoleRow> rows_;
  std::vector<std::string> log_view_;
  int settings_opened_ = 0;
};

}  // namespace kvx
