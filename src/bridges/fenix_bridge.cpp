// The Fenix EFB link for one "FENIXA320" tablet: connect cycles (2 s between
// attempts, 1 s after a drop), the graphql-ws handshake and subscription, one
// complete "update:" per accepted data message, and keys as GraphQL mutations.
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/shell_port.hpp"
#include "app/sim_connect_state.hpp"
#include "bridges/bridge_support.hpp"
#include "bridges/fenix_protocol.hpp"

namespace kvx {

namespace net = boost::asio;
using namespace bridge_detail;

namespace {

class FenixBridge final : public PeerBridge<FenixBridge> {
 public:
  FenixBridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet, net::any_io_executor ex)
      : PeerBridge(std::move(env), std::move(tablet), ex) {}

  void start() { net::co_spawn(ex_, run(shared_from_this()), net::detached); }

  // An absent key is queued too: it uses up an operation number like any key
  // without a Fenix switch.
  void push_key(const OptKey& key) override { queue_.push(key); }

 private:
  static net::awaitable<void> run(std::shared_ptr<FenixBridge> self) {
    try {
      co_await self->connect_fenix();
    } catch (const std::exception& e) {
      log_error(fmt::format("Fenix bridge error: {}", e.what()));
    }
    self->done_.set();
  }

  // Opens the link, waits for it to end and opens it again, until stopped.
  net::awaitable<void> connect_fenix() {
    BridgeEnv& env = *env_;
    SimConnectState& state = env.ctx.state;
    for (int cycle = 1; !stopper_.stopped(); ++cycle) {
      std::shared_ptr<WsClient> ws;
      int attempt = 0;
      for (;;) {
        ++attempt;
        ws = std::make_shared<WsClient>(ex_, env.timings.ws);
        connecting_ = ws;
        std::string error;
        const auto ec =
            co_await ws->connect(env.endpoints.host, env.endpoints.fenix_port, FENIX_WS_PATH, WS_SUBPROTOCOL, &error);
        connecting_ = nullptr;
        if (stopper_.stopped()) {
          ws->abort();
          co_return;
        }
        if (!ec) break;
        log_debug(fmt::format("Fenix WS attempt {} failed: {}", attempt, error));
        if (!co_await stopper_.sleep(env.timings.fenix_retry)) co_return;
      }

      log_info(fmt::format("Fenix WS connected (cycle {}, attempt {}) \u2014 Fenix A320 proxy active", cycle, attempt));
      ++env.fenix_links;
      state.fenix_ws_connected = true;
      state.fenix_ws_lost_at.set(std::nullopt);
      show_status("Fenix A320 MCDU");
      auto link = std::make_shared<PeerLink>(ws, ex_);
      link_ = link;
      net::co_spawn(ex_, relay_fenix(shared_from_this(), link), net::detached);
      net::co_spawn(ex_, fenix_key_consumer(shared_from_this(), link), net::detached);
      if (co_await stopper_.sleep(env.timings.menu_delay)) {
        queue_.push(std::string("MCDU_MENU"));
        log_debug("Sent fake MCDU_MENU on Fenix connect to refresh screen");
      }

      co_await link->relay_done.wait();
      link->open = false;
      queue_.notify();
      co_await link->consumer_done.wait();
      co_await ws->close();
      link_ = nullptr;
      if (stopper_.stopped()) co_return;
      log_info("Fenix WS dropped \u2014 auto-reconnecting...");
      if (!co_await stopper_.sleep(env.timings.fenix_reconnect)) co_return;
    }
  }

  // Handshake, subscription, then every data message into an update for the tablet.
  static net::awaitable<void> relay_fenix(std::shared_ptr<FenixBridge> self, std::shared_ptr<PeerLink> link) {
    const auto failure = co_await self->relay_messages(*link);
    if (failure && !self->stopper_.stopped()) log_info(fmt::format("Fenix WS dropped: {}", *failure));
    SimConnectState& state = self->env_->ctx.state;
    if (--self->env_->fenix_links == 0 && state.fenix_ws_connected) {
      state.fenix_ws_lost_at.set(self->env_->ctx.clock.now());
      state.fenix_ws_connected = false;
    }
    link->open = false;
    self->queue_.notify();
    link->relay_done.set();
  }

  // Returns the failure that ended the relay, or nullopt when it ended without one
  // (the EFB closed the link, the tablet is gone, or the display would not build).
  net::awaitable<std::optional<std::string>> relay_messages(PeerLink& link) {
    WsClient& ws = *link.ws;
    if (auto error = co_await ws.write_text(APOLLO_INIT_MSG)) co_return error;
    for (;;) {
      WsReadResult r = co_await ws.read();
      if (r.message) {
        if (is_connection_ack(r.message->data)) break;
        continue;  // everything before the acknowledgement is discarded
      }
      if (r.closed) break;  // the subscription below then fails and says why
      co_return r.error;
    }
    if (auto error = co_await ws.write_text(apollo_subscribe_msg())) co_return error;
    log_info("Fenix WS: subscribed to MCDU + LEDs");

    for (;;) {
      WsReadResult r = co_await ws.read();
      if (r.closed) co_return std::nullopt;
      if (!r.message) co_return r.error;
      FenixInbound in;
      try {
        in = handle_fenix_message(state_, r.message->data);
      } catch (const FenixProtocolError& e) {
        co_return std::string(e.what());
      }
      switch (in.kind) {
        case FenixInbound::skip:
          break;
        case FenixInbound::efb_error:
          log_error(in.text);
          break;
        case FenixInbound::build_failed:
          log_debug(in.text);
          co_return std::nullopt;
        case FenixInbound::update: {
          std::string error;
          if (!tablet_->send_text(std::move(in.text), &error)) {
            log_debug(fmt::format("Fenix \u2192 Android send failed: {}", error));
            co_return std::nullopt;
          }
          break;
        }
      }
    }
  }

  static net::awaitable<void> fenix_key_consumer(std::shared_ptr<FenixBridge> self, std::shared_ptr<PeerLink> link) {
    KeyQueue& queue = self->queue_;
    while (link->open && !self->stopper_.stopped()) {
      if (queue.empty()) {
        co_await queue.wait();
        continue;
      }
      const OptKey key = queue.pop();
      const int op = self->key_op_counter_++;
      const auto mutation = key ? make_key_mutation(*key, op) : std::nullopt;
      if (!mutation) {
        log_debug(fmt::format("Fenix: unmapped key {}, skipping", key.value_or("None")));
        continue;
      }
      if (auto error = co_await link->ws->write_text(*mutation)) {
        log_debug(fmt::format("Fenix key send error: {}", *error));
      } else {
        log_debug(fmt::format("Fenix key \u2192 GraphQL: {} \u2192 {}{}", *key, FENIX_KEY_DATAREF_PREFIX,
                              *fenix_key_suffix(*key)));
      }
      co_await self->stopper_.sleep(self->env_->timings.fenix_key_spacing);
    }
    link->consumer_done.set();
  }

  // Kept for the tablet connection's life, across link cycles.
  FenixLinkState state_;
  int key_op_counter_ = FENIX_FIRST_KEY_OP;
};

}  // namespace

std::shared_ptr<TabletBridge> start_fenix_bridge(std::shared_ptr<BridgeEnv> env, ClientPtr tablet,
                                                 net::any_io_executor ex) {
  auto bridge = std::make_shared<FenixBridge>(std::move(env), std::move(tablet), ex);
  bridge->start();
  return bridge;
}

}  // namespace kvx
