#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<IflyChannel> make_ifly_channel(AppContext&, Broadcasts&) {
  return std::make_unique<LoggingIflyChannel>();
}

}  // namespace kvx
