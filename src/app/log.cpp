/*
 * Each write formats a timestamped line, appends it to the log file (rotating first at the size
 * limit), passes it to the observer, and queues it for the view or the start-up buffer. A
 * process-wide atomic pointer lets the free log_* functions reach one logger; while it is null
 * they do nothing.
 */
#include "app/log.hpp"

#include <atomic>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace kvx {

namespace fs = std::filesystem;

Logger::Logger(const fs::path& dir)
    : file_(dir / fs::u8path(LOG_FILE_NAME)), old_file_(dir / fs::u8path(LOG_FILE_OLD_NAME)) {}

std::string Logger::format_line(std::string_view level, std::string_view message) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  // The level is left-aligned in five columns, so "INFO" becomes "INFO " and the messages line up
  // after " - ".
  return fmt::format("[{}] {:<5} - {}", stamp, level, message);
}

void Logger::write_log(std::string_view level, std::string_view message) {
  // The line is formatted before taking the lock, so the clock read and formatting stay outside
  // it.
  LogEntry entry{std::string(level), format_line(level, message)};
  std::lock_guard lock(mu_);
  try {
    std::error_code ec;
    // At LOG_MAX_BYTES the old file is removed and the current one renamed to it; filesystem
    // errors land in ec rather than throwing.
    if (fs::exists(file_, ec) && fs::file_size(file_, ec) >= LOG_MAX_BYTES && !ec) {
      fs::remove(old_file_, ec);
      fs::rename(file_, old_file_, ec);
    }
    // Text mode: the line feed becomes the platform's line break.
    std::ofstream out(file_, std::ios::app);
    if (out) out << entry.line << '\n';
  } catch (...) {
    // A log line that cannot reach the file still reaches the view.
  }
  if (observer_) observer_(entry);
  // Before flush_startup_log the entry goes to startup_log_; the flush moves those entries into
  // log_queue_ in order, ahead of later lines.
  if (ui_ready_) {
    log_queue_.push_back(std::move(entry));
  } else {
    startup_log_.push_back(std::move(entry));
  }
}

void Logger::flush_startup_log() {
  std::lock_guard lock(mu_);
  ui_ready_ = true;
  for (auto& e : startup_log_) log_queue_.push_back(std::move(e));
  startup_log_.clear();
}

std::vector<LogEntry> Logger::drain_queue() {
  std::lock_guard lock(mu_);
  // Entries are moved out and the queue emptied under the same lock, so no line is taken twice.
  std::vector<LogEntry> out(std::make_move_iterator(log_queue_.begin()), std::make_move_iterator(log_queue_.end()));
  log_queue_.clear();
  return out;
}

void Logger::set_observer(std::function<void(const LogEntry&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

namespace {
std::atomic<Logger*> g_logger{nullptr};
}

void set_global_logger(Logger* logger) {
  g_logger.store(logger);
}
Logger* global_logger() {
  return g_logger.load();
}

void write_log(std::string_view level, std::string_view message) {
  if (auto* l = g_logger.load()) l->write_log(level, message);
}
void log_info(std::string_view message) {
  write_log("INFO", message);
}
void log_debug(std::string_view message) {
  write_log("DEBUG", message);
}
void log_error(std::string_view message) {
  write_log("ERROR", message);
}

}  // namespace kvx
