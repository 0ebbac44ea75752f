#pragma once

#include <string_view>

namespace kvx {

// Text colours of the Server Console rows on the black panel. Shared by the
// diagnostics tick (which picks them) and the window (which draws them).
inline constexpr std::string_view CONSOLE_COL_GREEN = "#22c55e";
inline constexpr std::string_view CONSOLE_COL_AMBER = "#f59e0b";
inline constexpr std::string_view CONSOLE_COL_RED = "#ef4444";
inline constexpr std::string_view CONSOLE_COL_WHITE = "#e5e7eb";
inline constexpr std::string_view CONSOLE_COL_BLUE = "#60a5fa";
inline constexpr std::string_view CONSOLE_COL_YELLOW = "#facc15";

// The colour of the "Server idle" line shown when there are no rows.
inline constexpr std::string_view CONSOLE_COL_IDLE = "#6b7280";
inline constexpr std::string_view CONSOLE_IDLE_TEXT = "Server idle";

// The five-character tag of a row's colour in the activity log; a colour that
// is not one of ours reads as "INFO ".
inline constexpr std::string_view console_log_tag(std::string_view colour) {
  if (colour == CONSOLE_COL_GREEN || colour == CONSOLE_COL_BLUE) return "OK   ";
  if (colour == CONSOLE_COL_AMBER) return "WARN ";
  if (colour == CONSOLE_COL_RED) return "ERROR";
  return "INFO ";
}

}  // namespace kvx
