#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<SimChannel> make_sim_channel(AppContext&, Broadcasts&) {
  return std::make_unique<LoggingSimChannel>();
}

}  // namespace kvx
