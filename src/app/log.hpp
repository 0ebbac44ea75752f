#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

inline constexpr std::uintmax_t LOG_MAX_BYTES = 1'048'576;
inline constexpr const char* LOG_FILE_NAME = "Korvanthelix_log.txt";
inline constexpr const char* LOG_FILE_OLD_NAME = "Korvanthelix_log_old.txt";

struct LogEntry {
  std::string level;  // "INFO", "DEBUG" or "ERROR"
  std::string line;   // the whole line, without the line feed
};

// The activity log: one file in the application folder, rotated at LOG_MAX_BYTES,
// and a queue for the window's view. Lines written before the view is ready wait
// in a start-up buffer until flush_startup_log().
//
// Thread contract: every member may be called from any thread; one lock (mu_)
// makes each write whole: rotation test, rotation, append and hand-over.
class Logger {
 public:
  explicit Logger(const std::filesystem::path& dir);

  void write_log(std::string_view level, std::string_view message);
  void flush_startup_log();

  // Takes every waiting (level, line) pair of log_queue without blocking.
  std::vector<LogEntry> drain_queue();

  // Called for every line (under the log lock) after it is written; for tests
  // and for the headless shell's console echo.
  void set_observer(std::function<void(const LogEntry&)> observer);

  std::filesystem::path file_path() const { return file_; }
  std::filesystem::path old_file_path() const { return old_file_; }

  static std::string format_line(std::string_view level, std::string_view message);

 private:
  std::filesystem::path file_;
  std::filesystem::path old_file_;
  std::mutex mu_;
  bool ui_ready_ = false;
  std::vector<LogEntry> startup_log_;
  std::deque<LogEntry> log_queue_;
  std::function<void(const LogEntry&)> observer_;
};

// The process's logger; log_* write to it. Without one, lines go nowhere.
void set_global_logger(Logger* logger);
Logger* global_logger();

void write_log(std::string_view level, std::string_view message);
void log_info(std::string_view message);
void log_debug(std::string_view message);
void log_error(std::string_view message);

}  // namespace kvx
