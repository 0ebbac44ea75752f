#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "server/http_routes.hpp"
#include "web/web_assets.hpp"

namespace kvx {

// The web CDU's HTTP answers: the embedded page files under fixed paths, "/" for
// the page itself with the server's version filled in. Nothing is read from disk;
// any other path is 404. Built once, then read-only: answer() may run on any
// thread without a lock.
class WebRoutes final : public HttpRoutes {
 public:
  WebRoutes();
  // For tests: serve these files instead of the embedded ones.
  explicit WebRoutes(std::span<const EmbeddedFile> files);

  HttpAnswer answer(std::string_view method, std::string_view target) const override;

 private:
  std::map<std::string, HttpAnswer, std::less<>> by_path_;
};

// The content type served for a file name, by its extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace kvx
