/*
 * Runs one Server Console tick as three guarded steps: snapshot and rows, change logging, then the
 * tablet overlay push.
 */
#include "diagnostics/diagnostics_console.hpp"

#include <exception>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "diagnostics/console_rows.hpp"
#include "diagnostics/diagnostics_snapshot.hpp"
#include "diagnostics/status_overlay.hpp"

namespace kvx {

std::vector<ConsoleRow> DiagnosticsConsole::tick() {
  DiagnosticsSnapshot snapshot;
  double now = 0.0;
  std::vector<ConsoleRow> rows;
  try {
    snapshot = take_diagnostics_snapshot(ctx_.state, ctx_.settings);
    now = ctx_.clock.now();
    rows = compute_console_rows(snapshot, now);
  } catch (const std::exception& e) {
    // Nothing else of this tick can run without the rows; the next tick tries again.
    log_debug(fmt::format("Server Console render error: {}", e.what()));
    // The tick ends early only here: without rows neither the log nor the push can run.
    return {};
  }

  // A failure in logging or pushing is only logged; the rows are still returned for display.
  try {
    diff_log_.log_console_diff(rows);
  } catch (const std::exception& e) {
    log_debug(fmt::format("Console diff log error: {}", e.what()));
  }

  try {
    // The same snapshot and time feed the overlays, so the panel and the tablets judge the same
    // state.
    push_status_messages_to_clients(ctx_.state, broadcasts_, snapshot, now);
  } catch (const std::exception& e) {
    log_debug(fmt::format("status_message push error: {}", e.what()));
  }
  return rows;
}

}  // namespace kvx
