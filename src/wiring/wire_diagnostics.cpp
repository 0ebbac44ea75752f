#include "wiring/module_factories.hpp"

namespace kvx {

namespace {
class NoConsole final : public ConsoleTick {
 public:
  std::vector<ConsoleRow> tick() override { return {}; }
};
}  // namespace

std::unique_ptr<ConsoleTick> make_console_tick(AppContext&, Broadcasts&) {
  return std::make_unique<NoConsole>();
}

}  // namespace kvx
