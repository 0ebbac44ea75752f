#pragma once

// The iFly 737 MAX channel: the polling thread that mirrors the captain's CDU
// screen and lights from the plug-in's shared block, and the key entry point.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ifly/ifly_ports.hpp"
#include "ifly/ifly_sdk.hpp"
#include "server/broadcasts.hpp"
#include "server/channels.hpp"

namespace kvx {

class Clock;
struct SimConnectState;

// Polling timings, seconds.
inline constexpr double REOPEN_BACKOFF = 5.0;
inline constexpr double IFLY_IDLE_WAIT = 0.5;         // block missing, or aircraft not running
inline constexpr double IFLY_READ_FAILED_WAIT = 5.0;  // after a failed read
inline constexpr double IFLY_PASS_WAIT = 0.055;       // after every full pass
inline constexpr const char* IFLY_THREAD_NAME = "iflyPoll";

// The raw captain screen last seen, for change detection.
struct IflyScreenSnapshot {
  IflyCduBytes chars{};
  std::optional<IflyCduBytes> smalls;
  std::optional<IflyCduBytes> cols;
  bool operator==(const IflyScreenSnapshot&) const = default;
};

// What one polling thread keeps from pass to pass: its own reader and the time
// of its last open attempt (none yet: the first attempt is made at once).
struct IflyPollSession {
  explicit IflyPollSession(IflyBlockPort& port) : shm(port) {}
  IflyShm shm;
  std::optional<double> last_open_attempt;
};

class IflyLink final : public IflyChannel {
 public:
  // Throws std::runtime_error when the key record has the wrong size.
  IflyLink(SimConnectState& state, Broadcasts& broadcasts, IflyPorts ports, Clock& clock);
  // Stops the polling thread and joins it. The product never gets here (the
  // process ends without joining); tests do.
  ~IflyLink() override;
  IflyLink(const IflyLink&) = delete;
  IflyLink& operator=(const IflyLink&) = delete;

  // Server loop: starts the polling thread unless it runs.
  void ensure_ifly_loop_started() override;
  // Key worker thread: sends one tablet key to the plug-in; blocks.
  void send_key_to_ifly(const OptKey& key) override;

  // One polling pass; returns how long to wait before the next. Runs on the
  // polling thread (tests and benchmarks call it directly, with no thread running).
  double poll_once(IflyPollSession& session);

  IflyKeySender& key_sender() { return sender_; }

 private:
  void _run_ifly_loop(const std::atomic<bool>& cancelled);
  void wait_while_running(double seconds, const std::atomic<bool>& cancelled);
  double read_failed(IflyPollSession& session);
  void publish_screen(const IflyCduRead& read);
  void publish_lights(const IflyLeds& leds);
  void post(std::function<void()> task);

  SimConnectState& state_;
  Broadcasts& broadcasts_;
  IflyPorts ports_;
  Clock& clock_;
  IflyKeySender sender_;

  // Used by the polling thread alone; a new thread starts only after the old one
  // was joined, so the snapshot survives restarts without being shared.
  std::optional<IflyScreenSnapshot> last_ifly_screen_;

  // Thread contract: thread_ and cancel_ are touched by the server loop
  // (ensure_ifly_loop_started) and the destructor, under thread_mu_.
  std::mutex thread_mu_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace kvx
