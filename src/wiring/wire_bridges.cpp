#include "bridges/bridge_channel.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<BridgeChannel> make_bridge_channel(AppContext& ctx) {
  // SimBridge on 127.0.0.1:8380 and the Fenix EFB on 127.0.0.1:8083, on the
  // product's schedules.
  return std::make_unique<A320BridgeChannel>(ctx);
}

}  // namespace kvx
