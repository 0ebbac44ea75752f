/*
 * Builds the tablet server for tests and tears it down in a set order. The constructor seeds an
 * empty CDU screen, creates the client handler and starts the headless GUI loop on its own thread.
 * start() runs the WebSocket server on a second thread that drives io_, and blocks until the port
 * is bound or binding fails. run_on_loop and sync_gui post a task to the server or GUI loop and
 * block until it has run. Teardown stops io_ before joining its thread, then the GUI thread, and
 * only then clears the loop reference, the registries and the handler.
 */
#include "support/test_server.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "server/ws_server.hpp"

namespace kvx::test {

TestServer::TestServer()
    : settings_(default_settings()), ctx_{settings_, state_, shell_, clock_, dir_.path(), dir_.path() / "resources"} {
  state_.cdu_screen.set(make_screen(create_empty_screen()));
  handler_ = std::make_unique<ClientHandler>(ctx_);
  gui_thread_ = std::thread([this] { shell_.run(); });
}

TestServer::~TestServer() {
  // Stopping io_ makes io_.run() return on the loop thread, so the join below can finish; that
  // thread then closes the loop.
  io_.stop();
  if (loop_thread_.joinable()) loop_thread_.join();
  shell_.destroy_window();
  if (gui_thread_.joinable()) gui_thread_.join();
  state_.loop_ref.set(nullptr);
  // Connections hold timers of io_'s services: release them while io_ lives.
  state_.with_registries([](ClientRegistries& r) { r = ClientRegistries{}; });
  handler_.reset();
}

std::uint16_t TestServer::start(const HttpRoutes* routes) {
  return start(routes, 0);
}

std::uint16_t TestServer::start(const HttpRoutes* routes, std::uint16_t port) {
  // Shared with the loop thread: a port that cannot be bound ends start() with
  // the bind error instead of leaving it waiting.
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  auto listening = std::make_shared<std::atomic<bool>>(false);
  auto fut = bound->get_future();
  auto loop = std::make_shared<AsioServerLoop>(io_);
  state_.loop_ref.set(loop);
  loop_thread_ = std::thread([this, routes, port, bound, listening, loop] {
    WsServer server(*handler_, routes);
    WsServerOptions opts;
    opts.address = "127.0.0.1";
    opts.port = port;
    boost::asio::co_spawn(io_,
                          server.run(opts,
                                     [bound, listening](std::uint16_t p) {
                                       // Set before the promise is fulfilled, so an error after
                                       // listening began does not try to fulfil the promise a
                                       // second time, which would throw.
                                       listening->store(true);
                                       bound->set_value(p);
                                     }),
                          [bound, listening](std::exception_ptr e) {
                            // exchange lets only the first failure before listening reach the
                            // promise.
                            if (e && !listening->exchange(true)) bound->set_exception(e);
                          });
    io_.run();
    loop->close();
  });
  // get() rethrows the bind error when the completion handler stored one.
  port_ = fut.get();
  return port_;
}

void TestServer::run_on_loop(const std::function<void()>& fn) {
  std::promise<void> done;
  // Capturing by reference is sound because this function waits for the task; calling it from the
  // loop thread itself would block forever.
  boost::asio::post(io_, [&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

void TestServer::sync_gui() {
  std::promise<void> done;
  shell_.post([&] { done.set_value(); });
  done.get_future().wait();
}

}  // namespace kvx::test
