#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "app/app_context.hpp"
#include "app/settings.hpp"
#include "app/sim_connect_state.hpp"
#include "headless/headless_shell.hpp"
#include "server/client_handler.hpp"
#include "server/http_routes.hpp"
#include "support/test_support.hpp"

namespace kvx::test {

// The tablet server without the application object: the real ClientHandler and
// WebSocket server on 127.0.0.1 with an ephemeral port, a headless shell running
// its GUI loop on a thread, a temp folder, a log capture and a manual clock.
// Plug channels in before start().
class TestServer {
 public:
  TestServer();
  ~TestServer();

  // Starts the server loop thread; returns the bound port.
  std::uint16_t start(const HttpRoutes* routes = nullptr);
  // The same on a chosen port (0: ephemeral), e.g. to come back on the port a
  // client is reconnecting to.
  std::uint16_t start(const HttpRoutes* routes, std::uint16_t port);
  std::uint16_t port() const { return port_; }

  void set_channels(TabletChannels channels) { handler_->set_channels(channels); }
  // Runs fn on the server loop and waits for it.
  void run_on_loop(const std::function<void()>& fn);
  // Waits until every call posted to the GUI loop so far has run.
  void sync_gui();

  AppContext& ctx() { return ctx_; }
  SimConnectState& state() { return state_; }
  Settings& settings() { return settings_; }
  HeadlessShell& shell() { return shell_; }
  ClientHandler& handler() { return *handler_; }
  LogCapture& log() { return log_; }
  ManualClock& clock() { return clock_; }
  boost::asio::io_context& io() { return io_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  LogCapture log_;
  ManualClock clock_;
  Settings settings_;
  SimConnectState state_;
  HeadlessShell shell_;
  AppContext ctx_;
  std::unique_ptr<ClientHandler> handler_;
  boost::asio::io_context io_;
  std::thread gui_thread_;
  std::thread loop_thread_;
  std::uint16_t port_ = 0;
};

}  // namespace kvx::test
