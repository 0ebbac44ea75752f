#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kvx {

// Each byte as the character of the same code point (Latin-1), as UTF-8.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

// The bytes read as UTF-8, each invalid sequence (its maximal ill-formed part)
// replaced by U+FFFD.
std::string utf8_with_replacement(std::span<const std::uint8_t> bytes);

}  // namespace kvx
