#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// A well-known, always routed public host. Nothing is ever sent to it: connecting a
// UDP socket only makes the system pick the route and with it our local address.
inline constexpr std::string_view ROUTE_PROBE_ADDRESS = "8.8.8.8";
inline constexpr unsigned short ROUTE_PROBE_PORT = 80;

// Where get_local_ip looks; tests replace both.
struct LocalIpSources {
  // The local address of a UDP socket connected towards ROUTE_PROBE_ADDRESS, or
  // nullopt when there is no route (or any socket call fails).
  std::function<std::optional<std::string>()> route_probe;
  // The IPv4 addresses of the machine's host name, in resolver order; throws when
  // the look-up fails.
  std::function<std::vector<std::string>()> host_lookup;
};

// The system's sources.
LocalIpSources system_local_ip_sources();
std::optional<std::string> probe_route_address(std::string_view target, unsigned short port);
std::vector<std::string> host_name_ipv4_addresses();

// The machine's LAN IPv4 address as dotted text; never fails, never logs. Falls back
// to the first host-name address not in 127.* or 0.*, then to "127.0.0.1".
std::string get_local_ip(const LocalIpSources& sources);

}  // namespace kvx
