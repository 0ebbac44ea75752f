#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

// A plain HTTP answer on the tablet port (requests that are not WebSocket upgrades).
struct HttpAnswer {
  int status = 404;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body = "Not found\n";
  std::string cache_control = "no-cache";
  // Further response headers (name, value), e.g. a Content-Security-Policy.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a GET or HEAD for `target`; other methods get 405.
class HttpRoutes {
 public:
  virtual ~HttpRoutes() = default;
  virtual HttpAnswer answer(std::string_view method, std::string_view target) const = 0;
};

}  // namespace kvx
