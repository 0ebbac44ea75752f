/*
 * Produces JSON text by appending to a string. append_json_string turns any byte string into a
 * quoted, ASCII-only JSON string, decoding UTF-8 so that everything outside space..tilde becomes
 * an escape. JsonWriter builds objects and arrays through chained calls and keeps two flags:
 * need_comma_ (a sibling value precedes) and after_key_ (a key was just written). before_value is
 * the step every value shares. Nothing checks nesting, so callers must pair each begin with its
 * end and write keys only inside objects.
 */
#include "server/json_writer.hpp"

#include <charconv>

namespace kvx {

namespace {

// Lower-case hex digits, indexed by nibble value.
constexpr char HEX[] = "0123456789abcdef";

void append_u(std::string& out, unsigned unit) {
  char buf[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF], HEX[unit & 0xF]};
  out.append(buf, 6);
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i.
// Malformed input yields U+FFFD for one byte.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  // An ASCII byte is its own code point and consumes one byte.
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    // Lead byte 110xxxxx keeps 5 payload bits; the three- and four-byte forms below keep 4 and 3.
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A stray continuation byte, or 0xF8..0xFF, cannot start a sequence.
    ++i;
    return 0xFFFD;
  }
  // The sequence would run past the end of the string. For example, a trailing E2 82 yields two
  // U+FFFD: E2 fails here, then 82 fails as a lead byte.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds 6 bits. For C3 A9: (0x03 << 6) | 0x29 = U+00E9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects encodings longer than needed, such as C0 80 for U+0000. Only one byte is skipped, so
  // the next byte is tried as a fresh lead.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Printable ASCII is copied directly without decoding. Only the quote and the backslash need
    // escaping.
    if (c >= 0x20 && c <= 0x7E) {
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Control bytes and DEL come back as their own code points. decode_utf8 advances i past the
    // sequence.
    const char32_t cp = decode_utf8(s, i);
    switch (cp) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (cp > 0xFFFF) {
          const char32_t v = cp - 0x10000;
          append_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
          append_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
          append_u(out, static_cast<unsigned>(cp));
        }
    }
  }
  out += '"';
}

void JsonWriter::before_value() {
  // A value directly after a key takes no comma, because ": " already separates them.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_ += ", ";
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // Cleared so the container's first member or element gets no leading comma.
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // The closed container now counts as a finished sibling in its parent.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  // key checks the comma itself rather than through before_value, since no key is pending at this
  // point.
  if (need_comma_) out_ += ", ";
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(long long n) {
  before_value();
  // 24 bytes holds any long long; the longest is 20 characters, for the minimum value. The error
  // code can therefore be ignored.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out_.append(buf, p);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  // The text is not checked. It counts as one value for comma placement.
  before_value();
  out_ += json;
  need_comma_ = true;
  return *this;
}

}  // namespace kvx
