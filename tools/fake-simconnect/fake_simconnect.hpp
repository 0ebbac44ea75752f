#pragma once

// An in-process stand-in for the simulator behind SimConnect: it implements the
// simulator link's SimConnect port, keeps each client connection's definitions
// and requests, and delivers real-layout records (OPEN, QUIT, EXCEPTION,
// SYSTEM_STATE, EVENT_FILENAME, SIMOBJECT_DATA, CLIENT_DATA) from a simulated
// aircraft. Every transmitted client event is recorded with its data. Plain C++
// only (no Boost, Qt or the server's logging).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_pmdg_aircraft.hpp"
#include "sim/simconnect_port.hpp"

namespace fakesim {

using kvx::simconnect::Handle;
using kvx::simconnect::HResult;

inline constexpr HResult E_FAIL_HR = static_cast<HResult>(0x80004005u);

// One call of SimConnect_TransmitClientEvent as the simulator received it.
struct TransmittedEvent {
  std::uint32_t client_event = 0;
  std::string sim_event;  // the name it was mapped to ("" when unmapped)
  std::uint32_t data = 0;
  std::uint32_t object = 0;
  std::uint32_t group = 0;
  std::uint32_t flags = 0;
  double time = 0.0;  // the simulator's clock at the call
};

// Thread contract: every member may be called from any thread; mu_ guards all
// state. Record handlers run without mu_ held, so they may call back in.
class FakeSimulator {
 public:
  // now: the clock stamped on recorded events (a steady clock when empty).
  explicit FakeSimulator(std::function<double()> now = {});
  ~FakeSimulator();

  // --- the simulator ---
  // Whether a client can open a connection (the simulator is running).
  void set_running(bool running);
  // Loads an aircraft: sets its title and path and starts publishing its areas.
  void load_aircraft(PmdgType type);
  // A non-PMDG aircraft: only a title and path (empty keeps the current value).
  void set_title(const std::string& title);
  void set_path(const std::string& path);
  void set_camera_state(int value);
  // Sends QUIT to every open connection; the simulator stops running.
  void quit();
  // Ends every open connection without QUIT: its next dispatch reports failure.
  void drop_connections();
  // Connections opened from now on end on their (n+1)th dispatch; -1 keeps them.
  void set_connection_lifetime(int dispatches);
  // Makes every transmission report failure (hr) from now on; 0 restores success.
  void fail_transmissions(HResult hr);
  // Queues raw bytes as a record on every open connection.
  void push_raw_record(const std::vector<std::uint8_t>& record);
  // Re-publishes the aircraft's areas after a change made directly on its model.
  void publish();
  // Runs f on the aircraft under the simulator's lock, then publishes changes.
  void with_aircraft(const std::function<void(FakePmdgAircraft&)>& f);

  // --- what was received ---
  std::vector<TransmittedEvent> events() const;
  void clear_events();
  std::vector<std::string> calls() const;  // "Name arg arg" per call, in order
  std::vector<std::pair<std::string, std::string>> clicks() const;
  std::vector<std::string> loaded_paths() const;
  int open_count() const;
  int close_count() const;
  int dispatch_count() const;
  // Time (the simulator's clock) at which the last record of each kind was handed
  // to a client, keyed by request id (CLIENT_DATA).
  std::optional<double> last_delivery(std::uint32_t request_id) const;
  // True once two library calls overlapped in time (a client that does not
  // serialise its calls on a connection).
  bool calls_overlapped() const { return overlapped_.load(); }
  // Runs inside every dispatch call, before the records are handed over.
  void set_dispatch_hook(std::function<void()> hook);

  // The SimConnect port for the simulator link. pretend_dll_present: answer that
  // any library file exists (the demo); false checks the file system.
  std::shared_ptr<kvx::simconnect::Loader> loader(bool pretend_dll_present = true);
  void fail_loads(bool fail);

 private:
  friend class FakeLibrary;
  friend class FakeLoader;
  struct ClientDataRequest {
    std::uint32_t client_data_id, request_id, definition_id, flags;
    std::optional<std::vector<std::uint8_t>> last_sent;
  };
  struct SimObjectRequest {
    std::uint32_t request_id, definition_id, flags;
    std::optional<std::vector<std::uint8_t>> last_sent;
  };
  struct Session {
    int id = 0;
    bool open = true;
    bool dropped = false;
    int lifetime = -1;  // dispatches left before it ends, -1: unlimited
    std::vector<std::vector<std::uint8_t>> pending;
    std::map<std::string, std::uint32_t> client_data_names;                        // area -> id
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> client_defs;  // def -> (offset, size)
    std::vector<ClientDataRequest> client_requests;
    std::map<std::uint32_t, std::vector<std::pair<std::string, std::uint32_t>>> data_defs;  // def -> (datum, type)
    std::vector<SimObjectRequest> object_requests;
    std::map<std::uint32_t, std::string> event_names;  // client event -> sim event
    std::set<std::uint32_t> aircraft_loaded_events;    // subscribed client events
  };

  // The library calls, under mu_.
  HResult open_locked(Handle* out);
  HResult close_locked(Handle h);
  HResult dispatch(Handle h, const kvx::simconnect::RecordHandler& on_record);
  HResult call_locked(Handle h, const std::string& text, const std::function<HResult(Session&)>& f);
  Session* session_locked(Handle h);

  void publish_locked();
  void deliver_client_data_locked(Session& s, ClientDataRequest& r, bool force);
  void deliver_object_data_locked(Session& s, SimObjectRequest& r, bool force);
  std::vector<std::uint8_t> object_data_locked(const Session& s, std::uint32_t definition) const;
  void push_path_event_locked();
  void exception_locked(Session& s, std::uint32_t code);
  double now() const;

  // Marks one library call in progress, noting an overlap with another.
  struct CallScope {
    explicit CallScope(FakeSimulator& s) : sim(s) {
      if (sim.active_calls_.fetch_add(1) > 0) sim.overlapped_ = true;
    }
    ~CallScope() { sim.active_calls_.fetch_sub(1); }
    FakeSimulator& sim;
  };

  std::atomic<int> active_calls_{0};
  std::atomic<bool> overlapped_{false};
  mutable std::mutex mu_;
  std::function<void()> dispatch_hook_;
  std::function<double()> now_;
  bool running_ = true;
  std::unique_ptr<FakePmdgAircraft> aircraft_;
  std::string title_;
  std::string path_;
  int camera_state_ = 2;
  int next_session_ = 1;
  int lifetime_ = -1;
  HResult transmit_hr_ = 0;
  bool fail_loads_ = false;
  std::map<int, Session> sessions_;
  std::vector<TransmittedEvent> events_;
  std::vector<std::string> calls_;
  std::vector<std::string> loaded_paths_;
  std::map<std::uint32_t, double> last_delivery_;
  int opens_ = 0;
  int closes_ = 0;
  int dispatches_ = 0;
};

}  // namespace fakesim
