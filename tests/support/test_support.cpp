/*
 * Shared test helpers: a uniquely named temp directory removed on destruction, a log capture that
 * installs itself as the global logger and records each line through the logger's observer, a
 * manual clock whose sleep advances time at once, and a polling eventually() check.
 */
#include "support/test_support.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace kvx::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("kvx-test-" + std::to_string(rd()));
    // create_directory returns false for an existing name, so a collision retries with a fresh
    // random number.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

LogCapture::LogCapture() : logger_(dir_.path()) {
  logger_.set_observer([this](const LogEntry& e) {
    std::lock_guard lock(mu_);
    lines_.push_back(e.line);
  });
  set_global_logger(&logger_);
}

LogCapture::~LogCapture() {
  // Unregisters only if no later capture has replaced it.
  if (global_logger() == &logger_) set_global_logger(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& l : lines()) {
    // "[YYYY-MM-DD HH:MM:SS] LEVEL - message" -> "LEVEL - message" with the level trimmed.
    auto p = l.find("] ");
    std::string rest = p == std::string::npos ? l : l.substr(p + 2);
    // Drops one padding space: "INFO  - x" becomes "INFO - x".
    if (rest.rfind("INFO  -", 0) == 0) rest.erase(4, 1);
    out.push_back(rest);
  }
  return out;
}

bool LogCapture::contains(const std::string& fragment) const {
  for (const auto& l : lines())
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void ManualClock::sleep_for(double seconds) {
  if (seconds > 0) {
    now_.store(now_.load() + seconds);
    slept_.store(slept_.load() + seconds);
  }
  std::this_thread::yield();
}

bool eventually(const std::function<bool()>& pred, double timeout_s) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check so a condition that turned true during the final sleep still counts.
  return pred();
}

}  // namespace kvx::test
