/*
 * Supplies the HTTP routes as the web module's WebRoutes.
 */
#include "web/web_routes.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<HttpRoutes> make_http_routes() {
  return std::make_unique<WebRoutes>();
}

}  // namespace kvx
