#include <exception>

#include "app/log.hpp"
#include "ifly/ifly_link.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<IflyChannel> make_ifly_channel(AppContext& ctx, Broadcasts& broadcasts) {
  try {
    return std::make_unique<IflyLink>(ctx.state, broadcasts, ifly_ports_for_app(), ctx.clock);
  } catch (const std::exception& e) {
    // The key record does not have the plug-in's layout: the link stays off.
    log_error(e.what());
    return std::make_unique<LoggingIflyChannel>();
  }
}

}  // namespace kvx
