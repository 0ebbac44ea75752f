/*
 * Decides the warning overlay each tablet shows and pushes changed texts to it.
 * compute_status_for_client picks one text from the snapshot by the tablet's type tag, with the
 * mismatch case first. push_status_messages_to_clients copies the tablet list under the registry
 * lock, computes each text outside it, and records the new text in client_status_messages. It then
 * posts the send to the server loop and puts the old record back if posting throws.
 */
#include "diagnostics/status_overlay.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "app/aircraft.hpp"
#include "app/sim_connect_state.hpp"
#include "server/broadcasts.hpp"

namespace kvx {

namespace {

std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (const auto line : lines) {
    // Lines are separated by a line feed with none at the end; no lines give "".
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

bool sdk_grace_active(const DiagnosticsSnapshot& s, double now) {
  // For example, a cockpit entered at 100 is still in grace at 104.9 but not at 105; no entry time
  // means no grace.
  return s.cockpit_entered_at && now - *s.cockpit_entered_at < SDK_GRACE_S;
}

bool fenix_grace_active(const DiagnosticsSnapshot& s, double now) {
  std::optional<double> latest = s.fenix_ws_lost_at;
  // Grace counts from the later of losing the link and entering the cockpit; either one alone is
  // enough, and with neither there is no grace.
  if (s.cockpit_entered_at) latest = latest ? std::max(*latest, *s.cockpit_entered_at) : *s.cockpit_entered_at;
  return latest && now - *latest < FENIX_GRACE_S;
}

std::string compute_status_for_client(std::string_view aircraft_type, const DiagnosticsSnapshot& s, double now) {
  const std::string& detected = s.aircraft_loaded_type;
  const bool in_cockpit = is_in_cockpit(s.camera_state);

  // Mismatch needs both sides known and different; it is checked before any per-aircraft case.
  if (is_known_aircraft(aircraft_type) && is_known_aircraft(detected) && aircraft_type != detected) {
    const std::string tablet = "Tablet: " + *aircraft_label(aircraft_type);
    const std::string sim = "MSFS: " + *aircraft_label(detected);
    return join_lines({"Aircraft mismatch", tablet, sim, "Open matching app or load matching aircraft"});
  }
  if (aircraft_type == "IFLY737MAX") {
    // The warning needs the matching aircraft loaded, the cockpit view, a silent SDK and the grace
    // over; any other case shows nothing.
    if (detected != "IFLY737MAX" || !in_cockpit || s.ifly_sdk_active || sdk_grace_active(s, now)) return "";
    return join_lines({"iFly SDK not responding", "iFly Plugin disabled", "or wrong Android App Running"});
  }
  if (aircraft_type == "777" || aircraft_type == "737") {
    if (detected != aircraft_type || !in_cockpit || s.pmdg_broadcast_ok || sdk_grace_active(s, now)) return "";
    return join_lines(
        {"PMDG SDK silent", "Check \\work\\XXX_options.ini", "or wrong Android App Running", "Read README!!!.txt"});
  }
  if (aircraft_type == "A320") {
    // Unlike the other cases, the A320 warning ignores the cockpit and grace.
    if (s.simbridge_connected) return "";
    return join_lines({"SimBridge not running", "Launch fbw-simbridge.exe", "or wrong Android App Running"});
  }
  if (aircraft_type == "FENIXA320") {
    if (s.fenix_ws_connected || !in_cockpit || fenix_grace_active(s, now)) return "";
    return join_lines(
        {"Fenix not running", "Launch Fenix EFB on port 8083", "or wrong Android App Running", "Read README!!!.txt"});
  }
  return "";
}

void push_status_messages_to_clients(SimConnectState& state, Broadcasts& broadcasts, const DiagnosticsSnapshot& s,
                                     double now) {
  // Without the server loop no send could be posted, so nothing is computed or recorded.
  if (!state.loop_ref.get()) return;

  using Entry = std::pair<ClientPtr, std::string>;
  // The copy lets each text be computed without holding the lock.
  const auto tablets = state.with_registries(
      [](const ClientRegistries& r) { return std::vector<Entry>(r.client_aircraft.begin(), r.client_aircraft.end()); });

  for (const auto& entry : tablets) {
    const ClientPtr client = entry.first;
    const std::string text = compute_status_for_client(entry.second, s, now);

    // Record under the lock, and only for a tablet that is still registered: one
    // that left since the copy was taken must not get its entry back (the server
    // loop has already cleaned it up, so it would never be removed).
    std::optional<std::string> previous;
    const bool changed = state.with_registries([&](ClientRegistries& r) {
      if (!r.client_aircraft.contains(client)) return false;
      const auto it = r.client_status_messages.find(client);
      if (it != r.client_status_messages.end()) {
        // The same text as last recorded sends nothing.
        if (it->second == text) return false;
        previous = it->second;
      }
      // Recorded before posting, so the next tick compares against this text.
      r.client_status_messages[client] = text;
      return true;
    });
    if (!changed) continue;

    try {
      state.post_to_loop([&broadcasts, client, text] { broadcasts.send_status_message(client, text); });
    } catch (...) {
      // Nothing was sent: forget the record so a later tick sends it again.
      state.with_registries([&](ClientRegistries& r) {
        if (!r.client_aircraft.contains(client)) return;
        if (previous)
          r.client_status_messages[client] = *previous;
        else
          r.client_status_messages.erase(client);
      });
      // Rethrowing skips the remaining tablets for this tick; the caller logs the error.
      throw;
    }
  }
}

}  // namespace kvx
