/*
 * Checks that the JSON writer and the tablet message encoders produce exact text. Strings are
 * escaped to pure ASCII, separators are ", " and ": ", and each message keeps a fixed key order.
 */
#include "server/json_writer.hpp"

#include <gtest/gtest.h>

#include "server/tablet_messages.hpp"

namespace kvx::test {
namespace {

TEST(JsonWriter, EscapesToAsciiInTheExactForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain / slash ~", R"("plain / slash ~")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"\xC2\xB0", R"("\u00b0")"},
      {"\xE2\x9C\x88\xEF\xB8\x8F", R"("\u2708\ufe0f")"},
      {"\xF0\x9F\x9B\xA9", R"("\ud83d\udee9")"},
      {"\xFF", R"("\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    append_json_string(s, in);
    EXPECT_EQ(s, out) << in;
  }
}

TEST(JsonWriter, SeparatorsAndNesting) {
  JsonWriter w;
  // Calls chain. The writer adds ", " between siblings at each nesting level and ": " after keys,
  // and empty containers come out as {} and [].
  w.begin_object().key("a").value(1).key("b").begin_array().value(true).value(false).begin_object().end_object();
  w.end_array().key("c").begin_array().end_array().key("d").null().end_object();
  EXPECT_EQ(w.str(), R"({"a": 1, "b": [true, false, {}], "c": [], "d": null})");
}

TEST(TabletMessages, ExamplesComeOutCharacterForCharacter) {
  EXPECT_EQ(encode_led_update("EXEC", true), R"({"type": "led_update", "name": "EXEC", "led_on": true})");
  EXPECT_EQ(encode_status_message("SimBridge not running\nStart it\nthen wait"),
            R"({"type": "status_message", "text": "SimBridge not running\nStart it\nthen wait"})");
  EXPECT_EQ(encode_status_message(""), R"({"type": "status_message", "text": ""})");
  // A one-row, two-cell screen is written exactly as given, while rows and cols still say 14 and
  // 24.
  CduScreen one = {{CduCell{"\xC2\xB0", 2, 0}, CduCell{"A", 0, 1}}};
  EXPECT_EQ(encode_screen_update("unknown", true, "fo", one),
            R"({"type": "screen_update", "aircraft": "unknown", "rows": 14, "cols": 24, "led": true, )"
            R"("side": "fo", "screen": [[{"s": "\u00b0", "c": 2, "f": 0}, {"s": "A", "c": 0, "f": 1}]]})");
}

}  // namespace
}  // namespace kvx::test
