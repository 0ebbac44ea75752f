#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/console_colours.hpp"
#include "diagnostics/console_row_printer.hpp"
#include "diagnostics/diagnostics_console.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {
namespace {

// The next status_message text the tablet receives (other messages skipped).
std::optional<std::string> next_status_text(WsTestClient& tablet) {
  while (auto m = tablet.receive(5.0)) {
    const auto j = nlohmann::json::parse(m->data);
    if (j.at("type") == "status_message") return j.at("text").get<std::string>();
  }
  return std::nullopt;
}

// An A320 tablet without SimBridge: the overlay, the red row and the log line
// appear on the first tick and clear when the relay opens; every change of the
// overlay reaches the tablet, a change back included.
TEST(ConsoleWithTablet, SimBridgeOverlayRowAndLogFollowTheRelay) {
  TestServer srv;
  const auto port = srv.start();
  DiagnosticsConsole console(srv.ctx(), srv.handler());
  std::vector<ConsoleRow> rows;
  auto tick_on_gui = [&] {
    srv.shell().post([&] { rows = console.tick(); });
    srv.sync_gui();
  };
  tick_on_gui();  // no tablet yet: nothing to show

  WsTestClient tablet;
  ASSERT_TRUE(tablet.connect("127.0.0.1", port));
  ASSERT_TRUE(tablet.send_text(R"({"type": "identify", "aircraft": "A320", "version": "0.4.1"})"));
  ASSERT_TRUE(
      eventually([&] { return srv.state().with_registries([](auto& r) { return !r.client_aircraft.empty(); }); }));

  const std::string down_row = "SimBridge not running — launch fbw-simbridge.exe or wrong Android App Running";
  const std::string overlay = "SimBridge not running\nLaunch fbw-simbridge.exe\nor wrong Android App Running";
  tick_on_gui();
  EXPECT_EQ(next_status_text(tablet), overlay);
  EXPECT_EQ(rows, (std::vector<ConsoleRow>{{down_row, std::string(CONSOLE_COL_RED), false}}));
  EXPECT_TRUE(srv.log().contains("INFO  - Console [ERROR] " + down_row));

  tick_on_gui();  // unchanged: nothing sent
  srv.state().simbridge_connected = true;
  tick_on_gui();
  EXPECT_EQ(next_status_text(tablet), "");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().text, "SimBridge: connected");
  EXPECT_TRUE(srv.log().contains("Console [ERROR] CLEARED: " + down_row));
  EXPECT_TRUE(srv.log().contains("Console [OK   ] SimBridge: connected"));

  srv.state().simbridge_connected = false;
  tick_on_gui();
  EXPECT_EQ(next_status_text(tablet), overlay);
  EXPECT_TRUE(tablet.drain().empty());
}

}  // namespace
}  // namespace kvx::test
