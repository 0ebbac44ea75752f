/*
 * Test doubles for the server's sim, iFly and bridge channels that record what the tablet handler
 * passes them. The sim and iFly recorders lock a mutex because the handler calls them from
 * non-loop threads; tests read them through snapshot(). The bridge recorders have no lock, and
 * tests read them only on the server loop.
 */
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/channels.hpp"

namespace kvx::test {

// Channels that record what the tablet handler hands them.
struct RecordingSim final : SimChannel {
  struct Key {
    std::string key;
    std::string side;
    std::thread::id thread;
  };
  void start() override {}
  void quit() override {}
  void check_identify_matches_msfs(const std::string& type) override {
    std::lock_guard l(mu);
    checked.push_back(type);
  }
  void send_key_to_pmdg(const OptKey& key, const std::string& side) override {
    std::lock_guard l(mu);
    keys.push_back({key.value_or("<none>"), side, std::this_thread::get_id()});
  }
  // Returns a copy taken under the lock, so callers can read it while keys keep arriving.
  std::vector<Key> snapshot() {
    std::lock_guard l(mu);
    return keys;
  }
  std::mutex mu;
  std::vector<Key> keys;
  std::vector<std::string> checked;
};

struct RecordingIfly final : IflyChannel {
  // An atomic counter, since it is incremented without the mutex.
  void ensure_ifly_loop_started() override { ++started; }
  void send_key_to_ifly(const OptKey& key) override {
    std::lock_guard l(mu);
    keys.push_back(key.value_or("<none>"));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard l(mu);
    return keys;
  }
  std::atomic<int> started{0};
  std::mutex mu;
  std::vector<std::string> keys;
};

struct RecordingBridge final : TabletBridge {
  void push_key(const OptKey& key) override { keys.push_back(key.value_or("<none>")); }
  // Counts the shutdown and completes at once, without suspending.
  boost::asio::awaitable<void> shutdown() override {
    ++shutdowns;
    co_return;
  }
  std::vector<std::string> keys;
  int shutdowns = 0;
};

struct RecordingBridges final : BridgeChannel {
  void check_simbridge() override { ++checks; }
  // Each start replaces the stored recorder, so only the most recent bridge of each kind can be
  // inspected.
  std::shared_ptr<TabletBridge> start_simbridge(ClientPtr) override {
    simbridge = std::make_shared<RecordingBridge>();
    return simbridge;
  }
  std::shared_ptr<TabletBridge> start_fenix(ClientPtr) override {
    fenix = std::make_shared<RecordingBridge>();
    return fenix;
  }
  // Counts releases only; it neither shuts down the bridge nor increments shutdowns.
  void release(const ClientPtr&) override { ++released; }
  int checks = 0;
  int released = 0;
  std::shared_ptr<RecordingBridge> simbridge, fenix;
};

}  // namespace kvx::test
