#pragma once

#include <string>
#include <string_view>

#include "app/cdu_screen.hpp"

namespace kvx {

// The messages the server sends to tablets, in their exact JSON form.
std::string encode_screen_update(std::string_view aircraft, bool led, std::string_view side, const CduScreen& screen);
std::string encode_led_update(std::string_view name, bool led_on);
std::string encode_status_message(std::string_view text);

}  // namespace kvx
