/*
 * A window-less ShellPort whose run() is an event loop over a map of timers ordered by due time,
 * then by sequence number. post() feeds the loop from any thread and wakes it through one
 * condition variable. destroy_window() sets the flag, drops pending timers and wakes the loop so
 * that run() returns. The other setters keep texts, status pills, console rows and log lines under
 * the same mutex, and the getters return copies, so tests can inspect what the application showed.
 */
#include "headless/headless_shell.hpp"

#include <cstdio>
#include <filesystem>

#include "app/log.hpp"

namespace kvx {

void HeadlessShell::run() {
  std::unique_lock lock(mu_);
  while (!destroyed_) {
    if (timers_.empty()) {
      cv_.wait(lock);
      continue;
    }
    // The first entry is the earliest due. Equal due times fall back to seq, so calls posted for
    // the same instant run in posting order.
    auto it = timers_.begin();
    // A copy: the entry may be gone (destroy_window, a new earlier timer) when we wake.
    const auto due = it->first.due;
    // If the entry is not due yet, wait_until sleeps until its deadline. A post or destroy_window
    // can wake it sooner, and the loop then starts over because a new earlier timer may now come
    // first.
    if (due > std::chrono::steady_clock::now()) {
      cv_.wait_until(lock, due);
      continue;
    }
    // The callable is moved out and its entry erased before unlocking, so the task runs without
    // mu_ held. This is what lets a task call post() again, as main's signal watcher does.
    auto fn = std::move(it->second);
    timers_.erase(it);
    lock.unlock();
    // Only std::exception is caught and logged; the loop then carries on with the next timer.
    try {
      fn();
    } catch (const std::exception& e) {
      log_error(std::string("GUI task error: ") + e.what());
    }
    lock.lock();
  }
}

void HeadlessShell::post(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // Once destroy_window has run, new posts are dropped without notice.
  if (destroyed_) return;
  // seq_ makes every key unique, so two posts that land on the same steady_clock value both stay
  // in the map. For example, they get seq 7 and 8 and run in that order.
  timers_.emplace(Timer{std::chrono::steady_clock::now() + delay, seq_++}, std::move(fn));
  cv_.notify_one();
}

bool HeadlessShell::set_window_icon(const std::string& path) {
  std::error_code ec;
  // Only existence is checked. A filesystem error is stored in ec and gives false.
  return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

void HeadlessShell::append_log(const std::string&, const std::string& line) {
  // The echo to stdout happens before the lock is taken. The line is kept in log_view_ whether or
  // not it is echoed, and the level argument is ignored.
  if (echo_log_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::lock_guard lock(mu_);
  log_view_.push_back(line);
}

void HeadlessShell::set_text(WindowText which, const std::string& value) {
  std::lock_guard lock(mu_);
  texts_.at(static_cast<std::size_t>(which)) = value;
}

std::string HeadlessShell::text(WindowText which) const {
  std::lock_guard lock(mu_);
  return texts_.at(static_cast<std::size_t>(which));
}

void HeadlessShell::set_modern_status(int row, Status status) {
  std::lock_guard lock(mu_);
  // Rows outside 0..2 are ignored here, while status() uses at() and throws std::out_of_range for
  // them.
  if (row >= 0 && row < 3) statuses_[static_cast<std::size_t>(row)] = status;
}

Status HeadlessShell::status(int row) const {
  std::lock_guard lock(mu_);
  return statuses_.at(static_cast<std::size_t>(row));
}

void HeadlessShell::render_console(const std::vector<ConsoleRow>& rows) {
  std::lock_guard lock(mu_);
  rows_ = rows;
}

std::vector<ConsoleRow> HeadlessShell::console_rows() const {
  std::lock_guard lock(mu_);
  return rows_;
}

std::vector<std::string> HeadlessShell::log_view() const {
  std::lock_guard lock(mu_);
  return log_view_;
}

void HeadlessShell::show_settings_window(bool is_post_upgrade) {
  {
    std::lock_guard lock(mu_);
    ++settings_opened_;
  }
  if (is_post_upgrade) {
    // Every call is counted, but only a post-upgrade call logs the hint.
    log_info("No Settings window without a display: edit settings.ini beside the server and restart it");
  }
}

int HeadlessShell::settings_window_opened() const {
  std::lock_guard lock(mu_);
  return settings_opened_;
}

void HeadlessShell::destroy_window() {
  std::lock_guard lock(mu_);
  destroyed_ = true;
  // Clearing the map destroys the pending callables unrun. notify_all wakes run(), which then sees
  // destroyed_ and returns.
  timers_.clear();
  cv_.notify_all();
}

bool HeadlessShell::window_destroyed() const {
  std::lock_guard lock(mu_);
  return destroyed_;
}

}  // namespace kvx
