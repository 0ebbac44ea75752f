#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kvx {

class Clock;
class SimConnection;
struct SimConnectState;

using OptKey = std::optional<std::string>;

// key_queue: PMDG keys waiting for the consumer, shared by all tablets.
//
// Thread contract: many producers (key workers, the GUI thread) and one consumer
// per connection; mu_ guards the entries, cv_ wakes the consumer for a new entry
// or when its run flag may have changed (wake()).
class KeyQueue {
 public:
  struct Entry {
    OptKey key;
    std::string side;
  };
  // Appends; returns the length after the append.
  std::size_t push(Entry e);
  // The first entry, waiting up to timeout_s (real time) while keep_waiting holds.
  std::optional<Entry> pop_for(double timeout_s, const std::function<bool()>& keep_waiting);
  void wake();
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> entries_;
};

// PMDG key input: the queue, its consumer and the transmission of one key as a
// press and, 20 ms later, a release.
class PmdgKeys {
 public:
  PmdgKeys(SimConnectState& state, Clock& clock, SimConnection& conn) : state_(state), clock_(clock), conn_(conn) {}

  // Queues the key, or for CLR and DEL transmits it at once on the calling thread.
  void send_key_to_pmdg(const OptKey& key, const std::string& side = "capt");
  // Transmits one key; logs its own failures.
  void send_key_to_pmdg_actual(const OptKey& key, const std::string& side);
  // The consumer thread's body: runs while keep_running holds.
  void key_consumer(const std::function<bool()>& keep_running);

  KeyQueue& queue() { return queue_; }

 private:
  void transmit(std::uint32_t client_event, std::uint32_t data, const char* what);

  SimConnectState& state_;
  Clock& clock_;
  SimConnection& conn_;
  KeyQueue queue_;
};

}  // namespace kvx
