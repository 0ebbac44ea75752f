/*
 * Checks parse_cdu_screen_captain, which turns the captain's character, small-font and colour byte
 * arrays into a 14 by 24 grid of CduCell values (symbol, colour, small flag). The cell table fixes
 * how each colour code and byte maps to a symbol and colour. The layout test fixes row-major
 * placement and how absent or short arrays are read.
 */
#include "ifly/ifly_screen.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CellCase {
  const char* name;
  std::uint8_t ch;
  std::uint8_t colour;
  std::uint8_t small;
  CduCell expected;
};

// One cell placed at row 3, column 5; the rest of the screen is blank.
TEST(IflyScreenDecode, CellTable) {
  // Colours 1-3 are kept and 4 becomes 0. Code 5 on a blank cell gives a box. Codes 6-8 replace
  // the character with a degree sign, colour 3 for code 8 and 0 otherwise. Codes 9 and 10 give
  // arrows, and anything above 10 keeps the character with colour 0. Any non-zero small byte gives
  // 1, and every other byte maps to its Latin-1 code point.
  const CellCase cases[] = {
      {"blank", 0, 0, 0, {" ", 0, 0}},
      {"plain letter", 'A', 0, 0, {"A", 0, 0}},
      {"colours 1-3 kept", 'B', 2, 0, {"B", 2, 0}},
      {"colour 4 becomes 0", 'C', 4, 0, {"C", 0, 0}},
      {"small font", 'D', 1, 1, {"D", 1, 1}},
      {"small flag any non-zero", 'D', 0, 0x80, {"D", 0, 1}},
      {"box on a blank cell", 0, 5, 0, {"\u25AE", 0, 0}},
      {"degree replaces the character", 0x41, 8, 0, {"\u00B0", 3, 0}},
      {"colour 6 degree", 'X', 6, 0, {"\u00B0", 0, 0}},
      {"colour 7 degree", 'X', 7, 0, {"\u00B0", 0, 0}},
      {"left arrow", 'X', 9, 1, {"\u2190", 0, 1}},
      {"right arrow", 'X', 10, 0, {"\u2192", 0, 0}},
      {"latin-1 byte by code point", 0xB0, 2, 0, {"\u00B0", 2, 0}},
      {"high latin-1 byte", 0xFF, 0, 0, {"\u00FF", 0, 0}},
      {"colour above 10 keeps the character", 'Q', 200, 0, {"Q", 0, 0}},
      {"colour 11", 'Q', 11, 0, {"Q", 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes chars(336, 0), smalls(336, 0), cols(336, 0);
    // Row-major with 24 columns: 3*24+5 = 77.
    const std::size_t i = 3 * 24 + 5;
    chars[i] = c.ch;
    cols[i] = c.colour;
    smalls[i] = c.small;
    const auto screen = parse_cdu_screen_captain(IflyBytes(chars), IflyBytes(smalls), IflyBytes(cols));
    ASSERT_TRUE(screen) << c.name;
    ASSERT_EQ(screen->size(), 14u) << c.name;
    EXPECT_EQ((*screen)[3][5], c.expected) << c.name;
    // The blank neighbour shows that decoding one cell leaves the cells beside it unchanged.
    EXPECT_EQ((*screen)[3][4], (CduCell{" ", 0, 0})) << c.name;
  }
}

TEST(IflyScreenDecode, LayoutIsRowMajorAndMissingPartsAreHandled) {
  Bytes chars(336, 0), cols(336, 0);
  chars[0] = 'T';             // row 0, column 0
  chars[23] = 'R';            // row 0, column 23
  chars[24] = 'N';            // row 1, column 0
  // 13*24+23 = 335, the last of the 336 cells.
  chars[13 * 24 + 23] = 'Z';  // last cell
  const auto screen = parse_cdu_screen_captain(IflyBytes(chars), std::nullopt, IflyBytes(cols));
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->size(), 14u);
  for (const auto& row : *screen) ASSERT_EQ(row.size(), 24u);
  EXPECT_EQ((*screen)[0][0].symbol, "T");
  EXPECT_EQ((*screen)[0][23].symbol, "R");
  EXPECT_EQ((*screen)[1][0].symbol, "N");
  EXPECT_EQ((*screen)[13][23].symbol, "Z");

  // Absent characters or colours give no screen; absent small flags do not.
  EXPECT_FALSE(parse_cdu_screen_captain(std::nullopt, IflyBytes(cols), IflyBytes(cols)));
  EXPECT_FALSE(parse_cdu_screen_captain(IflyBytes(chars), IflyBytes(cols), std::nullopt));

  // Short colour and small-font arrays read as zero past their end.
  const Bytes short_cols(10, 2), short_smalls(10, 1);
  const auto s2 = parse_cdu_screen_captain(IflyBytes(chars), IflyBytes(short_smalls), IflyBytes(short_cols));
  ASSERT_TRUE(s2);
  EXPECT_EQ((*s2)[0][9], (CduCell{" ", 2, 1}));
  EXPECT_EQ((*s2)[0][23], (CduCell{"R", 0, 0}));
}

}  // namespace
}  // namespace kvx
