/*
 * Copies the shared SimConnect state and one setting into a plain DiagnosticsSnapshot, so one tick
 * computes everything from a single reading.
 */
#include "diagnostics/diagnostics_snapshot.hpp"

#include "app/settings.hpp"
#include "app/sim_connect_state.hpp"

namespace kvx {

DiagnosticsSnapshot take_diagnostics_snapshot(const SimConnectState& state, const Settings& settings) {
  DiagnosticsSnapshot s;
  // Each field is read on its own, so fields may come from slightly different moments; only the
  // registries are read together, under their lock.
  s.current_aircraft = state.current_aircraft.get();
  s.aircraft_loaded_path = state.aircraft_loaded_path.get();
  s.aircraft_loaded_title = state.aircraft_loaded_title.get();
  s.aircraft_loaded_type = state.aircraft_loaded_type.get();
  s.camera_state = state.camera_state.get();
  s.cockpit_entered_at = state.cockpit_entered_at.get();
  s.ifly_sdk_active = state.ifly_sdk_active.load();
  s.pmdg_broadcast_ok = state.pmdg_broadcast_ok.load();
  s.fbw_client_connected = state.fbw_client_connected.load();
  s.fenix_client_connected = state.fenix_client_connected.load();
  s.simbridge_connected = state.simbridge_connected.load();
  s.fenix_ws_connected = state.fenix_ws_connected.load();
  s.fenix_ws_lost_at = state.fenix_ws_lost_at.get();
  s.msfs_lost_at = state.msfs_lost_at.get();
  // A missing setting counts as off.
  s.auto_exit_on_msfs_close = settings.get_bool("Server", "auto_exit_on_msfs_close").value_or(false);
  state.with_registries([&s](const ClientRegistries& r) {
    s.tablets.reserve(r.client_versions.size());
    // Tablets follow client_versions: one with no aircraft entry gets "" as its aircraft, and one
    // with an aircraft but no version is not listed.
    for (const auto& [client, version] : r.client_versions) {
      const auto a = r.client_aircraft.find(client);
      s.tablets.push_back({version, a == r.client_aircraft.end() ? std::string{} : a->second});
    }
  });
  return s;
}

}  // namespace kvx
