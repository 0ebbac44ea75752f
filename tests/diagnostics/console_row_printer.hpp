#pragma once

#include <ostream>

#include "app/shell_port.hpp"

namespace kvx {

// Readable console rows in test failure messages.
inline void PrintTo(const ConsoleRow& r, std::ostream* os) {
  *os << "{\"" << r.text << "\", " << r.colour << (r.big ? ", big}" : "}");
}

}  // namespace kvx
