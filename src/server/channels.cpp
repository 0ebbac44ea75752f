/*
 * Placeholder channels for builds that lack the simulator, iFly or A320 bridge links. Each entry
 * point only writes a debug log line naming the step or key it drops, and an absent key is shown
 * as "(none)". The bridge channel gives every tablet a fresh LoggingBridge, whose pushes log the
 * bridge name and whose shutdown completes at once.
 */
#include "server/channels.hpp"

#include <fmt/format.h>

#include "app/log.hpp"

namespace kvx {

namespace {

// Returned by both SimBridge and Fenix starts; name_ only labels the dropped-key log line.
class LoggingBridge final : public TabletBridge {
 public:
  explicit LoggingBridge(std::string name) : name_(std::move(name)) {}
  void push_key(const OptKey& key) override {
    log_debug(fmt::format("{} bridge not available; key {} dropped", name_, key.value_or("(none)")));
  }
  boost::asio::awaitable<void> shutdown() override { co_return; }

 private:
  std::string name_;
};

}  // namespace

void LoggingSimChannel::start() {
  log_debug("Simulator link not built in; SimConnect thread not started");
}

void LoggingSimChannel::send_key_to_pmdg(const OptKey& key, const std::string& side) {
  log_debug(fmt::format("PMDG key path not available: {} ({})", key.value_or("(none)"), side));
}

void LoggingIflyChannel::ensure_ifly_loop_started() {
  log_debug("iFly link not built in");
}

void LoggingIflyChannel::send_key_to_ifly(const OptKey& key) {
  log_debug(fmt::format("iFly key path not available: {}", key.value_or("(none)")));
}

std::shared_ptr<TabletBridge> LoggingBridgeChannel::start_simbridge(ClientPtr) {
  return std::make_shared<LoggingBridge>("SimBridge");
}

std::shared_ptr<TabletBridge> LoggingBridgeChannel::start_fenix(ClientPtr) {
  return std::make_shared<LoggingBridge>("Fenix");
}

}  // namespace kvx
