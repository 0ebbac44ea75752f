#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvx {

struct SimConnectState;
class Settings;

// What one tablet told us in identify, as the version gate needs it.
struct TabletIdentity {
  std::string version;   // "" when it sent none
  std::string aircraft;  // "" when there is no entry
};

// The values of the shared record that the console rows and the overlays are
// computed from, read once per tick. Times are monotonic seconds. Every member
// has an initialiser so tests can name only the fields that matter.
struct DiagnosticsSnapshot {
  std::optional<std::string> current_aircraft{};
  std::string aircraft_loaded_path{};
  std::string aircraft_loaded_title{};
  std::string aircraft_loaded_type = "Unknown";
  std::optional<int> camera_state{};
  std::optional<double> cockpit_entered_at{};
  bool ifly_sdk_active = false;
  bool pmdg_broadcast_ok = false;
  bool fbw_client_connected = false;
  bool fenix_client_connected = false;
  bool simbridge_connected = false;
  bool fenix_ws_connected = false;
  std::optional<double> fenix_ws_lost_at{};
  std::optional<double> msfs_lost_at{};
  // The [Server] auto_exit_on_msfs_close setting; a value that is not a boolean is off.
  bool auto_exit_on_msfs_close = false;
  // Every tablet with an entry in client_versions.
  std::vector<TabletIdentity> tablets{};
};

// Reads the snapshot; the registries under their lock (any thread).
DiagnosticsSnapshot take_diagnostics_snapshot(const SimConnectState& state, const Settings& settings);

}  // namespace kvx
