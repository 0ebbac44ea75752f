/*
 * Turns raw byte strings into UTF-8 text. latin1_to_utf8 maps each byte to the code point of the
 * same value. utf8_with_replacement copies well-formed UTF-8 and puts REPLACEMENT in place of each
 * ill-formed part.
 */
#include "sim/text_decode.hpp"

namespace kvx {

namespace {
constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The input size is only a lower bound on the output length, because some bytes expand to two or
  // three.
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // A byte of 0x80 or more becomes two bytes. For example, 0xE9 gives 0xC0|3 = 0xC3, then
      // 0x80|0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string utf8_with_replacement(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte (no overlongs,
    // no surrogates, nothing above U+10FFFF).
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // Leads 0xC0, 0xC1, 0xF5 to 0xFF and stray continuation bytes leave len at 0.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = 1;
    // Stops at the end of the input too, so a sequence cut off by the end leaves j below len.
    for (; j < len && i + j < n; ++j) {
      const std::uint8_t c = bytes[i + j];
      const std::uint8_t l = j == 1 ? lo : std::uint8_t{0x80};
      const std::uint8_t h = j == 1 ? hi : std::uint8_t{0xBF};
      if (c < l || c > h) break;
    }
    if (j == len) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
    } else {
      // The valid prefix so far is one ill-formed part: one replacement.
      out += REPLACEMENT;
    }
    // Advances past the valid prefix only, so the failing byte is read again as a new lead. For
    // example, E2 82 41 gives one replacement, then the letter A.
    i += j;
  }
  return out;
}

}  // namespace kvx
