#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<HttpRoutes> make_http_routes() {
  return nullptr;
}

}  // namespace kvx
