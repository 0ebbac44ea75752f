#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvx::test {

struct WsMessage {
  std::string data;
  bool binary = false;
};

// A blocking WebSocket client for tests: every call waits at most its time-out.
class WsTestClient {
 public:
  WsTestClient();
  ~WsTestClient();

  // Connects and performs the handshake; false on failure (see last_error()).
  bool connect(const std::string& host, std::uint16_t port, const std::string& path = "/",
               const std::string& subprotocol = "", double timeout_s = 5.0);
  bool send_text(const std::string& text);
  bool send_binary(const std::string& data);
  // The next message, or nullopt after timeout_s or when the connection ended.
  std::optional<WsMessage> receive(double timeout_s = 5.0);
  // Text of messages received within timeout_s (stops at the first quiet gap).
  std::vector<std::string> drain(double quiet_s = 0.3);
  void close();
  // Drops the TCP connection without a closing handshake.
  void abort();
  bool is_open() const;
  const std::string& last_error() const { return error_; }
  const std::string& negotiated_subprotocol() const { return subprotocol_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string error_;
  std::string subprotocol_;
};

}  // namespace kvx::test
