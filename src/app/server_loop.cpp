/*
 * Wraps an io_context as a ServerLoop: tasks are posted to the context until close() is called or
 * the context stops, after which post throws LoopClosed.
 */
#include <atomic>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "app/server_loop.hpp"

namespace kvx {

AsioServerLoop::AsioServerLoop(boost::asio::io_context& io)
    : io_(io), closed_(std::make_shared<std::atomic<bool>>(false)) {}

void AsioServerLoop::post(std::function<void()> task) {
  if (closed_->load() || io_.stopped()) throw LoopClosed();
  boost::asio::post(io_, std::move(task));
}

bool AsioServerLoop::running_in_this_thread() const {
  return io_.get_executor().running_in_this_thread();
}

void AsioServerLoop::close() {
  closed_->store(true);
}

}  // namespace kvx
