#include <cstdlib>

#include <gtest/gtest.h>

#include "discovery/lan_discovery.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

// Without a system bus the Avahi facility is missing: one ERROR line, nothing runs.
// The bus address points into an empty folder, so this never reaches a real daemon.
TEST(AvahiAdvertiser, NoSystemBusIsAMissingFacility) {
  test::TempDir dir;
  const std::string bus = "unix:path=" + (dir.path() / "no_bus_socket").string();
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
  test::LogCapture log;
  {
    LanDiscovery d(make_platform_advertiser(), {});
    d.start_mdns("10.77.0.1", 8765);
    EXPECT_FALSE(d.has_mdns_responder());
    d.stop_mdns();
  }
  if (old)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  const auto m = log.messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].starts_with("ERROR - mDNS not available — auto-discovery disabled (")) << m[0];
}

}  // namespace
}  // namespace kvx
