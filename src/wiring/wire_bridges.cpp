#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<BridgeChannel> make_bridge_channel(AppContext&) {
  return std::make_unique<LoggingBridgeChannel>();
}

}  // namespace kvx
