#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/cdu_screen.hpp"

namespace kvx {

struct SimConnectState;

// The character of one PMDG symbol code, as UTF-8, without logging: printable
// ASCII as itself, the 37 special glyphs, other codes from 128 as their Latin-1
// character, and a space for control codes and 127.
std::string_view pmdg_character(std::uint8_t code);

// pmdg_character plus the DEBUG line for every code above 126.
std::string_view map_pmdg_character(std::uint8_t code);

// Decodes a column-major PMDG CDU buffer (14 cells per column, 3 bytes per cell)
// into 14 rows of 24 cells. Cells not wholly inside the buffer stay blank.
CduScreen decode_cdu_screen(std::span<const std::uint8_t> buffer);

// Decodes buffer and swaps the result in as the side's screen ("fo": the first
// officer's; any other side the captain's). False (with a DEBUG line) when
// decoding failed; the store is then unchanged.
bool parse_cdu_screen(SimConnectState& state, std::span<const std::uint8_t> buffer, std::string_view side = "capt");

}  // namespace kvx
