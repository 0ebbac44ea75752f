#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/app_context.hpp"
#include "app/shell_port.hpp"
#include "app/tablet_connection.hpp"
#include "bridges/ws_client.hpp"
#include "server/channels.hpp"

namespace kvx {

// Where the bridges find their peers. The product always uses these values;
// tests point the ports at their substitutes.
struct BridgeEndpoints {
  std::string host = "127.0.0.1";
  std::uint16_t simbridge_port = 8380;
  std::uint16_t fenix_port = 8083;
};

// The bridges' schedules; tests scale them down.
struct BridgeTimings {
  std::chrono::milliseconds simbridge_retry{5000};
  std::chrono::milliseconds fenix_retry{2000};
  std::chrono::milliseconds fenix_reconnect{1000};
  std::chrono::milliseconds menu_delay{100};  // socket open → injected MCDU_MENU
  std::chrono::milliseconds a320_key_spacing{100};
  std::chrono::milliseconds fenix_key_spacing{50};
  std::chrono::milliseconds probe_timeout{50};
  WsClientOptions ws;
};

// What every bridge of the process shares; kept alive by the bridges themselves
// so a bridge still closing never outlives it.
struct BridgeEnv {
  AppContext ctx;
  BridgeEndpoints endpoints;
  BridgeTimings timings;
  // Open links of each kind (server loop only). The shared connected flags follow
  // these, so one link ending does not hide another that is still up (a second
  // tablet, or a tablet's new bridge while its old one closes).
  int simbridge_links = 0;
  int fenix_links = 0;
};

namespace bridge_detail {

constexpr auto tuple_awaitable = boost::asio::as_tuple(boost::asio::use_awaitable);

// A wait-until-cancel timer: its expiry never changes, so any number of waiters
// park on it and cancel() wakes them all. Server loop only.
class Wakeup {
 public:
  explicit Wakeup(boost::asio::any_io_executor ex) : timer_(std::move(ex)) {
    timer_.expires_at(boost::asio::steady_timer::time_point::max());
  }
  boost::asio::awaitable<void> wait() { co_await timer_.async_wait(tuple_awaitable); }
  void notify() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
};

// A flag that can be awaited. Server loop only.
class Event {
 public:
  explicit Event(boost::asio::any_io_executor ex) : wake_(std::move(ex)) {}
  void set() {
    set_ = true;
    wake_.notify();
  }
  bool is_set() const { return set_; }
  boost::asio::awaitable<void> wait() {
    while (!set_) co_await wake_.wait();
  }

 private:
  bool set_ = false;
  Wakeup wake_;
};

// A bridge's stop signal: stop() ends every sleep in progress at once and makes
// later ones return false at once. Server loop only.
class Stopper {
 public:
  bool stopped() const { return stopped_; }
  void stop() {
    stopped_ = true;
    for (auto* t : sleeping_) t->cancel();
  }
  // True when the whole duration passed; false when stopped.
  boost::asio::awaitable<bool> sleep(std::chrono::milliseconds d) {
    if (stopped_) co_return false;
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, d);
    // Also leaves the set when the frame is destroyed without resuming.
    struct Registration {
      std::set<boost::asio::steady_timer*>& set;
      boost::asio::steady_timer* timer;
      ~Registration() { set.erase(timer); }
    } reg{sleeping_, &t};
    sleeping_.insert(&t);
    co_await t.async_wait(tuple_awaitable);
    co_return !stopped_;
  }

 private:
  bool stopped_ = false;
  std::set<boost::asio::steady_timer*> sleeping_;
};

// A tablet's key queue: unbounded, first in first out. It outlives the links,
// so keys pressed while the peer is down wait for the next one. Server loop only.
class KeyQueue {
 public:
  explicit KeyQueue(boost::asio::any_io_executor ex) : wake_(std::move(ex)) {}
  void push(OptKey key) {
    keys_.push_back(std::move(key));
    wake_.notify();
  }
  bool empty() const { return keys_.empty(); }
  OptKey pop() {
    OptKey k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  // Returns after a push or a notify(); callers re-check their conditions.
  boost::asio::awaitable<void> wait() { co_await wake_.wait(); }
  void notify() { wake_.notify(); }

 private:
  std::deque<OptKey> keys_;
  Wakeup wake_;
};

// One open connection to a peer with its relay and key tasks.
struct PeerLink {
  explicit PeerLink(std::shared_ptr<WsClient> client, boost::asio::any_io_executor ex)
      : ws(std::move(client)), relay_done(ex), consumer_done(ex) {}
  std::shared_ptr<WsClient> ws;
  bool open = true;  // cleared when the relay ends; the key task then stops taking keys
  Event relay_done;
  Event consumer_done;
};

// What the SimBridge relay and the Fenix link share: their state on the server
// loop, the clean-up, and the tablet's status text. Server loop only.
template <typename Derived>
class PeerBridge : public TabletBridge, public std::enable_shared_from_this<Derived> {
 public:
  boost::asio::awaitable<void> shutdown() override {
    auto self = this->shared_from_this();
    stopper_.stop();
    queue_.notify();
    if (connecting_) connecting_->abort();
    if (auto link = link_) {  // a copy: the cycle may drop link_ while the close runs
      link->open = false;
      co_await link->ws->close();
    }
    co_await done_.wait();
  }

 protected:
  PeerBridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet, boost::asio::any_io_executor ex)
      : env_(std::move(env)), tablet_(std::move(tablet)), ex_(ex), queue_(ex), done_(ex) {}

  void show_status(std::string text) {
    ShellPort& shell = env_->ctx.shell;
    shell.post([&shell, text = std::move(text)] { shell.set_text(WindowText::android_text, text); });
  }

  std::shared_ptr<BridgeEnv> env_;
  ClientPtr tablet_;
  boost::asio::any_io_executor ex_;
  KeyQueue queue_;
  Stopper stopper_;
  Event done_;
  std::shared_ptr<WsClient> connecting_;
  std::shared_ptr<PeerLink> link_;
};

}  // namespace bridge_detail

// The per-tablet bridges; each starts its connect task at once.
std::shared_ptr<TabletBridge> start_simbridge_bridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet,
                                                     boost::asio::any_io_executor ex);
std::shared_ptr<TabletBridge> start_fenix_bridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet,
                                                 boost::asio::any_io_executor ex);

}  // namespace kvx
