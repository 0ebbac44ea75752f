#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvx {

// One character cell. `symbol` is one character as UTF-8.
struct CduCell {
  std::string symbol = " ";
  int color = 0;
  int flags = 0;

  bool operator==(const CduCell&) const = default;
};

// Rows top first, cells left first. No rows at all means "nothing received yet".
using CduRow = std::vector<CduCell>;
using CduScreen = std::vector<CduRow>;

// Published screens are immutable and swapped whole.
using CduScreenPtr = std::shared_ptr<const CduScreen>;

// 14 rows of 24 blank cells.
CduScreen create_empty_screen();
CduScreenPtr make_screen(CduScreen screen);

// "capt" (default) or "fo".
inline constexpr const char* SIDE_CAPT = "capt";
inline constexpr const char* SIDE_FO = "fo";

}  // namespace kvx
