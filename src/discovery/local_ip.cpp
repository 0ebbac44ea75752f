/*
 * Finds the machine's LAN IPv4 address. It first takes the local end of a UDP socket connected
 * toward a probe host, then the resolved addresses of the host name, and last falls back to
 * loopback. system_local_ip_sources binds the two real probes into LocalIpSources. get_local_ip
 * runs those sources, or test replacements, in that order and swallows any exception either
 * throws.
 */
#include "discovery/local_ip.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/udp.hpp>

namespace kvx {

namespace asio = boost::asio;
using asio::ip::udp;

std::optional<std::string> probe_route_address(std::string_view target, unsigned short port) {
  // A UDP connect does not block, so the socket needs no time-out of its own; the
  // socket is closed by its destructor on every path.
  try {
    asio::io_context io;
    udp::socket sock(io);
    boost::system::error_code ec;
    sock.open(udp::v4(), ec);
    if (ec) return std::nullopt;
    // Text that is not a dotted IPv4 address yields nullopt here instead of an exception.
    const auto addr = asio::ip::make_address_v4(std::string(target), ec);
    if (ec) return std::nullopt;
    sock.connect(udp::endpoint(addr, port), ec);
    if (ec) return std::nullopt;
    const auto local = sock.local_endpoint(ec);
    if (ec) return std::nullopt;
    return local.address().to_string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> host_name_ipv4_addresses() {
  asio::io_context io;
  udp::resolver resolver(io);
  const auto results = resolver.resolve(udp::v4(), asio::ip::host_name(), "");  // throws on failure
  std::vector<std::string> out;
  for (const auto& entry : results) {
    const auto a = entry.endpoint().address();
    if (a.is_v4()) out.push_back(a.to_string());
  }
  return out;
}

LocalIpSources system_local_ip_sources() {
  return {[] { return probe_route_address(ROUTE_PROBE_ADDRESS, ROUTE_PROBE_PORT); },
          [] { return host_name_ipv4_addresses(); }};
}

std::string get_local_ip(const LocalIpSources& sources) {
  try {
    if (sources.route_probe) {
      if (auto ip = sources.route_probe()) return *ip;
    }
  } catch (...) {
  }
  try {
    if (sources.host_lookup) {
      for (const auto& ip : sources.host_lookup()) {
        // Skips loopback and 0.* entries; the first address left in resolver order is returned.
        if (ip.starts_with("127.") || ip.starts_with("0.")) continue;
        return ip;
      }
    }
  } catch (...) {
  }
  // Reached when the probe gives nullopt or throws and the look-up throws or yields only skipped
  // addresses.
  return "127.0.0.1";
}

}  // namespace kvx
