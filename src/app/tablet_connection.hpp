#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kvx {

// One tablet's WebSocket connection, as the protocol handler and the broadcasts
// see it. Every member is called on the server loop only.
class TabletConnection {
 public:
  virtual ~TabletConnection() = default;

  // Queues one text message. A send completes when queued: false (with *error)
  // when the connection has ended or its outgoing backlog passed its bound.
  virtual bool send_text(std::string text, std::string* error = nullptr) = 0;
  virtual bool send_binary(std::string data, std::string* error = nullptr) = 0;

  virtual const std::string& ip() const = 0;
  virtual std::uint16_t port() const = 0;
};

using ClientPtr = std::shared_ptr<TabletConnection>;

}  // namespace kvx
