#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_port.hpp"

namespace kvx {

// Writes the changes of the Server Console rows to the activity log, so a shared
// log file tells the same story as the panel. The first call logs every row; later
// calls log the (text, colour) pairs that went ("CLEARED:") and then those that
// came. Used on the GUI thread only.
class ConsoleDiffLog {
 public:
  void log_console_diff(const std::vector<ConsoleRow>& rows);

 private:
  using Pair = std::pair<std::string, std::string>;  // text, colour
  // The previous tick's pairs in row order, each once; absent before the first tick.
  std::optional<std::vector<Pair>> previous_;
};

}  // namespace kvx
