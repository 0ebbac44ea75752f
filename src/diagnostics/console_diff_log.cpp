/*
 * Logs how the Server Console rows changed since the previous call, comparing (text, colour) pairs
 * kept between calls.
 */
#include "diagnostics/console_diff_log.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/log.hpp"
#include "diagnostics/console_colours.hpp"

namespace kvx {

void ConsoleDiffLog::log_console_diff(const std::vector<ConsoleRow>& rows) {
  std::vector<Pair> current;
  for (const auto& r : rows) {
    Pair p{r.text, r.colour};
    // Duplicate rows collapse to one pair, so a repeated row is logged once when it goes or comes.
    if (std::find(current.begin(), current.end(), p) == current.end()) current.push_back(std::move(p));
  }
  auto contains = [](const std::vector<Pair>& set, const Pair& p) {
    return std::find(set.begin(), set.end(), p) != set.end();
  };

  if (!previous_) {
    // The first call logs from rows, so duplicates are logged here too.
    for (const auto& r : rows) log_info(fmt::format("Console [{}] {}", console_log_tag(r.colour), r.text));
  } else {
    for (const auto& p : *previous_) {
      // A changed colour makes a different pair: the old one is logged as CLEARED and the new one
      // as a new row.
      if (!contains(current, p)) log_info(fmt::format("Console [{}] CLEARED: {}", console_log_tag(p.second), p.first));
    }
    for (const auto& p : current) {
      if (!contains(*previous_, p)) log_info(fmt::format("Console [{}] {}", console_log_tag(p.second), p.first));
    }
  }
  previous_ = std::move(current);
}

}  // namespace kvx
