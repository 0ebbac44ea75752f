/*
 * Builds the three JSON messages sent to tablets. The LED and status messages go through
 * JsonWriter. The screen update is appended by hand in the same separator and escape form, with
 * rows and cols as fixed literals and the cells taken from screen as given.
 */
#include "server/tablet_messages.hpp"

#include <charconv>

#include "server/json_writer.hpp"

namespace kvx {

std::string encode_screen_update(std::string_view aircraft, bool led, std::string_view side, const CduScreen& screen) {
  // The hot path of every screen broadcast: cells are written directly in the
  // writer's exact form rather than member by member.
  std::string out;
  // Room for the fixed text, plus 14 × 24 cells at about 30 bytes each: 512 + 10,080 = 10,592.
  out.reserve(std::size_t{512} + std::size_t{14} * 24 * 30);
  out += R"({"type": "screen_update", "aircraft": )";
  append_json_string(out, aircraft);
  out += led ? R"(, "rows": 14, "cols": 24, "led": true, "side": )"
             : R"(, "rows": 14, "cols": 24, "led": false, "side": )";
  append_json_string(out, side);
  out += R"(, "screen": [)";
  char num[16];
  bool first_row = true;
  for (const auto& row : screen) {
    if (!first_row) out += ", ";
    first_row = false;
    out += '[';
    bool first_cell = true;
    for (const auto& cell : row) {
      if (!first_cell) out += ", ";
      first_cell = false;
      const std::string& sym = cell.symbol;
      // A single printable byte other than the quote and the backslash needs no escaping. The cell
      // prefix is then copied from a fixed array; for example, "A" gives {"s": "A", "c": .
      // Multi-byte glyphs and escapable characters take append_json_string.
      if (sym.size() == 1 && sym[0] >= 0x20 && sym[0] <= 0x7E && sym[0] != '"' && sym[0] != '\\') {
        const char plain[] = {'{', '"', 's', '"', ':', ' ', '"', sym[0], '"', ',', ' ', '"', 'c', '"', ':', ' '};
        out.append(plain, sizeof plain);
      } else {
        out += R"({"s": )";
        append_json_string(out, sym);
        out += R"(, "c": )";
      }
      // to_chars returns the end pointer of the digits it wrote, which bounds the append.
      out.append(num, std::to_chars(num, num + sizeof num, cell.color).ptr);
      out += R"(, "f": )";
      out.append(num, std::to_chars(num, num + sizeof num, cell.flags).ptr);
      out += '}';
    }
    out += ']';
  }
  out += "]}";
  return out;
}

std::string encode_led_update(std::string_view name, bool led_on) {
  JsonWriter w(64);
  // Yields, for example, {"type": "led_update", "name": "x", "led_on": true}.
  w.begin_object().key("type").value("led_update").key("name").value(name).key("led_on").value(led_on).end_object();
  return w.take();
}

std::string encode_status_message(std::string_view text) {
  JsonWriter w(64 + text.size());
  w.begin_object().key("type").value("status_message").key("text").value(text).end_object();
  return w.take();
}

}  // namespace kvx
