#pragma once

#include <vector>

#include "app/app_context.hpp"
#include "diagnostics/console_diff_log.hpp"
#include "server/channels.hpp"

namespace kvx {

class Broadcasts;

// The Server Console tick: reads the shared record once, computes the rows, logs
// their changes and pushes the tablets' overlays. Each step handles its own
// failure and the tick goes on. Runs on the GUI thread only (the app calls it
// every 500 ms and hands the rows to the shell).
class DiagnosticsConsole final : public ConsoleTick {
 public:
  DiagnosticsConsole(const AppContext& ctx, Broadcasts& broadcasts) : ctx_(ctx), broadcasts_(broadcasts) {}

  std::vector<ConsoleRow> tick() override;

 private:
  AppContext ctx_;
  Broadcasts& broadcasts_;
  ConsoleDiffLog diff_log_;
};

}  // namespace kvx
