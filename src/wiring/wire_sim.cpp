#include "sim/sim_link.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<SimChannel> make_sim_channel(AppContext& ctx, Broadcasts& broadcasts) {
  // The platform's SimConnect, unless a substitute was injected (the Linux demo).
  return std::make_unique<SimLink>(ctx, broadcasts, simconnect_loader());
}

}  // namespace kvx
