#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app_context.hpp"
#include "app/clock.hpp"
#include "app/server_loop.hpp"
#include "app/settings.hpp"
#include "app/sim_connect_state.hpp"
#include "fake_simconnect.hpp"
#include "headless/headless_shell.hpp"
#include "server/broadcasts.hpp"
#include "sim/sim_effects.hpp"
#include "sim/sim_link.hpp"
#include "sim/simconnect_port.hpp"
#include "support/test_support.hpp"

namespace kvx::test {

// A clock that moves only while a thread sleeps on it, and never past the
// horizon the test sets: a sleep that would end beyond it waits until the test
// moves the horizon on (or closes the clock). So a looping thread stops at a
// point in time the test chose, however fast it runs.
class GatedClock final : public Clock {
 public:
  explicit GatedClock(double start = 1000.0) : now_(start), horizon_(start) {}
  double now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(double seconds) override {
    std::unique_lock lock(mu_);
    const double target = now_ + (seconds > 0 ? seconds : 0);
    const auto it = targets_.insert(target);
    cv_.notify_all();
    cv_.wait(lock, [&] { return closed_ || target <= horizon_ + 1e-9; });
    targets_.erase(it);
    if (target > now_) now_ = target;
  }
  // Lets sleepers run until now() reaches t.
  void run_until(double t) {
    std::lock_guard lock(mu_);
    horizon_ = t;
    cv_.notify_all();
  }
  void run_for(double seconds) { run_until(now() + seconds); }
  // Threads sleeping.
  int blocked() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(targets_.size());
  }
  // True when exactly `threads` threads sleep and every one waits beyond the
  // horizon: nothing moves until the test does.
  bool settled(int threads = 1) const {
    std::lock_guard lock(mu_);
    if (static_cast<int>(targets_.size()) != threads) return false;
    for (double t : targets_)
      if (t <= horizon_ + 1e-9) return false;
    return true;
  }
  // Every sleep returns at once from now on (tear-down).
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  double now_;
  double horizon_;
  std::multiset<double> targets_;  // wake-up times of the sleeping threads
  bool closed_ = false;
};

// What the dispatch asked for, in order.
class RecordingEffects final : public SimEffects {
 public:
  struct Led {
    std::string name;
    bool on;
    std::string side;
    bool operator==(const Led&) const = default;
  };
  void screen_changed(const std::string& side) override {
    std::lock_guard lock(mu_);
    screens_.push_back(side);
  }
  void led_changed(const std::string& name, bool on, const std::string& side) override {
    std::lock_guard lock(mu_);
    leds_.push_back({name, on, side});
  }
  void msfs_status(bool connected) override {
    std::lock_guard lock(mu_);
    statuses_.push_back(connected);
  }
  std::vector<std::string> screens() const {
    std::lock_guard lock(mu_);
    return screens_;
  }
  std::vector<Led> leds() const {
    std::lock_guard lock(mu_);
    return leds_;
  }
  std::vector<bool> statuses() const {
    std::lock_guard lock(mu_);
    return statuses_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    screens_.clear();
    leds_.clear();
    statuses_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> screens_;
  std::vector<Led> leds_;
  std::vector<bool> statuses_;
};

// Broadcasts that only count, run inline by InlineLoop on the posting thread.
class CountingBroadcasts final : public Broadcasts {
 public:
  void send_screen_to_clients(const std::string& side, const ClientPtr&) override {
    std::lock_guard lock(mu_);
    screens.push_back(side);
  }
  void send_led_to_clients_named(const std::string& name, bool on, const std::string& side, const ClientPtr&) override {
    std::lock_guard lock(mu_);
    leds.push_back(name + (on ? " on " : " off ") + side);
  }
  void send_status_message(const ClientPtr&, const std::string&) override {}
  void replay_annunciator_state(const std::string&, const std::string&, const ClientPtr&) override {}
  std::mutex mu_;
  std::vector<std::string> screens;
  std::vector<std::string> leds;
};

class InlineLoop final : public ServerLoop {
 public:
  void post(std::function<void()> task) override { task(); }
  bool running_in_this_thread() const override { return false; }
};

// Record builders in the library's layout (little-endian).
inline void put_u32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::vector<std::uint8_t> make_record(std::uint32_t id, std::size_t size) {
  std::vector<std::uint8_t> r(size, 0);
  put_u32(r, 0, static_cast<std::uint32_t>(size));
  put_u32(r, 4, 4);
  put_u32(r, 8, id);
  return r;
}
// CLIENT_DATA or SIMOBJECT_DATA: header, request at 12, data from 40.
inline std::vector<std::uint8_t> data_record(std::uint32_t id, std::uint32_t request,
                                             const std::vector<std::uint8_t>& data) {
  auto r = make_record(id, 40 + data.size());
  put_u32(r, 12, request);
  if (!data.empty()) std::memcpy(r.data() + 40, data.data(), data.size());
  return r;
}
inline std::vector<std::uint8_t> client_data(std::uint32_t request, const std::vector<std::uint8_t>& payload) {
  return data_record(simconnect::RECV_ID_CLIENT_DATA, request, payload);
}
// A record whose 260-byte text field starts at 24 (EVENT_FILENAME, SYSTEM_STATE).
inline std::vector<std::uint8_t> text_record(std::uint32_t id, std::size_t id_offset, std::uint32_t value,
                                             const std::string& text) {
  auto r = make_record(id, id == simconnect::RECV_ID_EVENT_FILENAME ? 288 : 284);
  put_u32(r, id_offset, value);
  std::memcpy(r.data() + 24, text.data(), std::min<std::size_t>(text.size(), 260));
  return r;
}

// A SimLink on its own context: a gated clock, a headless GUI loop on a thread,
// inline broadcasts that count, and a fake simulator as SimConnect.
struct LinkFixture {
  TempDir dir;
  LogCapture log;
  GatedClock clock;
  Settings settings{default_settings()};
  SimConnectState state;
  HeadlessShell shell;
  AppContext ctx{settings, state, shell, clock, dir.path(), dir.path() / "resources"};
  CountingBroadcasts broadcasts;
  fakesim::FakeSimulator sim{[this] { return clock.now(); }};
  std::atomic<int> quits{0};
  std::thread gui;
  std::unique_ptr<SimLink> link;

  explicit LinkFixture(bool pretend_dll = true) {
    ctx.request_quit = [this] { ++quits; };
    state.loop_ref.set(std::make_shared<InlineLoop>());
    gui = std::thread([this] { shell.run(); });
    link = std::make_unique<SimLink>(ctx, broadcasts, sim.loader(pretend_dll));
  }
  ~LinkFixture() {
    clock.close();
    link.reset();
    shell.destroy_window();
    gui.join();
    state.loop_ref.set(nullptr);
  }
  // The message part of each log line ("LEVEL - message").
  std::vector<std::string> messages() const { return log.messages(); }
  // Whether a message ("LEVEL - text") was logged.
  bool logged(const std::string& message) const {
    const auto m = log.messages();
    return std::find(m.begin(), m.end(), message) != m.end();
  }
  int count(const std::string& fragment) const {
    int n = 0;
    for (const auto& l : log.lines())
      if (l.find(fragment) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace kvx::test
