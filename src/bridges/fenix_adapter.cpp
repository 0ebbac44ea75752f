/*
 * Turns Fenix MCDU XML into the screen message sent to tablets. parse_fenix_screen reads the
 * title, scratchpad and lines and passes each through fenix_line_to_fbw_tagged. That function
 * replaces Fenix colour and font control letters with {name} tags and two glyph pairs with arrows.
 * build_fenix_message serialises the screen and the annunciator LEDs as JSON after an "update:"
 * prefix.
 */
#include "bridges/fenix_adapter.hpp"

#include "server/json_writer.hpp"

namespace kvx {

namespace {

// A linear search that returns the first matching name, or null when c is no control letter.
template <typename Table>
const char* lookup(const Table& table, char c) {
  for (const auto& [code, name] : table) {
    if (code == c) return name;
  }
  return nullptr;
}

}  // namespace

std::string fenix_line_to_fbw_tagged(const std::optional<std::string_view>& text) {
  std::string out;
  if (!text) return out;
  const std::string_view s = *text;
  out.reserve(s.size() + 32);
  const char* colour = nullptr;
  const char* font = nullptr;
  // Control letters are ASCII and never occur inside a UTF-8 sequence, so a byte
  // walk sees every one of them and copies every other character whole.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (const char* name = lookup(FENIX_COLOR_CODE_TO_FBW, c)) {
      // A tag is written only when the colour changes, so two letters of the same colour in a row
      // give one tag; colour and font are tracked apart, so a font letter does not repeat the
      // colour tag.
      if (name != colour) {
        out += '{';
        out += name;
        out += '}';
        colour = name;
      }
    } else if (const char* fname = lookup(FENIX_FONT_CODE_TO_FBW, c)) {
      if (fname != font) {
        out += '{';
        out += fname;
        out += '}';
        font = fname;
      }
    } else if (c == '\xC2' && i + 1 < s.size() && (s[i + 1] == '\xA3' || s[i + 1] == '\xA2')) {
      out += s[i + 1] == '\xA3' ? "\u2190" : "\u2192";  // the pound and cent glyphs are Fenix's arrows
      // Skips the second byte of the pair that was just replaced.
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

FenixScreen parse_fenix_screen(std::string_view xml) {
  const FenixXmlTexts texts = read_fenix_xml(xml);
  FenixScreen screen;
  screen.title = fenix_line_to_fbw_tagged(texts.title);
  screen.scratchpad = fenix_line_to_fbw_tagged(texts.scratchpad);
  screen.lines.reserve(FENIX_SCREEN_LINES);
  for (const auto& line : texts.lines) {
    // Lines beyond FENIX_SCREEN_LINES are dropped.
    if (screen.lines.size() == FENIX_SCREEN_LINES) break;
    screen.lines.push_back({fenix_line_to_fbw_tagged(line), "", ""});
  }
  // Pads a short screen with default lines, so the count always equals FENIX_SCREEN_LINES.
  screen.lines.resize(FENIX_SCREEN_LINES);
  return screen;
}

std::string build_fenix_message(std::string_view xml, const FenixLedState& leds) {
  const FenixScreen screen = parse_fenix_screen(xml);
  JsonWriter w(2048);
  w.begin_object().key("left").begin_object();
  w.key("title").value(screen.title);
  // title_left, page and arrows are not set by parse_fenix_screen, so FenixScreen's defaults are
  // written.
  w.key("titleLeft").value(screen.title_left);
  w.key("page").value(screen.page);
  w.key("lines").begin_array();
  for (const auto& line : screen.lines) {
    w.begin_array().value(line[0]).value(line[1]).value(line[2]).end_array();
  }
  w.end_array();
  w.key("scratchpad").value(screen.scratchpad);
  w.key("arrows").begin_array();
  for (bool a : screen.arrows) w.value(a);
  w.end_array();
  w.key("annunciators").begin_object();
  for (const char* name : FENIX_ANNUNCIATORS) {
    auto it = leds.find(name);
    // A name missing from leds is written as false, so every name in FENIX_ANNUNCIATORS appears in
    // the message.
    w.key(name).value(it != leds.end() && it->second);
  }
  // Closes the annunciators object, then "left", then the outer object.
  w.end_object().end_object().end_object();
  return "update:" + w.take();
}

}  // namespace kvx
