#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace kvx {

struct WsClientOptions {
  std::chrono::milliseconds open_timeout{10000};  // TCP connect plus handshake
  std::chrono::milliseconds close_timeout{2000};  // closing handshake before the socket is dropped
  std::chrono::milliseconds idle_timeout{40000};  // keep-alive ping after half of it
  std::size_t max_message_bytes = 4 * 1024 * 1024;
};

struct WsClientMessage {
  std::string data;
  bool binary = false;
};

// What one read gave: a message, the peer's normal close, or a failure.
struct WsReadResult {
  std::optional<WsClientMessage> message;
  bool closed = false;  // the peer closed normally
  boost::system::error_code ec;
  std::string error;  // the failure's text
};

// One client WebSocket connection to a local peer, on the server loop. One read
// may run beside writes and a close; writes wait for each other so they leave
// whole and in call order.
class WsClient {
 public:
  WsClient(boost::asio::any_io_executor ex, WsClientOptions options);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Connects and performs the opening handshake, offering subprotocol when not
  // empty. Returns the failure (empty when open); *error gets its text.
  boost::asio::awaitable<boost::system::error_code> connect(std::string host, std::uint16_t port, std::string path,
                                                            std::string subprotocol, std::string* error);
  boost::asio::awaitable<WsReadResult> read();
  // Sends one text message; returns the failure's text or nullopt.
  boost::asio::awaitable<std::optional<std::string>> write_text(std::string text);
  // Closing handshake (bounded by close_timeout), then the socket is closed;
  // failures are ignored. Safe to call more than once and while connecting.
  boost::asio::awaitable<void> close();
  // Drops the socket at once: pending operations end with an error.
  void abort();
  bool is_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvx
