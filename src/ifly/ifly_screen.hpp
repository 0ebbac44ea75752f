#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/cdu_screen.hpp"

namespace kvx {

// iFly colour byte -> tablet colour code (the codes the PMDG channel passes on);
// bytes above 10 give 0.
inline constexpr std::array<int, 11> COLOUR_REMAP = {0, 1, 2, 3, 0, 0, 0, 0, 3, 0, 0};

// iFly colour bytes 5..10 draw a glyph in place of whatever the cell holds.
inline constexpr std::array<std::string_view, 11> SPECIAL_GLYPH = {
    "", "", "", "", "", "\u25AE", "\u00B0", "\u00B0", "\u00B0", "\u2190", "\u2192",
};

using IflyBytes = std::span<const std::uint8_t>;

// Decodes the captain's three arrays (row-major, 14 x 24) into a screen; absent
// when chars or cols is absent. Short arrays read as zero bytes past their end.
std::optional<CduScreen> parse_cdu_screen_captain(std::optional<IflyBytes> chars, std::optional<IflyBytes> smalls,
                                                  std::optional<IflyBytes> cols);

}  // namespace kvx
