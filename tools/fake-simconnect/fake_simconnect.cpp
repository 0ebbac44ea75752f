/*
 * Simulates the simulator end of SimConnect in-process. FakeLoader hands out FakeLibrary objects,
 * and each of their port calls locks FakeSimulator's mutex, logs a text line and acts on the
 * Session found from the handle. Sessions collect encoded records in pending. dispatch swaps them
 * out under the lock and hands them to the client's handler after releasing it. State changes such
 * as load_aircraft, with_aircraft and set_camera_state call publish_locked, which re-encodes every
 * stored data request; a request with a CHANGED flag is queued again only when its bytes differ.
 */
#include "fake_simconnect.hpp"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace fakesim {

namespace sc = kvx::simconnect;

namespace {

// Exception codes written into EXCEPTION records, followed by the fixed total sizes of the records
// that record() builds, header included.
constexpr std::uint32_t EXCEPTION_UNRECOGNIZED_ID = 3;
constexpr std::uint32_t EXCEPTION_EVENT_ID_DUPLICATE = 9;
constexpr std::size_t OPEN_RECORD_BYTES = 308;
constexpr std::size_t SYSTEM_STATE_BYTES = 284;
constexpr std::size_t EVENT_FILENAME_BYTES = 288;
constexpr std::size_t EXCEPTION_BYTES = 24;

// Writes v little-endian, low byte first: 0x01020304 puts 04 03 02 01 at r[at..at+3]. The caller
// must leave at + 4 within r.
void put_u32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The record is zero-filled and exactly size bytes long. Its header gets the whole length as the
// size field, version 4 and the record id; every other byte stays zero until the caller fills it.
std::vector<std::uint8_t> record(std::uint32_t id, std::size_t size) {
  std::vector<std::uint8_t> r(size, 0);
  put_u32(r, sc::OFF_SIZE, static_cast<std::uint32_t>(size));
  put_u32(r, sc::OFF_VERSION, 4);
  put_u32(r, sc::OFF_ID, id);
  return r;
}

// Copies at most field bytes and writes no terminator, so the string's end comes from record()'s
// zero fill.
void put_text(std::vector<std::uint8_t>& r, std::size_t at, const std::string& text, std::size_t field) {
  std::memcpy(r.data() + at, text.data(), std::min(text.size(), field));
}

// The record is OFF_DATA + data.size() bytes, addressed to the user object with the caller's
// request and definition ids. A single 4-byte datum gives OFF_DATA + 4 bytes.
std::vector<std::uint8_t> data_record(std::uint32_t id, std::uint32_t request, std::uint32_t definition,
                                      const std::vector<std::uint8_t>& data) {
  auto r = record(id, sc::OFF_DATA + data.size());
  put_u32(r, sc::OFF_REQUEST_ID, request);
  put_u32(r, sc::OFF_OBJECT_ID, sc::OBJECT_ID_USER);
  put_u32(r, sc::OFF_DEFINE_ID, definition);
  put_u32(r, 28, 1);  // entry 1
  put_u32(r, 32, 1);  // of 1
  put_u32(r, 36, 1);  // one datum
  // The copy is skipped for empty data, whose data() may be null.
  if (!data.empty()) std::memcpy(r.data() + sc::OFF_DATA, data.data(), data.size());
  return r;
}

// A null C string becomes "(null)", so logged call text and map keys are never built from a null
// pointer.
std::string str(const char* s) {
  return s ? std::string(s) : std::string("(null)");
}

}  // namespace

// The port over the simulator: each call goes to the simulator under its lock.
class FakeLibrary final : public sc::Library {
 public:
  // Only a raw pointer is kept, so the FakeSimulator must outlive every library the loader hands
  // out.
  explicit FakeLibrary(FakeSimulator* sim) : sim_(sim) {}

  // Open locks directly instead of going through call_locked, because no session exists yet. The
  // name is logged before open_locked decides, so failed opens still appear in calls().
  HResult open(Handle* out, const char* name) override {
    FakeSimulator::CallScope scope(*sim_);
    std::lock_guard lock(sim_->mu_);
    sim_->calls_.push_back("Open " + str(name));
    return sim_->open_locked(out);
  }
  // close_locked logs "Close" itself and discards any records not yet dispatched.
  HResult close(Handle h) override {
    FakeSimulator::CallScope scope(*sim_);
    std::lock_guard lock(sim_->mu_);
    return sim_->close_locked(h);
  }
  // No lock is taken here. FakeSimulator::dispatch holds mu_ only while collecting records, so the
  // handler can call back into the library.
  HResult call_dispatch(Handle h, const sc::RecordHandler& on_record) override { return sim_->dispatch(h, on_record); }
  // Only AircraftLoaded subscriptions are remembered. They make load_aircraft and set_path queue
  // an EVENT_FILENAME record for each subscribed id. Any other name is logged and succeeds with no
  // effect.
  HResult subscribe_to_system_event(Handle h, std::uint32_t event, const char* name) override {
    return sim_->call_locked(h, "SubscribeToSystemEvent " + std::to_string(event) + " " + str(name),
                             [&](FakeSimulator::Session& s) {
                               if (str(name) == "AircraftLoaded") s.aircraft_loaded_events.insert(event);
                               return 0;
                             });
  }
  // The reply is queued, not returned, and reaches the client on its next dispatch tagged with the
  // caller's request id. Only the AircraftLoaded state carries text, the current path; any other
  // state gets a zeroed string field.
  HResult request_system_state(Handle h, std::uint32_t request, const char* state) override {
    return sim_->call_locked(h, "RequestSystemState " + std::to_string(request) + " " + str(state),
                             [&](FakeSimulator::Session& s) {
                               auto r = record(sc::RECV_ID_SYSTEM_STATE, SYSTEM_STATE_BYTES);
                               put_u32(r, sc::OFF_REQUEST_ID, request);
                               if (str(state) == "AircraftLoaded") put_text(r, sc::OFF_STATE_STRING, sim_->path_, 259);
                               s.pending.push_back(std::move(r));
                               return 0;
                             });
  }
  // Each call appends one datum, so the order of calls fixes the field order in
  // object_data_locked's output. A repeated datum is appended again.
  HResult add_to_data_definition(Handle h, std::uint32_t definition, const char* datum, const char* units,
                                 std::uint32_t type) override {
    return sim_->call_locked(h,
                             "AddToDataDefinition " + std::to_string(definition) + " " + str(datum) + " [" +
                                 str(units) + "] " + std::to_string(type),
                             [&](FakeSimulator::Session& s) {
                               s.data_defs[definition].emplace_back(str(datum), type);
                               return 0;
                             });
  }
  // An unknown definition queues an EXCEPTION record but still returns success, so the client
  // learns of it only on dispatch. Otherwise the request is stored for later publishes and its
  // current data is forced out at once, so a first value arrives even with the CHANGED flag. The
  // object and period are only logged.
  HResult request_data_on_sim_object(Handle h, std::uint32_t request, std::uint32_t definition, std::uint32_t object,
                                     std::uint32_t period, std::uint32_t flags) override {
    return sim_->call_locked(h,
                             "RequestDataOnSimObject " + std::to_string(request) + " " + std::to_string(definition) +
                                 " " + std::to_string(object) + " " + std::to_string(period) + " " +
                                 std::to_string(flags),
                             [&](FakeSimulator::Session& s) {
                               if (!s.data_defs.count(definition)) {
                                 sim_->exception_locked(s, EXCEPTION_UNRECOGNIZED_ID);
                                 return 0;
                               }
                               s.object_requests.push_back({request, definition, flags, std::nullopt});
                               sim_->deliver_object_data_locked(s, s.object_requests.back(), true);
                               return 0;
                             });
  }
  // Mapping the same area name again overwrites its id. Delivery later finds the name by searching
  // for the id.
  HResult map_client_data_name_to_id(Handle h, const char* area, std::uint32_t id) override {
    return sim_->call_locked(h, "MapClientDataNameToID " + str(area) + " " + std::to_string(id),
                             [&](FakeSimulator::Session& s) {
                               s.client_data_names[str(area)] = id;
                               return 0;
                             });
  }
  // A definition holds a single (offset, size) slice; defining the same id again replaces it.
  HResult add_to_client_data_definition(Handle h, std::uint32_t definition, std::uint32_t offset,
                                        std::uint32_t size) override {
    return sim_->call_locked(h,
                             "AddToClientDataDefinition " + std::to_string(definition) + " " + std::to_string(offset) +
                                 " " + std::to_string(size),
                             [&](FakeSimulator::Session& s) {
                               s.client_defs[definition] = {offset, size};
                               return 0;
                             });
  }
  // Same pattern as object requests: an unknown definition gives a queued EXCEPTION record,
  // otherwise the first snapshot is forced out immediately.
  HResult request_client_data(Handle h, std::uint32_t id, std::uint32_t request, std::uint32_t definition,
                              std::uint32_t period, std::uint32_t flags) override {
    return sim_->call_locked(h,
                             "RequestClientData " + std::to_string(id) + " " + std::to_string(request) + " " +
                                 std::to_string(definition) + " " + std::to_string(period) + " " +
                                 std::to_string(flags),
                             [&](FakeSimulator::Session& s) {
                               if (!s.client_defs.count(definition)) {
                                 sim_->exception_locked(s, EXCEPTION_UNRECOGNIZED_ID);
                                 return 0;
                               }
                               s.client_requests.push_back({id, request, definition, flags, std::nullopt});
                               sim_->deliver_client_data_locked(s, s.client_requests.back(), true);
                               return 0;
                             });
  }
  HResult map_client_event_to_sim_event(Handle h, std::uint32_t event, const char* name) override {
    return sim_->call_locked(h, "MapClientEventToSimEvent " + std::to_string(event) + " " + str(name),
                             [&](FakeSimulator::Session& s) {
                               // Like the simulator, a second mapping of one id is reported, not refused.
                               if (s.event_names.count(event)) sim_->exception_locked(s, EXCEPTION_EVENT_ID_DUPLICATE);
                               // emplace keeps an existing entry, so the first name mapped to an
                               // id is the one transmissions resolve to.
                               s.event_names.emplace(event, str(name));
                               return 0;
                             });
  }
  // Each accepted transmission goes to events_, not calls_, stamped with now(). The aircraft then
  // reacts to it and every session is republished.
  HResult transmit_client_event(Handle h, std::uint32_t object, std::uint32_t event, std::uint32_t data,
                                std::uint32_t group, std::uint32_t flags) override {
    FakeSimulator::CallScope scope(*sim_);
    std::lock_guard lock(sim_->mu_);
    FakeSimulator::Session* s = sim_->session_locked(h);
    if (!s || !s->open) return E_FAIL_HR;
    // A failure set by fail_transmissions returns before anything is recorded, so events() only
    // lists transmissions that succeeded.
    if (sim_->transmit_hr_ != 0) return sim_->transmit_hr_;
    auto it = s->event_names.find(event);
    // An unmapped event id is still recorded, with an empty name, but never reaches the aircraft.
    const std::string name = it == s->event_names.end() ? "" : it->second;
    sim_->events_.push_back({event, name, data, object, group, flags, sim_->now()});
    if (sim_->aircraft_) {
      // A name of the form #N passes N to the aircraft as a numeric event, so "#123" gives
      // on_event(123, data). A bare "#" is excluded by the size check.
      if (name.size() > 1 && name[0] == '#') {
        sim_->aircraft_->on_event(static_cast<std::uint32_t>(std::stoul(name.substr(1))), data);
      } else if (name == "ROTOR_BRAKE") {
        sim_->aircraft_->on_rotor_brake(data);
      }
      // Republishing after every event lets requests pick up any area bytes the aircraft changed.
      // CHANGED-flag requests whose bytes are unchanged queue nothing.
      sim_->publish_locked();
    }
    return 0;
  }

 private:
  FakeSimulator* sim_;
};

// With pretend set, exists() answers true for any path, so the demo runs without a SimConnect
// library on disk.
class FakeLoader final : public sc::Loader {
 public:
  FakeLoader(FakeSimulator* sim, bool pretend) : sim_(sim), pretend_(pretend) {}
  bool available() const override { return true; }
  bool exists(const std::filesystem::path& file) const override { return pretend_ || sc::Loader::exists(file); }
  // Every attempt is logged in loaded_paths_ before fail_loads_ is checked, so failed loads are
  // listed too. Each successful load yields a new FakeLibrary over the same simulator, so all
  // libraries share one set of sessions.
  std::shared_ptr<sc::Library> load(const std::filesystem::path& file) override {
    std::lock_guard lock(sim_->mu_);
    // Going through u8string stores the path as UTF-8 whatever the platform's native path
    // encoding.
    const auto u8 = file.u8string();
    sim_->loaded_paths_.emplace_back(u8.begin(), u8.end());
    if (sim_->fail_loads_) throw std::runtime_error("the library could not be loaded");
    return std::make_shared<FakeLibrary>(sim_);
  }

 private:
  FakeSimulator* sim_;
  bool pretend_;
};

// With an empty now, now() falls back to the steady clock.
FakeSimulator::FakeSimulator(std::function<double()> now) : now_(std::move(now)) {}
FakeSimulator::~FakeSimulator() = default;

// Returns seconds. The steady clock's epoch is unspecified, so only differences between stamps
// mean anything.
double FakeSimulator::now() const {
  if (now_) return now_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each call makes a new loader holding this, so the simulator must outlive it and every library it
// loads.
std::shared_ptr<sc::Loader> FakeSimulator::loader(bool pretend_dll_present) {
  return std::make_shared<FakeLoader>(this, pretend_dll_present);
}

void FakeSimulator::fail_loads(bool fail) {
  std::lock_guard lock(mu_);
  fail_loads_ = fail;
}

// A handle is a session id cast to a pointer, and the reverse cast recovers it: session 1 has
// handle value 1. A null or unknown handle yields nullptr.
FakeSimulator::Session* FakeSimulator::session_locked(Handle h) {
  const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(h));
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

// While the simulator is not running (after quit() or set_running(false)), open fails with a null
// handle. Ids start at 1 and are never reused, so a successful open never returns null. The new
// session copies the current lifetime_ and gets an OPEN record as its first pending record.
HResult FakeSimulator::open_locked(Handle* out) {
  *out = nullptr;
  if (!running_) return E_FAIL_HR;
  const int id = next_session_++;
  Session& s = sessions_[id];
  s.id = id;
  s.lifetime = lifetime_;
  auto r = record(sc::RECV_ID_OPEN, OPEN_RECORD_BYTES);
  put_text(r, 12, "KVX Fake Simulator", 255);
  s.pending.push_back(std::move(r));
  ++opens_;
  *out = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(id));
  return 0;
}

// The session stays in sessions_ but is marked closed, so later calls on its handle fail. Its
// undelivered records are discarded, and a second close fails.
HResult FakeSimulator::close_locked(Handle h) {
  calls_.push_back("Close");
  Session* s = session_locked(h);
  if (!s || !s->open) return E_FAIL_HR;
  s->open = false;
  s->pending.clear();
  ++closes_;
  return 0;
}

// Shared body of the session-scoped calls. The text is logged first, so calls on closed or dropped
// handles still appear in calls(). f then runs under mu_ and must not lock it again.
HResult FakeSimulator::call_locked(Handle h, const std::string& text, const std::function<HResult(Session&)>& f) {
  CallScope scope(*this);
  std::lock_guard lock(mu_);
  calls_.push_back(text);
  Session* s = session_locked(h);
  if (!s || !s->open || s->dropped) return E_FAIL_HR;
  return f(*s);
}

// Records are taken out under mu_, then the hook and the handler run with mu_ released, so either
// may call back in without deadlock. Records queued during the handler wait for the next dispatch.
HResult FakeSimulator::dispatch(Handle h, const sc::RecordHandler& on_record) {
  CallScope scope(*this);
  std::vector<std::vector<std::uint8_t>> records;
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    Session* s = session_locked(h);
    if (!s || !s->open) return E_FAIL_HR;
    // Lifetime counts down once per dispatch. A session opened with lifetime 2 succeeds on
    // dispatches 1 and 2 (2 to 1 to 0) and fails on the third, when 0 marks it dropped. -1 never
    // reaches 0.
    if (s->lifetime == 0) s->dropped = true;
    // A dropped session fails before the swap, so its pending records stay queued and are never
    // handed over.
    if (s->dropped) return E_FAIL_HR;
    if (s->lifetime > 0) --s->lifetime;
    ++dispatches_;
    records.swap(s->pending);
    hook = dispatch_hook_;
    const double t = now();
    // Reads the record id little-endian from bytes 8..11, as put_u32 writes it. Each CLIENT_DATA
    // record handed over in this call is stamped with the same time t, keyed by the request id
    // word at bytes 12..15.
    for (const auto& r : records) {
      const std::uint32_t id = r[8] | r[9] << 8 | r[10] << 16 | static_cast<std::uint32_t>(r[11]) << 24;
      if (id == sc::RECV_ID_CLIENT_DATA && r.size() >= 16) {
        last_delivery_[r[12] | r[13] << 8 | r[14] << 16 | static_cast<std::uint32_t>(r[15]) << 24] = t;
      }
    }
  }
  // The hook runs before any record reaches on_record.
  if (hook) hook();
  for (const auto& r : records) on_record(r.data(), static_cast<std::uint32_t>(r.size()));
  return 0;
}

void FakeSimulator::set_dispatch_hook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  dispatch_hook_ = std::move(hook);
}

// The exception is queued for the next dispatch; the failing call itself still returns success.
void FakeSimulator::exception_locked(Session& s, std::uint32_t code) {
  auto r = record(sc::RECV_ID_EXCEPTION, EXCEPTION_BYTES);
  put_u32(r, sc::OFF_EXCEPTION, code);
  s.pending.push_back(std::move(r));
}

// Encodes a definition's current values in definition order. A STRING256 field is 256 zero-padded
// bytes, and only TITLE has text, cut at 256. Any other type is a 4-byte little-endian value: the
// camera state for CAMERA STATE, otherwise 0. So [TITLE string, CAMERA STATE int] gives 260 bytes.
// An unknown definition yields empty data.
std::vector<std::uint8_t> FakeSimulator::object_data_locked(const Session& s, std::uint32_t definition) const {
  std::vector<std::uint8_t> data;
  auto it = s.data_defs.find(definition);
  if (it == s.data_defs.end()) return data;
  for (const auto& [datum, type] : it->second) {
    if (type == sc::DATATYPE_STRING256) {
      std::vector<std::uint8_t> field(256, 0);
      const std::string& text = datum == "TITLE" ? title_ : std::string();
      std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), 256));
      data.insert(data.end(), field.begin(), field.end());
    } else {
      const auto v = static_cast<std::uint32_t>(datum == "CAMERA STATE" ? camera_state_ : 0);
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  return data;
}

// Without force, a CHANGED-flag request is skipped when the bytes equal last_sent. Requests
// without the flag are resent on every publish. last_sent starts empty, so the first delivery
// always goes out.
void FakeSimulator::deliver_object_data_locked(Session& s, SimObjectRequest& r, bool force) {
  auto data = object_data_locked(s, r.definition_id);
  if (!force && (r.flags & sc::DATA_REQUEST_FLAG_CHANGED) && r.last_sent == data) return;
  r.last_sent = data;
  s.pending.push_back(data_record(sc::RECV_ID_SIMOBJECT_DATA, r.request_id, r.definition_id, data));
}

// Nothing is sent while no aircraft is loaded. The area name comes from searching for the
// request's client data id; if several names share that id, the last in map order wins. When none
// does, the empty name matches no area.
void FakeSimulator::deliver_client_data_locked(Session& s, ClientDataRequest& r, bool force) {
  if (!aircraft_) return;
  std::string area_name;
  for (const auto& [name, id] : s.client_data_names)
    if (id == r.client_data_id) area_name = name;
  for (const auto& [name, bytes] : aircraft_->areas()) {
    if (name != area_name) continue;
    // at() needs the definition to exist, which request_client_data checked before storing the
    // request.
    const auto [offset, size] = s.client_defs.at(r.definition_id);
    std::vector<std::uint8_t> data(size, 0);
    // Bytes past the end of the area stay zero. A slice at offset 100, size 8, over a 104-byte
    // area copies 4 bytes and pads 4.
    for (std::uint32_t i = 0; i < size && offset + i < bytes.size(); ++i) data[i] = bytes[offset + i];
    if (!force && (r.flags & sc::CLIENT_DATA_REQUEST_FLAG_CHANGED) && r.last_sent == data) return;
    r.last_sent = data;
    s.pending.push_back(data_record(sc::RECV_ID_CLIENT_DATA, r.request_id, r.definition_id, data));
  }
}

// Closed and dropped sessions are skipped. Within each session, client-data deliveries are queued
// before object-data ones.
void FakeSimulator::publish_locked() {
  for (auto& [id, s] : sessions_) {
    if (!s.open || s.dropped) continue;
    for (auto& r : s.client_requests) deliver_client_data_locked(s, r, false);
    for (auto& r : s.object_requests) deliver_object_data_locked(s, r, false);
  }
}

// Each live session gets one EVENT_FILENAME record holding the current path for every
// AircraftLoaded event id it subscribed. Sessions without a subscription get nothing.
void FakeSimulator::push_path_event_locked() {
  for (auto& [id, s] : sessions_) {
    if (!s.open || s.dropped) continue;
    for (std::uint32_t event : s.aircraft_loaded_events) {
      auto r = record(sc::RECV_ID_EVENT_FILENAME, EVENT_FILENAME_BYTES);
      put_u32(r, sc::OFF_EVENT_GROUP_ID, sc::UNUSED);
      put_u32(r, sc::OFF_EVENT_ID, event);
      put_text(r, sc::OFF_FILENAME, path_, 259);
      s.pending.push_back(std::move(r));
    }
  }
}

void FakeSimulator::set_running(bool running) {
  std::lock_guard lock(mu_);
  running_ = running;
}

// The aircraft is replaced by a new model, and title and path follow it. Subscribers then get the
// path event before every request is republished.
void FakeSimulator::load_aircraft(PmdgType type) {
  std::lock_guard lock(mu_);
  aircraft_ = std::make_unique<FakePmdgAircraft>(type);
  title_ = aircraft_->title();
  path_ = aircraft_->path();
  push_path_event_locked();
  publish_locked();
}

// Republishing lets TITLE object-data requests see the new title. No path event is sent.
void FakeSimulator::set_title(const std::string& title) {
  std::lock_guard lock(mu_);
  title_ = title;
  publish_locked();
}

// Sends the path event but does not republish, since no object or client data reads the path.
void FakeSimulator::set_path(const std::string& path) {
  std::lock_guard lock(mu_);
  path_ = path;
  push_path_event_locked();
}

void FakeSimulator::set_camera_state(int value) {
  std::lock_guard lock(mu_);
  camera_state_ = value;
  publish_locked();
}

// Opens fail from now on. Existing sessions stay open and receive a header-only QUIT record on
// their next dispatch.
void FakeSimulator::quit() {
  std::lock_guard lock(mu_);
  running_ = false;
  for (auto& [id, s] : sessions_)
    if (s.open && !s.dropped) s.pending.push_back(record(sc::RECV_ID_QUIT, sc::HEADER_BYTES));
}

// Every session, open or closed, is marked dropped, so its next dispatch and its call_locked calls
// fail. Sessions opened afterwards are not dropped.
void FakeSimulator::drop_connections() {
  std::lock_guard lock(mu_);
  for (auto& [id, s] : sessions_) s.dropped = true;
}

// Only sessions opened afterwards take this lifetime; existing ones keep theirs.
void FakeSimulator::set_connection_lifetime(int dispatches) {
  std::lock_guard lock(mu_);
  lifetime_ = dispatches;
}

// While hr is non-zero, transmit_client_event returns it unchanged and records nothing.
void FakeSimulator::fail_transmissions(HResult hr) {
  std::lock_guard lock(mu_);
  transmit_hr_ = hr;
}

// The bytes are queued exactly as given on each open, undropped session.
void FakeSimulator::push_raw_record(const std::vector<std::uint8_t>& rec) {
  std::lock_guard lock(mu_);
  for (auto& [id, s] : sessions_)
    if (s.open && !s.dropped) s.pending.push_back(rec);
}

void FakeSimulator::publish() {
  std::lock_guard lock(mu_);
  publish_locked();
}

// f runs under mu_, so it must not call back into this simulator. Nothing runs when no aircraft is
// loaded.
void FakeSimulator::with_aircraft(const std::function<void(FakePmdgAircraft&)>& f) {
  std::lock_guard lock(mu_);
  if (!aircraft_) return;
  f(*aircraft_);
  publish_locked();
}

// Getters return copies taken under mu_, so callers can read them while other threads keep calling
// in.
std::vector<TransmittedEvent> FakeSimulator::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void FakeSimulator::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
}

std::vector<std::string> FakeSimulator::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// Clicks come from the current aircraft model, so load_aircraft replaces those of the previous
// one.
std::vector<std::pair<std::string, std::string>> FakeSimulator::clicks() const {
  std::lock_guard lock(mu_);
  return aircraft_ ? aircraft_->clicks() : std::vector<std::pair<std::string, std::string>>{};
}

std::vector<std::string> FakeSimulator::loaded_paths() const {
  std::lock_guard lock(mu_);
  return loaded_paths_;
}

int FakeSimulator::open_count() const {
  std::lock_guard lock(mu_);
  return opens_;
}

int FakeSimulator::close_count() const {
  std::lock_guard lock(mu_);
  return closes_;
}

int FakeSimulator::dispatch_count() const {
  std::lock_guard lock(mu_);
  return dispatches_;
}

// Absent until a dispatch has handed over a CLIENT_DATA record for that request id; each later
// such dispatch overwrites the time.
std::optional<double> FakeSimulator::last_delivery(std::uint32_t request_id) const {
  std::lock_guard lock(mu_);
  auto it = last_delivery_.find(request_id);
  if (it == last_delivery_.end()) return std::nullopt;
  return it->second;
}

}  // namespace fakesim
