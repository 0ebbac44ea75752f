#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_port.hpp"
#include "diagnostics/diagnostics_snapshot.hpp"

namespace kvx {

// An unrecognised aircraft's name is shown with at most this many characters.
inline constexpr std::size_t CONSOLE_NAME_MAX_CHARS = 44;
// Seconds from losing the simulator to the automatic exit.
inline constexpr double AUTO_EXIT_AFTER_S = 10.0;

// The type tag of the connected tablet when it is one of the known five, else nothing.
std::optional<std::string> client_aircraft_for_mismatch(const DiagnosticsSnapshot& s);

// The one-line mismatch text when the tablet's type and the loaded aircraft differ.
std::optional<std::string> aircraft_mismatch_message(const DiagnosticsSnapshot& s);

// A name of more than 44 characters (code points) as "…" and its last 43.
std::string shorten_console_name(std::string_view name);

// Whole seconds left before the automatic exit: 10 minus the elapsed time, rounded
// half to even, never below 0.
long auto_exit_remaining_s(double lost_at, double now);

// The Server Console rows for this state, in order (at most four).
std::vector<ConsoleRow> compute_console_rows(const DiagnosticsSnapshot& s, double now);

}  // namespace kvx
