#include "server/tablet_messages.hpp"

#include "server/json_writer.hpp"

namespace kvx {

std::string encode_screen_update(std::string_view aircraft, bool led, std::string_view side, const CduScreen& screen) {
  JsonWriter w(std::size_t{12} * 1024);
  w.begin_object()
      .key("type")
      .value("screen_update")
      .key("aircraft")
      .value(aircraft)
      .key("rows")
      .value(14)
      .key("cols")
      .value(24)
      .key("led")
      .value(led)
      .key("side")
      .value(side)
      .key("screen")
      .begin_array();
  for (const auto& row : screen) {
    w.begin_array();
    for (const auto& cell : row) {
      w.begin_object().key("s").value(cell.symbol).key("c").value(cell.color).key("f").value(cell.flags).end_object();
    }
    w.end_array();
  }
  w.end_array().end_object();
  return w.take();
}

std::string encode_led_update(std::string_view name, bool led_on) {
  JsonWriter w(64);
  w.begin_object().key("type").value("led_update").key("name").value(name).key("led_on").value(led_on).end_object();
  return w.take();
}

std::string encode_status_message(std::string_view text) {
  JsonWriter w(64 + text.size());
  w.begin_object().key("type").value("status_message").key("text").value(text).end_object();
  return w.take();
}

}  // namespace kvx
