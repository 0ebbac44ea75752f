/*
 * Runs the simulator side of the server on two threads. The loop thread first runs
 * connect_simconnect, which loads the SimConnect DLL, opens the handle, subscribes to aircraft,
 * camera and CDU data, pre-maps every key event and starts a key consumer. It then runs
 * serve_connection, which polls dispatch until the connection fails or a stop is asked. Afterwards
 * it backs off, retries or posts an auto-exit. SimLink is also the SimEffects of its dispatch and
 * forwards each effect to the server loop or the shell. stop() wakes every wait and joins both
 * threads; quit() only closes the handle.
 */
#include "sim/sim_link.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"
#include "app/shell_port.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/pmdg_ids.hpp"
#include "sim/pmdg_key_tables.hpp"

namespace kvx {

namespace fs = std::filesystem;
namespace sc = simconnect;

namespace {

std::string path_text(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::mutex g_override_mu;  // guards g_override
std::shared_ptr<sc::Loader> g_override;

}  // namespace

void set_simconnect_loader_override(std::shared_ptr<sc::Loader> loader) {
  std::lock_guard lock(g_override_mu);
  g_override = std::move(loader);
}

std::shared_ptr<sc::Loader> simconnect_loader() {
  {
    std::lock_guard lock(g_override_mu);
    if (g_override) return g_override;
  }
  return sc::make_platform_loader();
}

SimLink::SimLink(AppContext& ctx, Broadcasts& broadcasts, std::shared_ptr<sc::Loader> loader)
    : ctx_(ctx),
      broadcasts_(broadcasts),
      loader_(loader ? std::move(loader) : simconnect_loader()),
      dispatch_(ctx.state, ctx.clock, *this),
      keys_(ctx.state, ctx.clock, conn_) {}

SimLink::~SimLink() {
  stop();
}

void SimLink::stop() {
  // Once only: after an explicit stop the shared record may already be gone.
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard lock(pause_mu_);
    // stop_ is set under pause_mu_, so a pause about to wait on pause_cv_ sees it instead of
    // sleeping its full time.
    stop_ = true;
  }
  pause_cv_.notify_all();
  // Clearing sc_running ends serve_connection's loop and makes the consumer's keep_running false.
  ctx_.state.sc_running = false;
  keys_.queue().wake();
  if (loop_thread_.joinable()) loop_thread_.join();
  // The queue is woken again after the loop thread ends, because that thread may have started a
  // new consumer after the first wake.
  keys_.queue().wake();
  if (consumer_thread_.joinable()) consumer_thread_.join();
  // The handle is closed last, when neither thread can make a call on it any more.
  conn_.close();
}

void SimLink::start() {
  if (loop_thread_.joinable()) return;
  loop_thread_ = std::thread([this] { run_simconnect_loop(); });
}

void SimLink::quit() {
  // quitting_ stops the loop from reconnecting and makes serve_connection leave the close to this
  // method.
  quitting_ = true;
  ctx_.state.sc_running = false;
  keys_.queue().wake();
  // Waits for a dispatch in progress: the connection serialises its calls.
  if (conn_.close()) log_info("SimConnect closed");
}

void SimLink::check_identify_matches_msfs(const std::string& aircraft_type) {
  dispatch_.detection().check_identify_matches_msfs(aircraft_type);
}

void SimLink::send_key_to_pmdg(const OptKey& key, const std::string& side) {
  keys_.send_key_to_pmdg(key, side);
}

void SimLink::pause(double seconds) {
  // Only the real clock is waited on through pause_cv_, so stop() cuts the pause short; an
  // injected clock's sleep_for handles all other pauses.
  if (&ctx_.clock == &steady_clock()) {
    std::unique_lock lock(pause_mu_);
    pause_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_.load(); });
  } else {
    ctx_.clock.sleep_for(seconds);
  }
}

std::int32_t SimLink::logged_call(const std::string& label,
                                  const std::function<std::int32_t(sc::Library&, sc::Handle)>& f) {
  // call throws NotConnected without a handle, which aborts connect_simconnect; a nonzero result
  // is only logged.
  const std::int32_t hr = conn_.call(f);
  log_info(fmt::format("{}: hr={}", label, hr));
  return hr;
}

bool SimLink::connect_simconnect() {
  if (!loader_->available()) {
    log_debug("SimConnect not available (Windows only)");
    return false;
  }
  try {
    const std::string version = ctx_.settings.get_or("MSFS", "version", "MSFS2020");
    // Any version other than MSFS2020 picks the SDK2024 folder, e.g. MSFS2024 gives
    // app_dir/SDK2024/SimConnect.dll.
    fs::path dll = ctx_.app_dir / (version == "MSFS2020" ? "SDK2020" : "SDK2024") / "SimConnect.dll";
    if (!loader_->exists(dll)) {
      // The SDK path is tried only when the versioned DLL is missing; the error message names the
      // versioned path.
      const fs::path fallback(SDK_DEFAULT_DLL);
      if (!loader_->exists(fallback)) {
        log_error(fmt::format("SimConnect.dll not found for {}. Expected: {}", version, path_text(dll)));
        return false;
      }
      dll = fallback;
      log_info(fmt::format("Versioned DLL not found, falling back to SDK path: {}", path_text(dll)));
    }
    log_info(fmt::format("Loading SimConnect DLL ({}): {}", version, path_text(dll)));
    conn_.set_library(loader_->load(dll));
    log_info("SimConnect DLL loaded!");

    const sc::HResult opened = conn_.open(SIMCONNECT_CLIENT_NAME);
    // Any nonzero result, including -1 for a success without a handle, counts as a failed attempt,
    // and the loop retries.
    if (opened != 0) {
      log_debug(fmt::format("SimConnect_Open failed: {}", opened));
      return false;
    }
    log_info("SimConnect opened successfully!");

    using pmdg::AIRCRAFT_EVENT_ID, pmdg::AIRCRAFT_PATH_REQUEST_ID;
    // These results are logged but not checked, so a refused subscription does not end the
    // connection.
    logged_call("SubscribeToSystemEvent (AircraftLoaded)", [](sc::Library& l, sc::Handle h) {
      return l.subscribe_to_system_event(h, AIRCRAFT_EVENT_ID, "AircraftLoaded");
    });
    logged_call("RequestSystemState (AircraftLoaded)", [](sc::Library& l, sc::Handle h) {
      return l.request_system_state(h, AIRCRAFT_PATH_REQUEST_ID, "AircraftLoaded");
    });
    logged_call("AddToDataDefinition (TITLE)", [](sc::Library& l, sc::Handle h) {
      return l.add_to_data_definition(h, pmdg::TITLE_DEFINITION_ID, "TITLE", "", sc::DATATYPE_STRING256);
    });
    logged_call("RequestDataOnSimObject (TITLE)", [](sc::Library& l, sc::Handle h) {
      return l.request_data_on_sim_object(h, pmdg::TITLE_REQUEST_ID, pmdg::TITLE_DEFINITION_ID, sc::OBJECT_ID_USER,
                                          sc::PERIOD_SECOND, sc::DATA_REQUEST_FLAG_CHANGED);
    });
    logged_call("AddToDataDefinition (CAMERA STATE)", [](sc::Library& l, sc::Handle h) {
      return l.add_to_data_definition(h, pmdg::CAMERA_STATE_DEFINITION_ID, "CAMERA STATE", "Number",
                                      sc::DATATYPE_INT32);
    });
    logged_call("RequestDataOnSimObject (CAMERA STATE)", [](sc::Library& l, sc::Handle h) {
      return l.request_data_on_sim_object(h, pmdg::CAMERA_STATE_REQUEST_ID, pmdg::CAMERA_STATE_DEFINITION_ID,
                                          sc::OBJECT_ID_USER, sc::PERIOD_SECOND, sc::DATA_REQUEST_FLAG_CHANGED);
    });

    // Aircraft and broadcast state start empty for each connection; the first screen payload sets
    // pmdg_broadcast_ok again.
    ctx_.state.current_aircraft.set(std::nullopt);
    ctx_.state.pmdg_broadcast_ok = false;

    // Each area is mapped by name, defined as one block of a.size bytes at offset 0, and requested
    // whenever the aircraft changes it.
    for (const pmdg::Area& a : pmdg::AREAS) {
      logged_call(fmt::format("{} MapClientDataNameToID ({})", a.prefix, a.tag), [&a](sc::Library& l, sc::Handle h) {
        return l.map_client_data_name_to_id(h, a.name, a.client_data_id);
      });
      // Only LED areas have their size in the log.
      const std::string size_note = std::string_view(a.tag) == "LED" ? fmt::format(", size={} bytes", a.size) : "";
      const sc::HResult hr = conn_.call([&a](sc::Library& l, sc::Handle h) {
        return l.add_to_client_data_definition(h, a.definition_id, 0, a.size);
      });
      log_info(fmt::format("{} AddToClientDataDefinition ({}): hr={}{}", a.prefix, a.tag, hr, size_note));
      logged_call(fmt::format("{} RequestClientData ({})", a.prefix, a.tag), [&a](sc::Library& l, sc::Handle h) {
        return l.request_client_data(h, a.client_data_id, a.request_id, a.definition_id, sc::CLIENT_DATA_PERIOD_ON_SET,
                                     sc::CLIENT_DATA_REQUEST_FLAG_CHANGED);
      });
    }

    log_info("Pre-mapping key events for 777 and 737...");
    // Each entry is mapped to the sim event #number under the id that client_event_of gives, the
    // same id send_key_to_pmdg_actual transmits; e.g. the 777 LSK1L becomes #69960. The results
    // are ignored.
    auto premap = [this](const pmdg::KeyTable& table) {
      for (const auto& k : table) {
        const std::string name = fmt::format("#{}", k.number);
        conn_.call([&](sc::Library& l, sc::Handle h) {
          return l.map_client_event_to_sim_event(h, pmdg::client_event_of(k.number), name.c_str());
        });
      }
      return table.size();
    };
    log_info(fmt::format("Pre-mapped {} key events for 777", premap(pmdg::evt_777_cdu_l())));
    log_info(fmt::format("Pre-mapped {} key events for 737", premap(pmdg::evt_737_cdu_l())));
    // The first officer tables are mapped as well. The 737's DEP ARR and DEP share 70185, and
    // their shifted copies share 70257, so those events are mapped twice.
    const std::size_t fo = premap(pmdg::evt_777_cdu_r()) + premap(pmdg::evt_737_cdu_r());
    log_info(fmt::format("Pre-mapped {} FO key events for 777 + 737", fo));
    // Both local CLR ids go to ROTOR_BRAKE; the side's press and release codes travel as the data
    // value.
    for (std::uint32_t id : {pmdg::CLR_PRESS_LOCAL_ID, pmdg::CLR_RELEASE_LOCAL_ID}) {
      conn_.call([id](sc::Library& l, sc::Handle h) { return l.map_client_event_to_sim_event(h, id, "ROTOR_BRAKE"); });
    }
    log_info("Pre-mapped CLR press+release (K:ROTOR_BRAKE)");

    // sc_running is set before the consumer starts, because its keep_running requires it.
    ctx_.state.sc_running = true;
    start_key_consumer();
    log_info("PMDG 777 + 737 CDU subscriptions active \u2014 aircraft will be auto-detected!");
    return true;
  } catch (const std::exception& e) {
    log_error(fmt::format("SimConnect connection error: {}", e.what()));
    return false;
  }
}

void SimLink::start_key_consumer() {
  // A consumer of an earlier connection may still wait for its next key; the new
  // generation makes it stop, so keys never go out through two consumers.
  const std::uint64_t gen = ++generation_;
  if (consumer_thread_.joinable()) {
    keys_.queue().wake();
    // The old thread is joined before reassigning, because assigning to a joinable std::thread
    // calls std::terminate.
    consumer_thread_.join();
  }
  consumer_thread_ = std::thread([this, gen] {
    // The consumer stops when the connection ends, when a newer consumer is started or when stop()
    // runs.
    keys_.key_consumer(
        [this, gen] { return ctx_.state.sc_running.load() && generation_.load() == gen && !stop_.load(); });
  });
}

void SimLink::serve_connection() {
  SimConnectState& st = ctx_.state;
  log_info("MSFS Connected!");
  const double connect_time = ctx_.clock.now();
  // A loss recorded before this connection is cleared only after STABLE_CONNECT_S of service, so a
  // brief reconnect keeps the auto-exit timer running.
  const bool lost_at_connect = st.msfs_lost_at.get().has_value();
  bool lost_cleared = false;
  msfs_status(true);
  double last_aircraft_request = connect_time;
  // Each record goes straight to dispatch_proc, which never throws back into the library.
  const sc::RecordHandler on_record = [this](const std::uint8_t* r, std::uint32_t n) { dispatch_.dispatch_proc(r, n); };

  while (st.sc_running && !stopping()) {
    try {
      // nullopt means no handle is open; that pass then only pauses.
      if (const auto hr = conn_.dispatch(on_record)) {
        if (*hr != 0) {
          log_info(fmt::format("SimConnect disconnected (hr=0x{:08X})", static_cast<std::uint32_t>(*hr)));
          st.sc_running = false;
          break;
        }
        const double now = ctx_.clock.now();
        if (lost_at_connect && !lost_cleared && now - connect_time >= STABLE_CONNECT_S) {
          st.msfs_lost_at.set(std::nullopt);
          lost_cleared = true;
        }
        // Every AIRCRAFT_POLL_INTERVAL seconds, AircraftLoaded is requested again; a failed
        // request is only logged.
        if (now - last_aircraft_request >= AIRCRAFT_POLL_INTERVAL) {
          last_aircraft_request = now;
          try {
            conn_.call([](sc::Library& l, sc::Handle h) {
              return l.request_system_state(h, pmdg::AIRCRAFT_PATH_REQUEST_ID, "AircraftLoaded");
            });
          } catch (const std::exception& e) {
            log_debug(fmt::format("AircraftLoaded periodic poll failed: {}", e.what()));
          }
        }
      }
      pause(POLL_PAUSE_S);
    } catch (const std::exception& e) {
      log_info(fmt::format("Dispatch error (connection lost): {}", e.what()));
      st.sc_running = false;
      break;
    }
  }

  keys_.queue().wake();
  // The ended connection's handle is released before the next open (at quit,
  // quit() closes it and says so).
  if (!quitting_) conn_.close();
  // An existing loss time is kept, so the auto-exit delay counts from the first loss across failed
  // reconnects.
  if (!st.msfs_lost_at.get()) st.msfs_lost_at.set(ctx_.clock.now());
  msfs_status(false);
  const double held = ctx_.clock.now() - connect_time;
  // A connection held for less than PHANTOM_LIMIT_S is treated as a phantom and is followed by
  // RETRY_WAIT_S of waiting.
  if (held < PHANTOM_LIMIT_S) {
    log_info(fmt::format("MSFS Disconnected - phantom connect ({:.2f}s), backing off 5s", held));
    pause(RETRY_WAIT_S);
  } else {
    log_info("MSFS Disconnected - retrying...");
  }
}

void SimLink::run_simconnect_loop() {
  log_info("Waiting for MSFS to start...");
  const bool real_clock = &ctx_.clock == &steady_clock();
  // After quit no new connection is opened: the process is about to end.
  while (!stopping() && !quitting_) {
    try {
      if (connect_simconnect()) {
        serve_connection();
      } else {
        pause(RETRY_WAIT_S);
      }
      if (stopping() || quitting_) break;
      // msfs_lost_at is set only when a served connection ends, so failed connects before any
      // served connection never lead to auto-exit.
      if (const auto lost_at = ctx_.state.msfs_lost_at.get()) {
        const auto auto_exit = ctx_.settings.get_bool("Server", "auto_exit_on_msfs_close");
        if (!auto_exit) {
          // A missing or non-boolean setting throws; the catch below logs it and waits
          // RETRY_WAIT_S, so the check repeats every cycle.
          throw std::runtime_error(
              fmt::format("Not a boolean: {}", ctx_.settings.get("Server", "auto_exit_on_msfs_close").value_or("")));
        }
        const double elapsed = ctx_.clock.now() - *lost_at;
        if (*auto_exit && elapsed >= AUTO_EXIT_DELAY_S) {
          log_info(
              fmt::format("Auto-exit: MSFS still down after {:.1f}s \u2014 closing server "
                          "(auto_exit_on_msfs_close=true).",
                          elapsed));
          // The quit is posted to the shell, and this loop thread then returns.
          auto request_quit = ctx_.request_quit;
          ctx_.shell.post([request_quit] {
            if (request_quit) request_quit();
          });
          return;
        }
        // The loop waits LOST_PAUSE_S more before the next attempt while MSFS stays down.
        pause(LOST_PAUSE_S);
      }
    } catch (const std::exception& e) {
      log_error(fmt::format("SimConnect loop error: {}", e.what()));
      pause(RETRY_WAIT_S);
    }
    if (!real_clock) {
      // An injected clock returns from its pauses at once; this bounds the
      // cycles per real second so a test's idle link does not spin a core.
      std::unique_lock lock(pause_mu_);
      pause_cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_.load(); });
    }
  }
}

void SimLink::screen_changed(const std::string& side) {
  // Only the pointer and copies of the strings go into the task, because it runs later on the
  // server loop.
  Broadcasts* b = &broadcasts_;
  // post_to_loop may throw when the loop is closed; the throw reaches the dispatch code that
  // called this method, which logs it.
  ctx_.state.post_to_loop([b, side] { b->send_screen_to_clients(side); });
}

void SimLink::led_changed(const std::string& name, bool on, const std::string& side) {
  Broadcasts* b = &broadcasts_;
  ctx_.state.post_to_loop([b, name, on, side] { b->send_led_to_clients_named(name, on, side); });
}

void SimLink::msfs_status(bool connected) {
  ShellPort* shell = &ctx_.shell;
  const Settings* settings = &ctx_.settings;
  // update_msfs_status runs on the shell's thread with the shell and settings held in this link's
  // context.
  shell->post([shell, settings, connected] { update_msfs_status(*shell, *settings, connected); });
}

}  // namespace kvx
