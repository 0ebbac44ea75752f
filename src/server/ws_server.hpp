#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

namespace kvx {

class ClientHandler;
class HttpRoutes;

struct WsServerOptions {
  std::string address = "0.0.0.0";
  std::uint16_t port = 8765;
  std::size_t max_message_bytes = 1024 * 1024;
  std::size_t max_backlog_bytes = 4 * 1024 * 1024;
  double handshake_timeout_s = 30.0;
  double idle_timeout_s = 40.0;  // keep-alive ping after half of it
};

// The tablet WebSocket server. run() binds, listens, calls on_listening with the
// bound port and then serves until the io_context stops; it throws
// boost::system::system_error when the port cannot be opened.
class WsServer {
 public:
  WsServer(ClientHandler& handler, const HttpRoutes* routes = nullptr) : handler_(handler), routes_(routes) {}

  boost::asio::awaitable<void> run(WsServerOptions options, std::function<void(std::uint16_t)> on_listening);

 private:
  ClientHandler& handler_;
  const HttpRoutes* routes_;
};

}  // namespace kvx
