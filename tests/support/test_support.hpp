#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/log.hpp"

namespace kvx::test {

// A fresh, empty folder under the system temp folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Installs a Logger writing into a temp folder as the global logger and keeps a
// copy of every line, in order. Removes itself at destruction.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;     // whole lines
  std::vector<std::string> messages() const;  // "LEVEL - message" without the time stamp
  bool contains(const std::string& fragment) const;
  Logger& logger() { return logger_; }

 private:
  TempDir dir_;
  Logger logger_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A clock that moves only when told to; sleep_for advances it at once.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1000.0) : now_(start) {}
  double now() const override { return now_.load(); }
  void sleep_for(double seconds) override;
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  double slept() const { return slept_.load(); }

 private:
  std::atomic<double> now_;
  std::atomic<double> slept_{0.0};
};

// Polls pred every few milliseconds until it holds or timeout_s passes.
bool eventually(const std::function<bool()>& pred, double timeout_s = 5.0);

}  // namespace kvx::test
