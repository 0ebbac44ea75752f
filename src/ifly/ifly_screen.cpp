/*
 * Turns the captain's raw character, small-font and colour arrays into a CduScreen of CDU_ROWS
 * rows of CDU_COLUMNS cells. Each cell gets a UTF-8 symbol, a tablet colour code and a small-font
 * flag.
 */
#include "ifly/ifly_screen.hpp"

#include <cstddef>
#include <string>

#include "app/constants.hpp"

namespace kvx {

namespace {

// The byte read as ISO 8859-1, written as UTF-8.
std::string latin1_symbol(std::uint8_t b) {
  // A zero byte shows as a blank cell.
  if (b == 0) return " ";
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  std::string s(2, '\0');
  // Two-byte UTF-8 for 0x80..0xFF. For example, 0xB0 gives 0xC0|2 = 0xC2, then 0x80|0x30 = 0xB0.
  s[0] = static_cast<char>(0xC0 | (b >> 6));
  s[1] = static_cast<char>(0x80 | (b & 0x3F));
  return s;
}

}  // namespace

std::optional<CduScreen> parse_cdu_screen_captain(std::optional<IflyBytes> chars, std::optional<IflyBytes> smalls,
                                                  std::optional<IflyBytes> cols) {
  // smalls is optional: without it every cell gets flags 0.
  if (!chars || !cols) return std::nullopt;
  CduScreen screen;
  screen.reserve(CDU_ROWS);
  constexpr auto rows = static_cast<std::size_t>(CDU_ROWS);
  constexpr auto columns = static_cast<std::size_t>(CDU_COLUMNS);
  for (std::size_t r = 0; r < rows; ++r) {
    CduRow row;
    row.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      // Row-major indexing: with 24 columns, row 2 column 5 is byte 53.
      const std::size_t i = r * columns + c;
      const std::uint8_t ch = i < chars->size() ? (*chars)[i] : 0;
      const std::uint8_t colour = i < cols->size() ? (*cols)[i] : 0;
      const bool small = smalls && i < smalls->size() && (*smalls)[i] != 0;
      CduCell cell;
      // The glyph follows the colour byte, not the character: it replaces blanks too.
      cell.symbol = colour >= 5 && colour <= 10 ? std::string(SPECIAL_GLYPH[colour]) : latin1_symbol(ch);
      // Colour bytes above 10 give 0, as do bytes present in COLOUR_REMAP with a 0 entry.
      cell.color = colour < COLOUR_REMAP.size() ? COLOUR_REMAP[colour] : 0;
      cell.flags = small ? 1 : 0;
      row.push_back(std::move(cell));
    }
    screen.push_back(std::move(row));
  }
  return screen;
}

}  // namespace kvx
