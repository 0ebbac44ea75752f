/*
 * Tests how PMDG CDU bytes become screens. Each byte maps to a UTF-8 symbol, with codes from 0x7F
 * up logged. A buffer is read as 14 rows by 24 columns in column-major order, three bytes per cell
 * for symbol, colour and flags. parse_cdu_screen swaps a freshly decoded screen into the chosen
 * side's slot in SimConnectState.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/sim_connect_state.hpp"
#include "sim/cdu_decoder.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

using test::LogCapture;

std::vector<std::uint8_t> buffer(std::size_t n, std::uint8_t fill = 0) {
  return std::vector<std::uint8_t>(n, fill);
}

TEST(PmdgCharacterMap, EveryRangeMapsAsTheAircraftDraws) {
  struct Case {
    int code;
    const char* utf8;
  };
  // Printable ASCII maps to itself; control bytes, 0x7F and 0xA0 become a space. 0x80–0x9A,
  // 0xA1–0xA7 and 0xEA–0xEB map to drawing and math symbols, and other high bytes fall back to the
  // same Latin-1 code point.
  const Case cases[] = {
      {0x41, "A"},      {0x20, " "},      {0x7E, "~"},      {0x00, " "},      {0x1F, " "},      {0x7F, " "},
      {0x80, "\u2580"}, {0x81, "\u2584"}, {0x82, "\u2588"}, {0x83, "\u2591"}, {0x84, "\u2592"}, {0x85, "\u2593"},
      {0x86, "\u25AF"}, {0x87, "\u25AE"}, {0x88, "\u25CF"}, {0x89, "\u25CB"}, {0x8A, "\u25C6"}, {0x8B, "\u25C7"},
      {0x8C, "\u25B2"}, {0x8D, "\u25BC"}, {0x8E, "\u25C0"}, {0x8F, "\u25B6"}, {0x90, "\u250C"}, {0x91, "\u2510"},
      {0x92, "\u2514"}, {0x93, "\u2518"}, {0x94, "\u251C"}, {0x95, "\u2524"}, {0x96, "\u252C"}, {0x97, "\u2534"},
      {0x98, "\u253C"}, {0x99, "\u2500"}, {0x9A, "\u2502"}, {0xA0, " "},      {0xA1, "\u00B1"}, {0xA2, "\u00D7"},
      {0xA3, "\u00F7"}, {0xA4, "\u00B0"}, {0xA5, "\u00BD"}, {0xA6, "\u00BC"}, {0xA7, "\u00BE"}, {0xEA, "\u25AF"},
      {0xEB, "\u25AE"}, {0x9B, "\u009B"}, {0x9F, "\u009F"}, {0xA8, "\u00A8"}, {0xC8, "\u00C8"}, {0xE9, "\u00E9"},
      {0xEC, "\u00EC"}, {0xFF, "\u00FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pmdg_character(static_cast<std::uint8_t>(c.code)), c.utf8) << "code " << c.code;
  }
}

TEST(PmdgCharacterMap, LogsEveryCodeAboveAsciiOnce) {
  LogCapture log;
  // Of these five codes only those from 0x7F up produce a debug line; 0x1F and 0x41 are silent.
  for (int code : {0x1F, 0x41, 0x7F, 0xA0, 0xEA}) map_pmdg_character(static_cast<std::uint8_t>(code));
  const std::vector<std::string> expected{"DEBUG - PMDG char byte: 0x7F (127)", "DEBUG - PMDG char byte: 0xA0 (160)",
                                          "DEBUG - PMDG char byte: 0xEA (234)"};
  EXPECT_EQ(log.messages(), expected);
}

TEST(CduDecoder, CellsAreColumnMajor) {
  // 1008 bytes is 24 columns × 14 rows × 3. A cell starts at (column × 14 + row) × 3; for column
  // 23, row 13 that is (322 + 13) × 3 = 1005.
  auto b = buffer(1008);
  b[0] = 'A';      // column 0, row 0
  b[3] = 'B';      // column 0, row 1
  b[39] = 'C';     // column 0, row 13
  b[42] = 'D';     // column 1, row 0
  b[1005] = 'E';   // column 23, row 13
  b[1006] = 0xFF;  // its colour
  b[1007] = 0xFF;  // its flags
  const CduScreen s = decode_cdu_screen(b);
  ASSERT_EQ(s.size(), 14u);
  for (const auto& row : s) ASSERT_EQ(row.size(), 24u);
  EXPECT_EQ(s[0][0].symbol, "A");
  EXPECT_EQ(s[1][0].symbol, "B");
  EXPECT_EQ(s[13][0].symbol, "C");
  EXPECT_EQ(s[0][1].symbol, "D");
  EXPECT_EQ(s[0][1].color, 0);
  EXPECT_EQ((s[13][23]), (CduCell{"E", 255, 255}));
  // An all-zero cell decodes to the default CduCell, since byte 0 maps to a space.
  EXPECT_EQ(s[1][1], CduCell{});  // zero bytes: blank
}

// 42 bytes fill exactly column 0. 1007 bytes leave the last cell with only two of its three bytes,
// so it stays blank; every other cell has symbol, colour and flags from 'X'.
TEST(CduDecoder, ShortBufferFillsWholeColumnsFromTheLeft) {
  const CduScreen col0 = decode_cdu_screen(buffer(42, 'X'));
  const CduScreen all_but_last = decode_cdu_screen(buffer(1007, 'X'));
  for (int r = 0; r < 14; ++r) {
    for (int c = 0; c < 24; ++c) {
      EXPECT_EQ(col0[r][c].symbol, c == 0 ? "X" : " ") << r << "," << c;
      const bool last = r == 13 && c == 23;
      EXPECT_EQ(all_but_last[r][c], last ? CduCell{} : (CduCell{"X", 'X', 'X'})) << r << "," << c;
    }
  }
  // An empty buffer yields a fully blank screen rather than an error.
  EXPECT_EQ(decode_cdu_screen({}), create_empty_screen());
}

// Zero bytes lie below the logged range, so decoding a blank buffer writes no log line.
TEST(CduDecoder, ZeroBufferIsBlankAndSilent) {
  LogCapture log;
  EXPECT_EQ(decode_cdu_screen(buffer(1008)), create_empty_screen());
  EXPECT_TRUE(log.lines().empty());
}

TEST(CduDecoder, ParseSwapsInOnlyTheChosenSide) {
  SimConnectState st;
  const CduScreenPtr capt_before = st.cdu_screen.get();
  auto b = buffer(1008);
  b[0] = 'F';
  ASSERT_TRUE(parse_cdu_screen(st, b, "fo"));
  // The captain slot keeps the same pointer when the fo side is parsed.
  EXPECT_EQ(st.cdu_screen.get(), capt_before);
  EXPECT_EQ((*st.cdu_screen_fo.get())[0][0].symbol, "F");

  const CduScreenPtr fo_first = st.cdu_screen_fo.get();
  ASSERT_TRUE(parse_cdu_screen(st, b, "fo"));
  // The same screen again is a new screen, swapped in whole.
  EXPECT_NE(st.cdu_screen_fo.get(), fo_first);
  EXPECT_EQ(*st.cdu_screen_fo.get(), *fo_first);

  b[0] = 'C';
  // Any side other than "fo" writes the captain screen.
  ASSERT_TRUE(parse_cdu_screen(st, b, "anything"));
  EXPECT_EQ((*st.cdu_screen.get())[0][0].symbol, "C");
}

}  // namespace
}  // namespace kvx
