/*
 * Builds the LAN discovery from the platform advertiser and the system's local-IP sources.
 */
#include "discovery/lan_discovery.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

std::unique_ptr<Discovery> make_discovery(AppContext&) {
  return std::make_unique<LanDiscovery>(make_platform_advertiser(), system_local_ip_sources());
}

}  // namespace kvx
