/*
 * Runs submitted jobs in FIFO order on a thread started by the first submit. mu_ guards the queue
 * and the flags, and cv_ wakes run. run exits only once closed_ is set and the queue is drained,
 * then sets done_.
 */
#include "server/key_worker.hpp"

#include <exception>

#include "app/log.hpp"

namespace kvx {

KeyWorker::~KeyWorker() {
  close();
  if (thread_.joinable()) thread_.join();
}

void KeyWorker::submit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

void KeyWorker::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // No thread was ever started, so nothing else would set done_.
  if (!thread_.joinable()) done_ = true;
  cv_.notify_one();
}

bool KeyWorker::finished() const {
  std::lock_guard lock(mu_);
  return done_;
}

void KeyWorker::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    // The wait returned with an empty queue, which means close was called and all jobs have run.
    if (jobs_.empty()) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so submit and close do not block behind it.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      log_error(std::string("Key send error: ") + e.what());
    }
    lock.lock();
  }
  done_ = true;
}

}  // namespace kvx
