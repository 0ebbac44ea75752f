#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_context.hpp"
#include "server/broadcasts.hpp"
#include "server/channels.hpp"
#include "sim/pmdg_keys.hpp"
#include "sim/receive_dispatch.hpp"
#include "sim/sim_connection.hpp"
#include "sim/sim_effects.hpp"
#include "sim/simconnect_port.hpp"

namespace kvx {

// Timing of the connection loop, in seconds.
inline constexpr double POLL_PAUSE_S = 0.01;
inline constexpr double AIRCRAFT_POLL_INTERVAL = 5.0;
inline constexpr double STABLE_CONNECT_S = 3.0;
inline constexpr double PHANTOM_LIMIT_S = 1.0;
inline constexpr double RETRY_WAIT_S = 5.0;
inline constexpr double LOST_PAUSE_S = 1.0;
inline constexpr double AUTO_EXIT_DELAY_S = 10.0;

inline constexpr const char* SIMCONNECT_CLIENT_NAME = "Korvanthelix";
inline constexpr const char* SDK_DEFAULT_DLL = "C:\\MSFS SDK\\SimConnect SDK\\lib\\SimConnect.dll";

// The simulator link: the SimConnect thread with its connection loop, the
// receive dispatch, and the PMDG key queue and consumer.
//
// Threads: start() runs the loop on the SimConnect thread, which starts one key
// consumer per connection; send_key_to_pmdg runs on key workers and the GUI
// thread; quit() on the thread that quits; check_identify_matches_msfs on the
// server loop. Calls on the connection are serialised by SimConnection.
class SimLink final : public SimChannel, private SimEffects {
 public:
  SimLink(AppContext& ctx, Broadcasts& broadcasts, std::shared_ptr<simconnect::Loader> loader);
  ~SimLink() override;
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  void start() override;
  // Ends the SimConnect thread and the key consumer and closes the connection;
  // keys handed in later are only queued. The destructor does this too (only
  // if stop() has not run: after it the context need not exist any more).
  void stop();
  void quit() override;
  void check_identify_matches_msfs(const std::string& aircraft_type) override;
  void send_key_to_pmdg(const OptKey& key, const std::string& side) override;

  // One connection attempt with the whole subscription sequence.
  bool connect_simconnect();
  // The SimConnect thread's body; returns only for the automatic exit (or when
  // this object is being destroyed).
  void run_simconnect_loop();

  SimConnection& connection() { return conn_; }
  ReceiveDispatch& dispatch() { return dispatch_; }
  PmdgKeys& keys() { return keys_; }

 private:
  void serve_connection();
  void start_key_consumer();
  void pause(double seconds);
  bool stopping() const { return stop_.load(); }
  std::int32_t logged_call(const std::string& label,
                           const std::function<std::int32_t(simconnect::Library&, simconnect::Handle)>& f);

  void screen_changed(const std::string& side) override;
  void led_changed(const std::string& name, bool on, const std::string& side) override;
  void msfs_status(bool connected) override;

  AppContext& ctx_;
  Broadcasts& broadcasts_;
  std::shared_ptr<simconnect::Loader> loader_;
  SimConnection conn_;
  ReceiveDispatch dispatch_;
  PmdgKeys keys_;

  std::thread loop_thread_;
  // Only the SimConnect thread starts and joins consumers; the destructor joins
  // the last one after the SimConnect thread has ended.
  std::thread consumer_thread_;
  std::atomic<std::uint64_t> generation_{0};  // the connection a consumer serves

  // stop_ ends the loop at destruction; pause_mu_/pause_cv_ let it cut a real-time pause short.
  std::atomic<bool> stop_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> stopped_{false};  // stop() has run  // quit() ran: it closes the connection itself
  std::mutex pause_mu_;
  std::condition_variable pause_cv_;
};

// Replaces the platform's SimConnect loader for links made afterwards (the Linux
// demo with the fake simulator); null restores the platform's.
void set_simconnect_loader_override(std::shared_ptr<simconnect::Loader> loader);
// The override if set, else the platform's loader.
std::shared_ptr<simconnect::Loader> simconnect_loader();

}  // namespace kvx
