#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvx {

// One tablet's ordered key worker: jobs run one after the other on a thread of
// their own, each complete before the next, never on the server loop. The thread
// starts with the first job and ends once close() was called and the queue is
// empty; the owner joins it in its destructor.
class KeyWorker {
 public:
  KeyWorker() = default;
  ~KeyWorker();
  KeyWorker(const KeyWorker&) = delete;
  KeyWorker& operator=(const KeyWorker&) = delete;

  void submit(std::function<void()> job);
  // No more jobs; the thread ends after the queued ones.
  void close();
  // True once the thread has ended (or never started) after close().
  bool finished() const;

 private:
  void run();
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace kvx
