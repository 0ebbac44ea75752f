/*
 * Creates and tracks the per-tablet A320 bridges. start_simbridge and start_fenix each find an
 * executor and retire the tablet's current bridge through retire_previous. They then start the new
 * bridge and record it in live_ as a weak pointer; release only retires. Without an executor a
 * NoLoopBridge that ignores keys is returned, so callers always receive a bridge. check_simbridge
 * probes the SimBridge TCP port with the configured host and timeout.
 */
#include "bridges/bridge_channel.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "bridges/simbridge_protocol.hpp"

namespace kvx {

namespace net = boost::asio;

namespace {

// Stands in when no server loop can be found; never expected in the product.
class NoLoopBridge final : public TabletBridge {
 public:
  void push_key(const OptKey&) override {}
  net::awaitable<void> shutdown() override { co_return; }
};

}  // namespace

A320BridgeChannel::A320BridgeChannel(AppContext ctx, BridgeEndpoints endpoints, BridgeTimings timings,
                                     std::optional<net::any_io_executor> executor)
    : env_(std::make_shared<BridgeEnv>(BridgeEnv{ctx, std::move(endpoints), timings})),
      executor_(std::move(executor)) {}

void A320BridgeChannel::check_simbridge() {
  const BridgeEnv& env = *env_;
  kvx::check_simbridge(env.ctx.settings, [&env] {
    return probe_tcp(env.endpoints.host, env.endpoints.simbridge_port, env.timings.probe_timeout);
  });
}

std::optional<net::any_io_executor> A320BridgeChannel::executor() {
  if (executor_) return executor_;
  // The shared record's loop is used only when it is an AsioServerLoop; any other loop type, or
  // none, gives no executor.
  auto loop = std::dynamic_pointer_cast<AsioServerLoop>(env_->ctx.state.loop_ref.get());
  if (!loop) return std::nullopt;
  return net::any_io_executor(loop->io().get_executor());
}

void A320BridgeChannel::retire_previous(const ClientPtr& tablet, const std::optional<net::any_io_executor>& ex) {
  // Entries whose bridge has ended are purged first, which keeps the map small and drops keys
  // whose tablet may be gone.
  std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
  auto it = live_.find(tablet.get());
  if (it == live_.end()) return;
  auto old = it->second.lock();
  live_.erase(it);
  // Without an executor the old bridge is only forgotten, not shut down.
  if (!old || !ex) return;
  // The tablet's handler now holds only the new bridge; the old one closes its
  // link in the background. Its connected flag is cleared by its own relay end.
  net::co_spawn(
      *ex, [old]() -> net::awaitable<void> { co_await old->shutdown(); }, net::detached);
}

std::shared_ptr<TabletBridge> A320BridgeChannel::start_simbridge(ClientPtr tablet) {
  const auto ex = executor();
  retire_previous(tablet, ex);
  if (!ex) {
    log_error("SimBridge relay not started: the server loop is not running");
    return std::make_shared<NoLoopBridge>();
  }
  auto bridge = start_simbridge_bridge(env_, tablet, *ex);
  // Only a weak pointer is stored; the caller's strong pointer keeps the bridge alive.
  live_[tablet.get()] = bridge;
  return bridge;
}

void A320BridgeChannel::release(const ClientPtr& tablet) {
  retire_previous(tablet, executor());
}

std::shared_ptr<TabletBridge> A320BridgeChannel::start_fenix(ClientPtr tablet) {
  const auto ex = executor();
  retire_previous(tablet, ex);
  if (!ex) {
    log_error("Fenix link not started: the server loop is not running");
    return std::make_shared<NoLoopBridge>();
  }
  auto bridge = start_fenix_bridge(env_, tablet, *ex);
  live_[tablet.get()] = bridge;
  return bridge;
}

}  // namespace kvx
