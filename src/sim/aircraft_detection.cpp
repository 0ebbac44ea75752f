/*
 * Classifies the loaded aircraft by an ASCII case-insensitive substring search of its title or
 * path through ordered tables. The results are kept current in the shared SimConnectState as
 * title, path and camera events arrive. A new title clears the first officer screen and the
 * broadcast flag, and restarts or clears the cockpit-entry time. The type comes from the title,
 * and from the path only while no title has been seen. Lines are logged for each change, for
 * mismatches and for unrecognised names.
 */
#include "sim/aircraft_detection.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/aircraft.hpp"
#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/quoted.hpp"
#include "app/sim_connect_state.hpp"

namespace kvx {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Searched in order; the first needle found wins.
constexpr std::array<Row, 10> AIRCRAFT_PATH_MAP{{
    {"pmdg-aircraft-77", "777"},
    {"pmdg 777", "777"},
    {"pmdg-aircraft-73", "737"},
    {"pmdg 737", "737"},
    {"flybywire-aircraft-a32nx", "A320"},
    {"flybywire_a320", "A320"},
    {"ifly 737", "IFLY737MAX"},
    {"fnx_320", "FENIXA320"},
    {"fnx-aircraft", "FENIXA320"},
    {"fenix-a320", "FENIXA320"},
}};

// Row order decides overlaps; for example, a title containing both "ifly 737" and "flybywire"
// yields IFLY737MAX.
constexpr std::array<Row, 5> AIRCRAFT_TITLE_MAP{{
    {"pmdg 777", "777"},
    {"pmdg 737", "737"},
    {"ifly 737", "IFLY737MAX"},
    {"fenixa320", "FENIXA320"},
    {"flybywire", "A320"},
}};

// ASCII lower case; other bytes (UTF-8 included) unchanged.
std::string ascii_lower(std::string_view s) {
  // Only A..Z change, byte by byte. Bytes from 0x80 stay as they are, so UTF-8 letters never match
  // case-insensitively.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

template <std::size_t N>
std::string first_hit(const std::string& haystack, const std::array<Row, N>& table) {
  // First row in table order wins; "Unknown" when no needle occurs.
  for (const auto& [needle, type] : table)
    if (haystack.find(needle) != std::string::npos) return std::string(type);
  return "Unknown";
}

}  // namespace

std::string classify_aircraft_from_path(std::string_view path) {
  if (path.empty()) return "Unknown";
  // Lowered, then backslashes become slashes. For example, "X\\Fnx_320\\Y" becomes "x/fnx_320/y"
  // and hits "fnx_320", giving FENIXA320.
  std::string p = ascii_lower(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return first_hit(p, AIRCRAFT_PATH_MAP);
}

std::string classify_aircraft_from_title(std::string_view title) {
  if (title.empty()) return "Unknown";
  return first_hit(ascii_lower(title), AIRCRAFT_TITLE_MAP);
}

void AircraftDetection::recompute_aircraft_type() {
  // Read from the shared record, so this works whichever handler stored the latest title or path.
  const std::string title = state_.aircraft_loaded_title.get();
  std::string type = classify_aircraft_from_title(title);
  // Once a title has arrived, a stale path (the simulator keeps reporting the
  // previous aircraft's path after a pick in its menu) never decides.
  if (type == "Unknown" && title.empty()) type = classify_aircraft_from_path(state_.aircraft_loaded_path.get());
  state_.aircraft_loaded_type.set(type);
}

void AircraftDetection::on_aircraft_title_changed(const std::string& title) {
  // A repeated title is ignored, so a re-sent title does not reset the screen or the cockpit time.
  if (title == state_.aircraft_loaded_title.get()) return;
  state_.aircraft_loaded_title.set(title);
  // A new aircraft invalidates the first officer screen and the broadcast flag.
  state_.pmdg_broadcast_ok = false;
  state_.cdu_screen_fo.set(make_screen({}));
  // The entry time restarts if the camera is already in the cockpit, and is cleared otherwise.
  if (is_in_cockpit(state_.camera_state.get())) {
    state_.cockpit_entered_at.set(clock_.now());
  } else {
    state_.cockpit_entered_at.set(std::nullopt);
  }
  recompute_aircraft_type();

  const std::string by_title = classify_aircraft_from_title(title);
  if (by_title == "Unknown") {
    // A non-empty unrecognised title always leaves the type "Unknown", because the path is no
    // longer consulted. An empty title is reported only if the path also fails.
    if (state_.aircraft_loaded_type.get() == "Unknown") {
      log_info(
          fmt::format("AircraftTitle (changed): UNRECOGNISED \u2014 title={}. Add a substring to "
                      "AIRCRAFT_TITLE_MAP if this is a supported aircraft.",
                      kvx::quoted(title)));
    }
  } else {
    log_info(fmt::format("AircraftTitle (changed): {}  (title={})", by_title, kvx::quoted(title)));
  }
}

void AircraftDetection::on_aircraft_path_changed(const std::string& path, std::string_view source) {
  // The periodic request gets an empty path while no flight is loaded.
  if (path.empty()) return;
  // A repeated path is ignored. A new path only changes the type while the title is empty.
  if (path == state_.aircraft_loaded_path.get()) return;
  state_.aircraft_loaded_path.set(path);
  recompute_aircraft_type();

  const std::string by_path = classify_aircraft_from_path(path);
  if (by_path == "Unknown") {
    // No line is logged when the title already settled the type; for example, a known title with
    // an unknown path logs nothing.
    if (state_.aircraft_loaded_type.get() == "Unknown") {
      log_info(
          fmt::format("AircraftLoaded ({}): UNRECOGNISED \u2014 path={}. Add a substring to AIRCRAFT_PATH_MAP if "
                      "this is a supported aircraft.",
                      source, kvx::quoted(path)));
    }
  } else {
    log_info(fmt::format("AircraftLoaded ({}): {}  (path={})", source, by_path, kvx::quoted(path)));
  }
}

void AircraftDetection::on_camera_state(int value) {
  const std::optional<int> previous = state_.camera_state.get();
  state_.camera_state.set(value);
  const bool now_in = is_in_cockpit(value);
  // The time is set only on entry and kept while the camera stays inside. Leaving clears it, and
  // an empty previous state counts as outside.
  if (now_in && !is_in_cockpit(previous)) {
    state_.cockpit_entered_at.set(clock_.now());
  } else if (!now_in) {
    state_.cockpit_entered_at.set(std::nullopt);
  }
  log_info(fmt::format("CAMERA STATE: {}", value));
}

void AircraftDetection::check_identify_matches_msfs(const std::string& claimed) {
  const std::string detected = state_.aircraft_loaded_type.get();
  // Silent while detection is "Unknown", because nothing can be compared yet.
  if (detected == "Unknown" || detected == claimed) return;
  log_info(
      fmt::format("Aircraft mismatch: Android claims {}, MSFS has {} loaded. Tablet app may show a blank screen "
                  "\u2014 load the matching aircraft in MSFS or open the matching tablet app.",
                  kvx::quoted(claimed), kvx::quoted(detected)));
}

}  // namespace kvx
