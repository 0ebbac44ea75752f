/*
 * Supplies the console-tick module as a DiagnosticsConsole built over the shared context and
 * broadcasts.
 */
#include "diagnostics/diagnostics_console.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<ConsoleTick> make_console_tick(AppContext& ctx, Broadcasts& broadcasts) {
  return std::make_unique<DiagnosticsConsole>(ctx, broadcasts);
}

}  // namespace kvx
