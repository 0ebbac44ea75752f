#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

namespace boost::asio {
class io_context;
}

namespace kvx {

struct LoopClosed : std::runtime_error {
  LoopClosed() : std::runtime_error("the server loop has ended") {}
};

// The server loop as other threads see it: a fire-and-forget post.
class ServerLoop {
 public:
  virtual ~ServerLoop() = default;
  // Runs task on the loop thread; tasks posted from one thread start in order.
  // Throws LoopClosed once the loop has ended.
  virtual void post(std::function<void()> task) = 0;
  virtual bool running_in_this_thread() const = 0;
};

// A ServerLoop over an io_context; close() makes later posts fail.
class AsioServerLoop final : public ServerLoop {
 public:
  explicit AsioServerLoop(boost::asio::io_context& io);
  void post(std::function<void()> task) override;
  bool running_in_this_thread() const override;
  void close();
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

}  // namespace kvx
