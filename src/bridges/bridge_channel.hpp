#pragma once

#include <map>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "bridges/bridge_support.hpp"
#include "server/channels.hpp"

namespace kvx {

// The A320 bridges: one SimBridge relay per "A320" tablet and one Fenix EFB link
// per "FENIXA320" tablet, all on the server loop. A tablet that identifies again
// keeps only its newest bridge: the one it had is shut down first.
class A320BridgeChannel final : public BridgeChannel {
 public:
  // Without an executor the bridges run on the server loop found in the shared record.
  explicit A320BridgeChannel(AppContext ctx, BridgeEndpoints endpoints = {}, BridgeTimings timings = {},
                             std::optional<boost::asio::any_io_executor> executor = std::nullopt);

  void check_simbridge() override;
  std::shared_ptr<TabletBridge> start_simbridge(ClientPtr tablet) override;
  std::shared_ptr<TabletBridge> start_fenix(ClientPtr tablet) override;
  void release(const ClientPtr& tablet) override;

 private:
  std::optional<boost::asio::any_io_executor> executor();
  void retire_previous(const ClientPtr& tablet, const std::optional<boost::asio::any_io_executor>& ex);

  std::shared_ptr<BridgeEnv> env_;
  std::optional<boost::asio::any_io_executor> executor_;
  // Each tablet's current bridge (server loop only). The bridge holds its tablet,
  // so a key here is never reused while its bridge lives.
  std::map<const TabletConnection*, std::weak_ptr<TabletBridge>> live_;
};

}  // namespace kvx
