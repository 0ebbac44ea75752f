#include "web/web_routes.hpp"

#include <array>
#include <utility>

#include "app/constants.hpp"

namespace kvx {

namespace {

// The page asks for the server's version by this marker, so that a tablet
// identifies with exactly the version of the server it was loaded from.
constexpr std::string_view VERSION_MARKER = "@KVX_VERSION@";

std::string fill_version(std::string_view text) {
  std::string out(text);
  for (auto pos = out.find(VERSION_MARKER); pos != std::string::npos;
       pos = out.find(VERSION_MARKER, pos + APP_VERSION.size()))
    out.replace(pos, VERSION_MARKER.size(), APP_VERSION);
  return out;
}

constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' ws: wss:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The path part of a request target: no query, no fragment.
std::string_view path_of(std::string_view target) {
  const auto end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> TYPES = {{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
  }};
  for (const auto& [ext, type] : TYPES)
    if (file_name.size() > ext.size() && file_name.ends_with(ext)) return type;
  return "application/octet-stream";
}

WebRoutes::WebRoutes() : WebRoutes(embedded_web_files()) {}

WebRoutes::WebRoutes(std::span<const EmbeddedFile> files) {
  for (const auto& f : files) {
    HttpAnswer a;
    a.status = 200;
    a.content_type = std::string(content_type_for(f.name));
    // The page changes with the server: browsers must ask again every time, and
    // nothing is stored beyond the session (a restarted server may be newer).
    a.cache_control = "no-cache";
    // The page shows text that comes from aircraft and bridges: it runs only our
    // own files, talks only to this server, and is never framed by another page.
    a.headers = {
        {"Content-Security-Policy", std::string(CONTENT_SECURITY_POLICY)},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    const bool text = a.content_type.starts_with("text/") || a.content_type.find("json") != std::string::npos;
    a.body = text ? fill_version(f.data) : std::string(f.data);
    if (f.name == "index.html") by_path_.emplace("/", a);
    by_path_.emplace("/" + std::string(f.name), std::move(a));
  }
}

HttpAnswer WebRoutes::answer(std::string_view method, std::string_view target) const {
  if (method != "GET" && method != "HEAD") {
    HttpAnswer a;
    a.status = 405;
    a.body = "Method not allowed\n";
    return a;
  }
  const auto it = by_path_.find(path_of(target));
  if (it == by_path_.end()) return HttpAnswer{};
  return it->second;
}

}  // namespace kvx
