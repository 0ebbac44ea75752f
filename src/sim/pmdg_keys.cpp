/*
 * Carries CDU key presses from tablets to the aircraft. send_key_to_pmdg appends most keys to a
 * mutex-guarded deque. One consumer thread takes them in order through pop_for, transmits each one
 * and waits state_.key_delay before the next. CLR and DEL skip the queue and go out on the
 * caller's thread. A transmission looks the key up in the current aircraft's table for the side,
 * then sends a press and a release 20 ms apart through the connection's locked call; each failure
 * ends as a log line, not an exception.
 */
#include "sim/pmdg_keys.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/pmdg_ids.hpp"
#include "sim/pmdg_key_tables.hpp"
#include "sim/sim_connection.hpp"

namespace kvx {

namespace {

constexpr double CLICK_GAP_S = 0.02;  // press to release

std::string key_text(const OptKey& key) {
  return key.value_or("None");
}

}  // namespace

std::size_t KeyQueue::push(Entry e) {
  std::size_t n;
  {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(e));
    n = entries_.size();
  }
  // The notify comes after the lock is released, so a woken consumer does not block at once on
  // mu_.
  cv_.notify_all();
  return n;
}

std::optional<KeyQueue::Entry> KeyQueue::pop_for(double timeout_s, const std::function<bool()>& keep_waiting) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return !entries_.empty() || !keep_waiting(); });
  // The deque is checked again because the wait also returns on timeout; when keep_waiting turns
  // false, queued entries stay in the deque.
  if (entries_.empty() || !keep_waiting()) return std::nullopt;
  Entry e = std::move(entries_.front());
  entries_.pop_front();
  return e;
}

void KeyQueue::wake() {
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

std::size_t KeyQueue::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void PmdgKeys::send_key_to_pmdg(const OptKey& key, const std::string& side) {
  // A nullopt key equals neither string, so it is queued and later logged as the unknown key None.
  if (key == "CLR" || key == "DEL") {
    log_info(fmt::format("Key {} sending IMMEDIATELY (no queue, side={})", *key, side));
    send_key_to_pmdg_actual(key, side);
    return;
  }
  const std::size_t n = queue_.push({key, side});
  log_debug(fmt::format("Key {} queued (side={}, qsize={})", key_text(key), side, n));
}

void PmdgKeys::key_consumer(const std::function<bool()>& keep_running) {
  log_debug("Key consumer thread started");
  while (keep_running()) {
    // The one-second timeout makes keep_running be checked again at least once a second, even
    // without a wake.
    auto entry = queue_.pop_for(1.0, keep_running);
    if (!entry) continue;
    send_key_to_pmdg_actual(entry->key, entry->side);
    // The delay is loaded for every key, so a new value applies from the next key on.
    clock_.sleep_for(state_.key_delay.load());
  }
  log_debug("Key consumer thread stopped");
}

void PmdgKeys::transmit(std::uint32_t client_event, std::uint32_t data, const char* what) {
  // call throws NotConnected when no handle is open; that exception and the throw below both reach
  // the catch in send_key_to_pmdg_actual, so a failed press also skips the release.
  const simconnect::HResult hr = conn_.call([&](simconnect::Library& lib, simconnect::Handle h) {
    return lib.transmit_client_event(h, simconnect::OBJECT_ID_USER, client_event, data,
                                     simconnect::GROUP_PRIORITY_HIGHEST, simconnect::EVENT_FLAG_GROUPID_IS_PRIORITY);
  });
  // A key the aircraft never got must not be logged as sent.
  if (hr != 0) throw std::runtime_error(fmt::format("TransmitClientEvent ({}) failed: hr={}", what, hr));
}

void PmdgKeys::send_key_to_pmdg_actual(const OptKey& key, const std::string& side) {
  if (!conn_.library_loaded()) {
    log_debug("SimConnect not ready!");
    return;
  }
  const std::string name = key_text(key);
  try {
    const auto aircraft = state_.current_aircraft.get();
    if (!aircraft) {
      log_debug(fmt::format("Aircraft not detected yet, ignoring key: {}", name));
      return;
    }
    const auto number = key ? pmdg::find_key(pmdg::key_table_for(*aircraft, side), *key) : std::nullopt;
    if (!number) {
      log_debug(fmt::format("Unknown key: {}", name));
      return;
    }
    // CLR must still be found in the table. It then goes out on the local CLR events with the
    // side's press and release parameters, not on its own event.
    if (key == "CLR") {
      const auto codes = pmdg::clr_codes_for(*aircraft, side);
      transmit(pmdg::CLR_PRESS_LOCAL_ID, codes.press, "press");
      clock_.sleep_for(CLICK_GAP_S);
      transmit(pmdg::CLR_RELEASE_LOCAL_ID, codes.release, "release");
    } else {
      const std::uint32_t event = pmdg::client_event_of(*number);
      transmit(event, pmdg::MOUSE_FLAG_LEFTSINGLE, "press");
      clock_.sleep_for(CLICK_GAP_S);
      transmit(event, pmdg::MOUSE_FLAG_LEFTRELEASE, "release");
    }
    log_info(fmt::format("Key {} sent as #{} (press+release, {})", name, *number, side == "fo" ? "FO" : "Captain"));
  } catch (const std::exception& e) {
    log_error(fmt::format("Error sending key {}: {}", name, e.what()));
  }
}

}  // namespace kvx
