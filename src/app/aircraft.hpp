#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// True while the simulator shows the cockpit or another in-flight camera view
// (camera state 2..9); false before the first camera state arrives.
inline bool is_in_cockpit(std::optional<int> camera_state) {
  return camera_state && *camera_state >= 2 && *camera_state <= 9;
}

// The user-facing label of each aircraft type tag, or nullopt for an unknown tag.
inline std::optional<std::string> aircraft_label(std::string_view type) {
  if (type == "777") return "PMDG 777";
  if (type == "737") return "PMDG 737NG";
  if (type == "A320") return "FlyByWire A320";
  if (type == "FENIXA320") return "Fenix A320";
  if (type == "IFLY737MAX") return "iFly 737 MAX";
  return std::nullopt;
}

// The five known tags (the keys of the label table).
inline bool is_known_aircraft(std::string_view type) {
  return aircraft_label(type).has_value();
}

}  // namespace kvx
