#include "sim/cdu_decoder.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/pmdg_ids.hpp"

namespace kvx {

namespace {

struct Special {
  std::uint8_t code;
  const char* utf8;
};

// The aircraft's glyph codes that are not its Latin-1 character.
constexpr std::array<Special, 37> SPECIALS{{
    {0x80, "\u2580"}, {0x81, "\u2584"}, {0x82, "\u2588"}, {0x83, "\u2591"}, {0x84, "\u2592"}, {0x85, "\u2593"},
    {0x86, "\u25AF"}, {0x87, "\u25AE"}, {0x88, "\u25CF"}, {0x89, "\u25CB"}, {0x8A, "\u25C6"}, {0x8B, "\u25C7"},
    {0x8C, "\u25B2"}, {0x8D, "\u25BC"}, {0x8E, "\u25C0"}, {0x8F, "\u25B6"}, {0x90, "\u250C"}, {0x91, "\u2510"},
    {0x92, "\u2514"}, {0x93, "\u2518"}, {0x94, "\u251C"}, {0x95, "\u2524"}, {0x96, "\u252C"}, {0x97, "\u2534"},
    {0x98, "\u253C"}, {0x99, "\u2500"}, {0x9A, "\u2502"}, {0xA0, " "},      {0xA1, "\u00B1"}, {0xA2, "\u00D7"},
    {0xA3, "\u00F7"}, {0xA4, "\u00B0"}, {0xA5, "\u00BD"}, {0xA6, "\u00BC"}, {0xA7, "\u00BE"}, {0xEA, "\u25AF"},
    {0xEB, "\u25AE"},
}};

// All 256 characters, built once; the views point into this table for the life
// of the process.
struct CharTable {
  std::array<std::string, 256> text;
  CharTable() {
    for (int code = 0; code < 256; ++code) {
      std::string& s = text[static_cast<std::size_t>(code)];
      if (code >= 32 && code <= 126) {
        s = std::string(1, static_cast<char>(code));
      } else if (code >= 128) {
        // Latin-1: the code point equals the code; two bytes of UTF-8.
        s.push_back(static_cast<char>(0xC0 | (code >> 6)));
        s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      } else {
        s = " ";
      }
    }
    for (const auto& sp : SPECIALS) text[sp.code] = sp.utf8;
  }
};

const CharTable& char_table() {
  static const CharTable table;
  return table;
}

}  // namespace

std::string_view pmdg_character(std::uint8_t code) {
  return char_table().text[code];
}

std::string_view map_pmdg_character(std::uint8_t code) {
  if (code > 126) log_debug(fmt::format("PMDG char byte: 0x{:02X} ({})", code, code));
  return pmdg_character(code);
}

CduScreen decode_cdu_screen(std::span<const std::uint8_t> buffer) {
  // Built row by row (each cell constructed once, in place); the buffer is read
  // column-major: cell (c, r) starts at (c * 14 + r) * 3. A cell whose three
  // bytes are not all inside the buffer stays blank, so a short buffer fills
  // whole columns from the left.
  const std::size_t len = buffer.size();
  CduScreen screen(CDU_ROWS);
  for (int r = 0; r < CDU_ROWS; ++r) {
    CduRow& row = screen[static_cast<std::size_t>(r)];
    row.reserve(CDU_COLUMNS);
    for (int c = 0; c < CDU_COLUMNS; ++c) {
      const std::size_t offset = static_cast<std::size_t>((c * CDU_ROWS + r) * pmdg::CDU_CELL_SIZE);
      if (offset + 3 > len) {
        row.emplace_back();
        continue;
      }
      const std::uint8_t* cell = buffer.data() + offset;
      row.push_back(CduCell{std::string(map_pmdg_character(cell[0])), cell[1], cell[2]});
    }
  }
  return screen;
}

bool parse_cdu_screen(SimConnectState& state, std::span<const std::uint8_t> buffer, std::string_view side) {
  try {
    auto screen = make_screen(decode_cdu_screen(buffer));
    if (side == "fo") {
      state.cdu_screen_fo.set(std::move(screen));
    } else {
      state.cdu_screen.set(std::move(screen));
    }
    return true;
  } catch (const std::exception& e) {
    log_debug(fmt::format("CDU parse error: {}", e.what()));
    return false;
  }
}

}  // namespace kvx
