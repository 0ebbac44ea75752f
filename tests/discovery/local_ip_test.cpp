#include "discovery/local_ip.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace kvx {
namespace {

using Addrs = std::vector<std::string>;

// routed nullopt means the probe finds no route; probe_throws makes the probe throw instead of
// returning.
struct Case {
  const char* name;
  std::optional<std::string> routed;
  bool probe_throws;
  std::optional<Addrs> host;  // nullopt: the look-up fails
  std::string expected;
};

TEST(LocalIp, ChoosesRoutedThenHostNameThenLoopback) {
  const Case cases[] = {
      {"routed address wins", "192.168.1.20", false, Addrs{"10.0.0.5"}, "192.168.1.20"},
      {"no route: first host address outside 127/0", std::nullopt, false,
       Addrs{"127.0.1.1", "0.0.0.0", "172.17.0.2", "10.0.0.5"}, "172.17.0.2"},
      {"probe error counts as no route", std::nullopt, true, Addrs{"10.0.0.5"}, "10.0.0.5"},
      {"only loopback and 0.* addresses", std::nullopt, false, Addrs{"127.0.0.1", "0.1.2.3"}, "127.0.0.1"},
      {"empty look-up", std::nullopt, false, Addrs{}, "127.0.0.1"},
      {"look-up fails", std::nullopt, false, std::nullopt, "127.0.0.1"},
      // Only the prefixes "127." and "0." disqualify; 10.127.x.x is a LAN address.
      {"prefix match only", std::nullopt, false, Addrs{"10.127.0.1"}, "10.127.0.1"},
  };
  for (const auto& c : cases) {
    LocalIpSources s;
    // Both lambdas capture c by reference and are used only within this iteration.
    s.route_probe = [&]() -> std::optional<std::string> {
      if (c.probe_throws) throw std::runtime_error("socket");
      return c.routed;
    };
    s.host_lookup = [&]() -> Addrs {
      if (!c.host) throw std::runtime_error("lookup");
      return *c.host;
    };
    EXPECT_EQ(get_local_ip(s), c.expected) << c.name;
  }
}

TEST(LocalIp, RouteProbeReportsTheSourceAddressOfTheRoute) {
  // Towards loopback the route's source is loopback itself: the real socket path,
  // without any traffic (a UDP connect sends nothing).
  EXPECT_EQ(probe_route_address("127.0.0.1", ROUTE_PROBE_PORT), "127.0.0.1");
  // An unparsable target gives nullopt rather than an exception.
  EXPECT_EQ(probe_route_address("not an address", ROUTE_PROBE_PORT), std::nullopt);
}

TEST(LocalIp, WritesNoLogLine) {
  test::LogCapture log;
  // Aggregate order is route_probe, then host_lookup: no route and a failing look-up fall back to
  // loopback without writing any log line.
  LocalIpSources s{[] { return std::optional<std::string>(); }, []() -> Addrs { throw std::runtime_error("x"); }};
  EXPECT_EQ(get_local_ip(s), "127.0.0.1");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace kvx
