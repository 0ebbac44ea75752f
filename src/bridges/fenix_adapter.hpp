#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/fenix_xml.hpp"

namespace kvx {

// Fenix control letters: colour and font switches that are never displayed.
inline constexpr std::array<std::pair<char, const char*>, 8> FENIX_COLOR_CODE_TO_FBW{{
    {'w', "white"},
    {'g', "green"},
    {'c', "cyan"},
    {'a', "amber"},
    {'m', "magenta"},
    {'y', "yellow"},
    {'r', "red"},
    {'b', "blue"},
}};
inline constexpr std::array<std::pair<char, const char*>, 2> FENIX_FONT_CODE_TO_FBW{{{'s', "small"}, {'l', "big"}}};

// The MCDU lights of the update message, in their order.
inline constexpr std::array<const char*, 7> FENIX_ANNUNCIATORS{"fm1", "fm2", "fm", "ind", "rdy", "fail", "mcdu_menu"};

// Light name → on. A missing name counts as off.
using FenixLedState = std::map<std::string, bool>;

inline constexpr std::size_t FENIX_SCREEN_LINES = 12;

// One line entry of the tablet's MCDU form: left, right and centred texts.
using FenixLine = std::array<std::string, 3>;

// The screen map in the FlyByWire MCDU form.
struct FenixScreen {
  std::string title;
  std::string title_left;
  std::string page;
  std::vector<FenixLine> lines;  // always FENIX_SCREEN_LINES
  std::string scratchpad;
  std::array<bool, 4> arrows{};
};

// Turns Fenix control letters into FlyByWire markup ({green}, {small}, ...) and
// remaps the two arrow glyphs. An absent text gives "".
std::string fenix_line_to_fbw_tagged(const std::optional<std::string_view>& text);

// Throws FenixScreenError when the text is not well-formed XML.
FenixScreen parse_fenix_screen(std::string_view xml);

// "update:" followed by the JSON of {"left": screen map + "annunciators"}, in the
// tablet protocol's JSON form. Throws FenixScreenError like parse_fenix_screen.
std::string build_fenix_message(std::string_view xml, const FenixLedState& leds);

}  // namespace kvx
