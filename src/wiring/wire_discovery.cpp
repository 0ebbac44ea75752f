#include "wiring/module_factories.hpp"

namespace kvx {

namespace {
class NoDiscovery final : public Discovery {
 public:
  std::string get_local_ip() override { return "127.0.0.1"; }
  void start_mdns(const std::string&, int) override {}
  void stop_mdns() override {}
};
}  // namespace

std::unique_ptr<Discovery> make_discovery(AppContext&) {
  return std::make_unique<NoDiscovery>();
}

}  // namespace kvx
