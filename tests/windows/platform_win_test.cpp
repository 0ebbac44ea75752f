// Start-up's Windows-only steps on the real system: the DPI step when the
// awareness is already set, the application folder, and DNS-SD where the system
// library lacks it.
// Winsock before windows.h: Asio, through the discovery headers, needs that order.
#include <winsock2.h>

#include <shellscalingapi.h>

#include <gtest/gtest.h>

#include "app/platform.hpp"
#include "discovery/lan_discovery.hpp"
#include "discovery/mdns_advertiser.hpp"
#include "windows/win_test_support.hpp"

namespace kvx::test {
namespace {

TEST(PlatformWin, DpiStepToleratesAwarenessAlreadySet) {
  // The first call may set it; the second is refused by the system ("already
  // set") and must neither fail nor fall back to a weaker awareness.
  set_dpi_awareness();
  set_dpi_awareness();
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  ASSERT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_EQ(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), E_ACCESSDENIED);
}

TEST(PlatformWin, AppDirectoryIsTheExecutablesFolder) {
  EXPECT_TRUE(std::filesystem::exists(get_app_directory() / "windows_tests.exe"));
}

TEST(PlatformWin, DnsSdMissingFromTheSystemIsReportedAsNotAvailable) {
  HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
  if (dnsapi && GetProcAddress(dnsapi, "DnsServiceRegister")) GTEST_SKIP() << "this system has DNS-SD";

  EXPECT_THROW(make_platform_advertiser()->start(), MdnsUnavailable);

  LogCapture log;
  LanDiscovery discovery(make_platform_advertiser(), LocalIpSources{});
  discovery.start_mdns("127.0.0.1", 8765);
  EXPECT_FALSE(discovery.has_mdns_responder());
  EXPECT_TRUE(log.contains("mDNS not available \u2014 auto-discovery disabled"));
  discovery.stop_mdns();
}

}  // namespace
}  // namespace kvx::test
