#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/cdu_screen.hpp"
#include "app/guarded.hpp"
#include "app/server_loop.hpp"
#include "app/tablet_connection.hpp"

namespace kvx {

using LightMap = std::map<std::string, bool>;

// The tablet registries. Changed on the server loop; also read (and
// client_status_messages written) by the Server Console tick on the GUI thread.
// Guarded by SimConnectState::registry_mutex; code off the loop iterates a copy.
struct ClientRegistries {
  std::set<ClientPtr> all_clients;
  std::set<ClientPtr> connected_clients;
  std::map<ClientPtr, std::string> client_versions;
  std::map<ClientPtr, std::string> client_aircraft;
  std::map<ClientPtr, std::string> client_status_messages;
  std::map<ClientPtr, std::string> client_sides;
};

// The one shared state record, created at start and kept for the life of the
// process. Single values are atomics or Guarded (written and read whole; no reader
// needs two fields to agree). Screens are immutable and swapped whole. Light maps
// are Guarded: written by one thread, read by the server loop for replays.
struct SimConnectState {
  SimConnectState();

  std::atomic<bool> sc_running{false};
  Guarded<std::optional<std::string>> current_aircraft;

  Guarded<CduScreenPtr> cdu_screen;
  Guarded<CduScreenPtr> cdu_screen_fo;

  std::atomic<bool> last_exec_state{false};
  std::atomic<bool> last_exec_state_fo{false};
  Guarded<LightMap> last_777_annun;
  Guarded<LightMap> last_737_annun;
  Guarded<LightMap> last_777_annun_fo;
  Guarded<LightMap> last_737_annun_fo;
  Guarded<LightMap> last_ifly_annun;

  std::atomic<bool> ifly_thread_running{false};
  std::atomic<bool> ifly_sdk_active{false};

  Guarded<std::optional<double>> msfs_lost_at;
  Guarded<std::shared_ptr<ServerLoop>> loop_ref;

  Guarded<std::string> aircraft_loaded_path;
  Guarded<std::string> aircraft_loaded_title;
  Guarded<std::string> aircraft_loaded_type{std::string("Unknown")};

  // key_delay: pause after each queued PMDG key, seconds.
  std::atomic<double> key_delay{0.2};
  std::atomic<bool> pmdg_broadcast_ok{false};
  Guarded<std::optional<int>> camera_state;
  Guarded<std::optional<double>> cockpit_entered_at;
  std::atomic<bool> simbridge_connected{false};
  std::atomic<bool> fenix_ws_connected{false};
  Guarded<std::optional<double>> fenix_ws_lost_at;
  std::atomic<bool> fbw_client_connected{false};
  std::atomic<bool> fenix_client_connected{false};

  mutable std::mutex registry_mutex;
  ClientRegistries registries;  // only under registry_mutex

  template <typename F>
  auto with_registries(F&& f) {
    std::lock_guard lock(registry_mutex);
    return f(registries);
  }
  template <typename F>
  auto with_registries(F&& f) const {
    std::lock_guard lock(registry_mutex);
    return f(registries);
  }

  static CduScreen create_empty_screen();

  // Posts task to the server loop. Throws LoopClosed when there is no loop yet or
  // it has ended; the caller logs that itself.
  void post_to_loop(std::function<void()> task) const;
};

}  // namespace kvx
