#pragma once

// Shared pieces of the iFly tests: a server loop that keeps posted tasks until
// the test runs them, and broadcasts that record what they were asked to send.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/server_loop.hpp"
#include "app/sim_connect_state.hpp"
#include "server/broadcasts.hpp"

namespace kvx::test {

class HeldLoop final : public ServerLoop {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    if (closed_) throw LoopClosed();
    tasks_.push_back(std::move(task));
  }
  bool running_in_this_thread() const override { return false; }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Runs the tasks posted so far, in order.
  void run_posted() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mu_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> tasks_;
  bool closed_ = false;
};

// Each call as one line: "screen capt" or "led EXEC on capt".
class RecordingBroadcasts final : public Broadcasts {
 public:
  void send_screen_to_clients(const std::string& side, const ClientPtr&) override { add("screen " + side); }
  void send_led_to_clients_named(const std::string& name, bool on, const std::string& side, const ClientPtr&) override {
    add("led " + name + (on ? " on " : " off ") + side);
  }
  void send_status_message(const ClientPtr&, const std::string& text) override { add("status " + text); }
  void replay_annunciator_state(const std::string& type, const std::string& side, const ClientPtr&) override {
    add("replay " + type + " " + side);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(calls_, {});
  }

 private:
  void add(std::string s) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace kvx::test
