// A tablet identified as the iFly 737 MAX, end to end: the real tablet server,
// the iFly link and the fake plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_ifly_plugin.hpp"
#include "fake_ifly_ports.hpp"
#include "ifly/ifly_link.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {
namespace {

using json = nlohmann::json;

// Manual time for the poller that also gives the processor away for a moment
// per wait, so the polling thread does not spin while the test waits for it.
class PacedClock final : public Clock {
 public:
  double now() const override { return inner_.now(); }
  void sleep_for(double seconds) override {
    inner_.sleep_for(seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  ManualClock inner_;
};

std::string row_text(const json& row) {
  std::string s;
  for (const auto& cell : row) s += cell["s"].get<std::string>();
  return s;
}

TEST(IflyTablet, SeesTheIflyPageAndLightsAndItsKeysReachThePluginInOrder) {
  fake_ifly::FakeIflyPlugin plugin;
  plugin.set_state(1);
  plugin.show_ident_page();
  plugin.add_window("iFly Plugin");
  plugin.set_interactive(true);

  TestServer srv;
  PacedClock clock;
  IflyLink link(srv.state(), srv.handler(), fake_ifly::make_in_process_ports(plugin), clock);
  srv.set_channels({nullptr, &link, nullptr});
  const auto port = srv.start();

  WsTestClient tablet;
  ASSERT_TRUE(tablet.connect("127.0.0.1", port));
  ASSERT_TRUE(tablet.send_text(R"({"type": "identify", "aircraft": "IFLY737MAX", "version": "0.4.1"})"));

  // Wait for the iFly page with the EXEC light lit: the first screen may be the
  // blank one cached before the poller's first pass.
  bool page = false, exec_lit = false;
  for (int i = 0; i < 50 && !(page && exec_lit); ++i) {
    auto msg = tablet.receive();
    ASSERT_TRUE(msg);
    const json j = json::parse(msg->data);
    if (j["type"] == "screen_update" && row_text(j["screen"][0]).find("IDENT") != std::string::npos) {
      page = true;
      EXPECT_EQ(j["aircraft"], "IFLY737MAX");
      EXPECT_EQ(j["led"], true);  // the iFly EXEC light rides on the screen message
      EXPECT_EQ(j["screen"][10][0], json::parse(R"({"s": "\u25AE", "c": 0, "f": 0})"));
      EXPECT_EQ(j["screen"][1][1]["f"], 1);
    }
    if (j["type"] == "led_update" && j["name"] == "EXEC" && j["led_on"] == true) exec_lit = true;
  }
  ASSERT_TRUE(page);
  ASSERT_TRUE(exec_lit);

  for (const char* key : {"K", "V", "CLR", "X", "1", "EXEC"}) {
    ASSERT_TRUE(tablet.send_text(std::string(R"({"type": "key_press", "key": ")") + key + "\"}"));
  }
  ASSERT_TRUE(eventually([&] { return plugin.keys().size() == 7; }));
  std::vector<std::pair<std::int32_t, double>> got;
  for (const auto& k : plugin.keys()) got.emplace_back(k.command, k.value2);
  const std::vector<std::pair<std::int32_t, double>> expected = {{1177, 0.0}, {1188, 0.0}, {1196, 0.0}, {1196, 1.0},
                                                                 {1190, 0.0}, {1198, 0.0}, {1166, 0.0}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(plugin.scratchpad(), "KX1");

  // The plug-in's changes come back: the scratchpad line, and EXEC going out.
  bool scratchpad = false, exec_off = false;
  for (int i = 0; i < 50 && !(scratchpad && exec_off); ++i) {
    auto msg = tablet.receive();
    ASSERT_TRUE(msg);
    const json j = json::parse(msg->data);
    if (j["type"] == "screen_update" && row_text(j["screen"][13]).rfind("KX1 ", 0) == 0) scratchpad = true;
    if (j["type"] == "led_update" && j["name"] == "EXEC" && j["led_on"] == false) exec_off = true;
  }
  EXPECT_TRUE(scratchpad);
  EXPECT_TRUE(exec_off);
  tablet.close();
}

}  // namespace
}  // namespace kvx::test
