/*
 * Mirrors the captain CDU screen and lights from the plug-in's shared block into shared state, and
 * forwards tablet keys to the plug-in window. ensure_ifly_loop_started starts _run_ifly_loop,
 * which repeats poll_once and then waits for the time it returned. Each wait is sliced so that
 * clearing ifly_thread_running or setting the thread's own cancel flag ends it promptly. Each
 * thread gets a fresh cancel flag through a shared_ptr, so cancelling an old thread never stops a
 * new one. Screen and light broadcasts are posted to the server loop only when something changed.
 */
#include "ifly/ifly_link.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/quoted.hpp"
#include "app/sim_connect_state.hpp"
#include "ifly/ifly_screen.hpp"

namespace kvx {

namespace {
// Longest single sleep of the polling thread, so a stop request is noticed
// promptly even inside the 5 s waits.
constexpr double WAIT_SLICE = 0.1;
}  // namespace

IflyLink::IflyLink(SimConnectState& state, Broadcasts& broadcasts, IflyPorts ports, Clock& clock)
    : state_(state), broadcasts_(broadcasts), ports_(std::move(ports)), clock_(clock), sender_(*ports_.window, clock) {}

IflyLink::~IflyLink() {
  // Holding thread_mu_ keeps the stop-and-join from overlapping a concurrent
  // ensure_ifly_loop_started.
  std::lock_guard lock(thread_mu_);
  state_.ifly_thread_running = false;
  if (cancel_) cancel_->store(true);
  if (thread_.joinable()) thread_.join();
}

void IflyLink::ensure_ifly_loop_started() {
  // Checked before taking the lock: while a thread runs, this is a no-op.
  if (state_.ifly_thread_running) return;
  std::lock_guard lock(thread_mu_);
  // A thread that was told to stop (quit) may still be finishing its wait: end it
  // for good first, so that it cannot resume beside the new one.
  if (thread_.joinable()) {
    // A joinable thread_ was always created together with a cancel_ flag, so cancel_ is non-null
    // here.
    cancel_->store(true);
    thread_.join();
  }
  state_.ifly_thread_running = true;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  log_info("iFly polling thread started");
  try {
    // The lambda holds its own copy of the shared_ptr, so the flag outlives cancel_ being replaced
    // by a later start.
    thread_ = std::thread([this, cancelled = cancel_] { _run_ifly_loop(*cancelled); });
  } catch (const std::exception& e) {
    // If creating the thread throws, the running flag is reset so that a later call tries again.
    state_.ifly_thread_running = false;
    log_error(fmt::format("iFly polling thread crashed: {}", e.what()));
  }
}

void IflyLink::_run_ifly_loop(const std::atomic<bool>& cancelled) {
  set_current_thread_name(IFLY_THREAD_NAME);
  // The reader and its open backoff are per thread, so a restarted thread makes its first open
  // attempt at once.
  IflyPollSession session(*ports_.block);
  try {
    while (state_.ifly_thread_running && !cancelled) {
      wait_while_running(poll_once(session), cancelled);
    }
  } catch (const std::exception& e) {
    log_error(fmt::format("iFly polling thread crashed: {}", e.what()));
  } catch (...) {
    log_error("iFly polling thread crashed: unknown error");
  }
  // These steps run after a normal stop and after a caught exception alike, leaving the view
  // closed and the SDK marked inactive.
  session.shm.close();
  state_.ifly_sdk_active = false;
  state_.ifly_thread_running = false;
  log_info("iFly polling thread stopped");
}

void IflyLink::wait_while_running(double seconds, const std::atomic<bool>& cancelled) {
  // For example, 0.055 s is one sleep, while 5.0 s is up to 50 slices of 0.1 s. The stop flags are
  // checked between slices.
  const double end = clock_.now() + seconds;
  for (;;) {
    const double left = end - clock_.now();
    if (left <= 0 || !state_.ifly_thread_running || cancelled) return;
    clock_.sleep_for(std::min(left, WAIT_SLICE));
  }
}

double IflyLink::poll_once(IflyPollSession& s) {
  if (!s.shm.is_open()) {
    const double now = clock_.now();
    // Opens are retried at most once per REOPEN_BACKOFF. For example, after a failed attempt at
    // t=10, calls up to t=15 return IFLY_IDLE_WAIT without trying again.
    if (!s.last_open_attempt || now - *s.last_open_attempt >= REOPEN_BACKOFF) {
      s.last_open_attempt = now;
      if (s.shm.open()) log_info(fmt::format("iFly shared memory opened (name={})", kvx::quoted(IFLY_SHM_NAME)));
    }
    if (!s.shm.is_open()) return IFLY_IDLE_WAIT;
  }

  const auto st = s.shm.read_state();
  if (!st) return read_failed(s);
  // The block is present but the aircraft is not in the running state. The view stays open, and
  // only the active flag drops.
  if (*st != IFLY_STATE_RUNNING) {
    state_.ifly_sdk_active = false;
    return IFLY_IDLE_WAIT;
  }
  state_.ifly_sdk_active = true;

  // A failed copy anywhere in the pass means the plug-in's block went away: it is
  // handled like a failed state read, so polling resumes once iFly is back.
  const IflyCduRead screen = s.shm.read_cdu_screen_captain();
  // read_cdu_screen_captain does not report failure itself; a failed copy closes the view, so
  // is_open() is the test. Passes continue every IFLY_PASS_WAIT.
  if (!s.shm.is_open()) return read_failed(s);
  if (screen.chars) publish_screen(screen);

  const auto leds = s.shm.read_cdu_leds_captain();
  if (!s.shm.is_open()) return read_failed(s);
  if (leds) publish_lights(*leds);
  return IFLY_PASS_WAIT;
}

double IflyLink::read_failed(IflyPollSession& s) {
  s.shm.close();
  state_.ifly_sdk_active = false;
  log_info("iFly shared memory read failed, will retry");
  return IFLY_READ_FAILED_WAIT;
}

void IflyLink::publish_screen(const IflyCduRead& read) {
  // Identical raw bytes skip parsing and broadcasting, which would otherwise repeat on every 55 ms
  // pass.
  if (last_ifly_screen_ && last_ifly_screen_->chars == *read.chars && last_ifly_screen_->smalls == read.smalls &&
      last_ifly_screen_->cols == read.cols) {
    return;
  }
  // The snapshot is stored before parsing, so a screen that fails to parse (cols absent) is not
  // retried until its bytes change.
  last_ifly_screen_ = IflyScreenSnapshot{*read.chars, read.smalls, read.cols};
  const IflyScreenSnapshot& snap = *last_ifly_screen_;
  auto as_bytes = [](const std::optional<IflyCduBytes>& a) -> std::optional<IflyBytes> {
    if (!a) return std::nullopt;
    return IflyBytes(*a);
  };
  auto screen = parse_cdu_screen_captain(IflyBytes(snap.chars), as_bytes(snap.smalls), as_bytes(snap.cols));
  if (!screen) return;
  state_.cdu_screen.set(make_screen(std::move(*screen)));
  // The shared screen is always updated; the broadcast is posted only when a server loop exists.
  if (state_.loop_ref.get()) {
    post([&b = broadcasts_] { b.send_screen_to_clients(); });
  }
}

void IflyLink::publish_lights(const IflyLeds& leds) {
  // Without a loop, no light is recorded or logged. Changes made meanwhile are compared later
  // against the last recorded values.
  if (!state_.loop_ref.get()) return;
  for (const auto& [name, lit] : leds) {
    // The compare-and-store runs inside with() and returns whether the value changed. A name seen
    // for the first time is created by m[n] and compared with its default value.
    const bool changed = state_.last_ifly_annun.with([&, n = name, on = lit](LightMap& m) {
      auto& slot = m[n];
      if (slot == on) return false;
      slot = on;
      return true;
    });
    if (!changed) continue;
    log_info(fmt::format("{} ANNUN: {} (iFly Captain)", name, lit ? "ON" : "OFF"));
    // The name is copied into the task because it runs later, on the server loop.
    post([&b = broadcasts_, n = std::string(name), on = lit] { b.send_led_to_clients_named(n, on); });
  }
}

void IflyLink::post(std::function<void()> task) {
  try {
    state_.post_to_loop(std::move(task));
  } catch (const LoopClosed& e) {
    log_debug(fmt::format("iFly update not sent: {}", e.what()));
  }
}

void IflyLink::send_key_to_ifly(const OptKey& key) {
  const std::string shown = key ? kvx::quoted(*key) : std::string("None");
  // A missing key, or a label absent from the key table, is rejected before the window is looked
  // up.
  if (!key || (*key != "CLR" && !ifly_command_for(*key))) {
    log_error(
        fmt::format("iFly key {} not in IFLY737MAX_KEY_MAP (Android key dictionary out of sync with SDK)", shown));
    return;
  }
  if (!sender_.find_ifly_window()) {
    log_debug(
        fmt::format("iFly key {} dropped \u2014 iFly window not found (MSFS + iFly aircraft not running)", shown));
    return;
  }
  // A false result here means the window could not be reached at send time, or the message number
  // could not be registered.
  if (!sender_.send_key_by_label(*key)) {
    log_error(fmt::format("iFly key send FAILED for {} (SendMessage returned 0 \u2014 investigate)", shown));
    return;
  }
  log_debug(fmt::format("iFly key sent: {}", shown));
}

}  // namespace kvx
