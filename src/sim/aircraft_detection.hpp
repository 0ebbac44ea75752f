#pragma once

#include <string>
#include <string_view>

namespace kvx {

class Clock;
struct SimConnectState;

// Type tag of an aircraft path or title; "Unknown" when no table row matches.
std::string classify_aircraft_from_path(std::string_view path);
std::string classify_aircraft_from_title(std::string_view title);

// The server's picture of the simulator: which aircraft is loaded (title first,
// path as fallback) and whether the user is in the cockpit. Handlers run on the
// SimConnect thread; check_identify_matches_msfs on the server loop. Every field
// lives in the shared record and is replaced whole.
class AircraftDetection {
 public:
  AircraftDetection(SimConnectState& state, Clock& clock) : state_(state), clock_(clock) {}

  void on_aircraft_title_changed(const std::string& title);
  // source: "event" (the pushed system event) or "state" (a system-state reply).
  void on_aircraft_path_changed(const std::string& path, std::string_view source);
  void on_camera_state(int value);
  void recompute_aircraft_type();
  void check_identify_matches_msfs(const std::string& claimed);

 private:
  SimConnectState& state_;
  Clock& clock_;
};

}  // namespace kvx
