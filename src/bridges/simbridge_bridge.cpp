// The SimBridge relay for one "A320" tablet: connect (every 5 s until it
// answers), relay SimBridge's messages unchanged, send the tablet's keys as
// "event:left:{key}", and after the link ends connect again on the same schedule.
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/log.hpp"
#include "app/shell_port.hpp"
#include "app/sim_connect_state.hpp"
#include "bridges/bridge_support.hpp"
#include "bridges/simbridge_protocol.hpp"

namespace kvx {

namespace net = boost::asio;
using namespace bridge_detail;

namespace {

// The members used here but not declared here (env_, tablet_, ex_, queue_, stopper_, link_,
// connecting_, done_) come from PeerBridge. Each spawned coroutine holds a shared_ptr to the
// bridge, which keeps the bridge alive while it runs.
class SimBridgeBridge final : public PeerBridge<SimBridgeBridge> {
 public:
  SimBridgeBridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet, net::any_io_executor ex)
      : PeerBridge(std::move(env), std::move(tablet), ex) {}

  // start has to be called after a shared_ptr owns the object, because run is given
  // shared_from_this(); start_simbridge_bridge calls it right after make_shared.
  void start() { net::co_spawn(ex_, run(shared_from_this()), net::detached); }

  void push_key(const OptKey& key) override {
    // SimBridge has no key without a name; sending one would only press nothing.
    if (!key) {
      log_debug("A320 key without a name dropped");
      return;
    }
    // queue_ is a member that outlives each link, so keys pushed while no link is up wait there
    // and are sent by the next link's consumer.
    queue_.push(key);
  }

 private:
  // The link cycle: connect, relay until the link ends, then start over.
  static net::awaitable<void> run(std::shared_ptr<SimBridgeBridge> self) {
    // Whether the cycle returns or throws, done_ is set, so the bridge reports that it has ended
    // on every exit path.
    try {
      co_await self->cycle();
    } catch (const std::exception& e) {
      log_error(fmt::format("SimBridge bridge error: {}", e.what()));
    }
    self->done_.set();
  }

  // Each pass owns one link. After the relay ends, open is cleared and the queue is woken, so a
  // consumer blocked in queue.wait sees the closed link and exits. The socket is closed only after
  // consumer_done, so no key write is still running on it.
  net::awaitable<void> cycle() {
    while (!stopper_.stopped()) {
      auto link = co_await connect_simbridge();
      if (!link) break;
      co_await link->relay_done.wait();
      link->open = false;
      queue_.notify();
      co_await link->consumer_done.wait();
      co_await link->ws->close();
      link_ = nullptr;
      // A false result from sleep is treated as a stop and ends the cycle without reconnecting.
      if (!co_await stopper_.sleep(env_->timings.simbridge_retry)) break;
    }
  }

  // Tries again every simbridge_retry until a connect succeeds; it returns nullptr only when the
  // bridge is stopped.
  net::awaitable<std::shared_ptr<PeerLink>> connect_simbridge() {
    BridgeEnv& env = *env_;
    for (int attempt = 1;; ++attempt) {
      auto ws = std::make_shared<WsClient>(ex_, env.timings.ws);
      connecting_ = ws;
      std::string error;
      const auto ec =
          co_await ws->connect(env.endpoints.host, env.endpoints.simbridge_port, SIMBRIDGE_MCDU_PATH, "", &error);
      connecting_ = nullptr;
      // If a stop arrives during connect, it wins even over a successful connect: the new socket
      // is aborted and no link is made.
      if (stopper_.stopped()) {
        ws->abort();
        co_return nullptr;
      }
      if (!ec) {
        log_info(fmt::format("SimBridge connected (attempt {}) \u2014 A320 proxy active", attempt));
        // simbridge_links counts the live links on the shared env; the relay decrements it and
        // clears simbridge_connected only when the count reaches zero.
        ++env.simbridge_links;
        env.ctx.state.simbridge_connected = true;
        show_status("FBW A320 MCDU");
        auto link = std::make_shared<PeerLink>(ws, ex_);
        link_ = link;
        net::co_spawn(ex_, relay_simbridge(shared_from_this(), link), net::detached);
        net::co_spawn(ex_, a320_key_consumer(shared_from_this(), link), net::detached);
        // The menu key is queued only if the menu_delay wait was not cut short by a stop; it makes
        // the peer send a fresh screen.
        if (co_await stopper_.sleep(env.timings.menu_delay)) {
          queue_.push(std::string("MCDU_MENU"));
          log_debug("Sent fake MCDU_MENU on A320 connect to refresh screen");
        }
        co_return link;
      }
      // The first refusal logs the full start-up advice and later refusals log a shorter retry
      // line, while any other failure is logged only at debug level.
      if (is_connection_refused(ec, error)) {
        if (attempt == 1) {
          log_error(
              "SimBridge is not running \u2014 please launch FlyByWire SimBridge (fbw-simbridge.exe in your "
              "Community folder) and load the A32NX. Korvanthelix will pick up the connection automatically.");
        } else {
          log_error(
              fmt::format("SimBridge still not reachable, please launch FlyByWire SimBridge (retry {})", attempt));
        }
      } else {
        log_debug(fmt::format("SimBridge attempt {} failed: {}", attempt, error));
      }
      show_status(fmt::format("FBW A320 \u2014 waiting for SimBridge (retry {})", attempt));
      if (!co_await stopper_.sleep(env.timings.simbridge_retry)) co_return nullptr;
    }
  }

  static net::awaitable<void> relay_simbridge(std::shared_ptr<SimBridgeBridge> self, std::shared_ptr<PeerLink> link) {
    for (;;) {
      WsReadResult r = co_await link->ws->read();
      if (r.message) {
        auto& m = *r.message;
        // Each frame keeps its own kind when forwarded: binary stays binary and text stays text,
        // with the payload moved, not copied.
        const bool sent =
            m.binary ? self->tablet_->send_binary(std::move(m.data)) : self->tablet_->send_text(std::move(m.data));
        if (!sent) break;  // the tablet is gone; its handler's clean-up follows
        continue;
      }
      // A normal close or a stop is an expected ending and is not logged; only a read error is.
      if (!r.closed && !self->stopper_.stopped()) log_debug(fmt::format("SimBridge relay ended: {}", r.error));
      break;
    }
    // This link is dead whatever its socket says: the console must not report it
    // connected, and its key task must stop taking keys (the next link sends them).
    if (--self->env_->simbridge_links == 0) self->env_->ctx.state.simbridge_connected = false;
    link->open = false;
    self->queue_.notify();
    link->relay_done.set();
  }

  // There is one consumer per link. A key whose write fails is logged and dropped, not requeued.
  // *queue.pop() relies on push_key having dropped keys without a name.
  static net::awaitable<void> a320_key_consumer(std::shared_ptr<SimBridgeBridge> self, std::shared_ptr<PeerLink> link) {
    KeyQueue& queue = self->queue_;
    while (link->open && !self->stopper_.stopped()) {
      if (queue.empty()) {
        co_await queue.wait();
        continue;
      }
      // For example, "SLEW_UP" is sent as "event:left:UP".
      const std::string event = simbridge_key_event(*queue.pop());
      if (auto error = co_await link->ws->write_text(event)) {
        log_debug(fmt::format("A320 key send error: {}", *error));
      } else {
        log_debug(fmt::format("A320 key \u2192 SimBridge: {}", event));
      }
      // The pause keeps keys spaced by a320_key_spacing; its result is ignored because the loop
      // condition checks for a stop again.
      co_await self->stopper_.sleep(self->env_->timings.a320_key_spacing);
    }
    link->consumer_done.set();
  }
};

}  // namespace

std::shared_ptr<TabletBridge> start_simbridge_bridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet,
                                                     net::any_io_executor ex) {
  auto bridge = std::make_shared<SimBridgeBridge>(std::move(env), std::move(tablet), ex);
  bridge->start();
  return bridge;
}

}  // namespace kvx
