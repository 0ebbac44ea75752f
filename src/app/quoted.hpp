#pragma once

#include <string>
#include <string_view>

namespace kvx {

// The quoted form used in log lines: 'value', or "value" when the value holds a
// single quote and no double quote. Backslash doubled; \n \r \t; other control
// characters as \xNN (lower-case hex); everything else as it is.
std::string quoted(std::string_view utf8);

}  // namespace kvx
