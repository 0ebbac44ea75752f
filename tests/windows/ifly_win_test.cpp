// The iFly reader and key sender on the real Win32 calls, against the fake
// plug-in running as its own process.
#include <gtest/gtest.h>

#include <string>

#include "ifly/ifly_sdk.hpp"
#include "windows/win_test_support.hpp"

namespace kvx::test {
namespace {

std::string row_text(const IflyCduBytes& chars, int row) {
  std::string s;
  for (int c = 0; c < IFLY_CDU_COLS; ++c) {
    const auto b = chars[static_cast<std::size_t>(row * IFLY_CDU_COLS + c)];
    s += b == 0 ? ' ' : static_cast<char>(b);
  }
  return s;
}

bool lit(const IflyLeds& leds, const std::string& name) {
  for (const auto& [n, on] : leds) {
    if (name == n) return on;
  }
  return false;
}

struct IflyWin : ::testing::Test {
  IflyPorts ports = make_platform_ifly_ports();
  ManualClock clock;
  IflyShm shm{*ports.block};
  IflyKeySender sender{*ports.window, clock};
};

TEST_F(IflyWin, NothingToReadOrSendWithoutThePlugin) {
  EXPECT_FALSE(shm.open());
  EXPECT_FALSE(shm.is_open());
  EXPECT_FALSE(shm.read_state().has_value());
  EXPECT_EQ(sender.find_ifly_window(), 0u);
  EXPECT_NE(sender.register_ifly_msg(), 0u);
  EXPECT_FALSE(sender.send_key_by_label("EXEC"));
  EXPECT_FALSE(sender.send_clr_press_release());
}

TEST_F(IflyWin, ReaderSeesTheBlockThePluginPublishes) {
  FakeIflyProcess plugin;
  ASSERT_TRUE(plugin.ready());
  ASSERT_TRUE(shm.open());
  EXPECT_EQ(shm.read_state(), 1);

  const IflyCduRead screen = shm.read_cdu_screen_captain();
  ASSERT_TRUE(screen.chars && screen.smalls && screen.cols);
  EXPECT_EQ(row_text(*screen.chars, 0).substr(10, 5), "IDENT");
  EXPECT_NE((*screen.smalls)[1 * IFLY_CDU_COLS + 1], 0) << "the MODEL label is in the small font";

  auto leds = shm.read_cdu_leds_captain();
  ASSERT_TRUE(leds);
  EXPECT_TRUE(lit(*leds, "EXEC"));
  EXPECT_FALSE(lit(*leds, "MSG"));

  // A dim light reads as lit; the state is a signed number.
  plugin.command("light MSG 1");
  plugin.command("state -1");
  EXPECT_TRUE(eventually([&] { return shm.read_state() == -1; }));
  leds = shm.read_cdu_leds_captain();
  ASSERT_TRUE(leds);
  EXPECT_TRUE(lit(*leds, "MSG"));
}

TEST_F(IflyWin, KeysArriveAsCopyDataWithTheRegisteredMessage) {
  FakeIflyProcess plugin;
  ASSERT_TRUE(plugin.ready());
  EXPECT_NE(sender.find_ifly_window(), 0u);

  EXPECT_TRUE(sender.send_key_by_label("EXEC"));
  EXPECT_TRUE(sender.send_clr_press_release());
  EXPECT_FALSE(sender.send_key_by_label("INIT")) << "not a key of the map";
  EXPECT_TRUE(sender.send_key_by_label("A"));

  ASSERT_TRUE(plugin.wait_keys(4));
  const auto keys = plugin.keys();
  ASSERT_EQ(keys.size(), 4u);
  const std::string common = "window=\"iFly Plugin\" registered=1 cbData=34 ";
  EXPECT_EQ(keys[0], "key " + common + "command=1166 v1=1 v2=0 v3=0 zero_padding=1");
  EXPECT_EQ(keys[1], "key " + common + "command=1196 v1=1 v2=0 v3=0 zero_padding=1");
  EXPECT_EQ(keys[2], "key " + common + "command=1196 v1=1 v2=1 v3=0 zero_padding=1");
  EXPECT_EQ(keys[3], "key " + common + "command=1167 v1=1 v2=0 v3=0 zero_padding=1");
  EXPECT_DOUBLE_EQ(clock.slept(), CLR_PRESS_HOLD_MS / 1000.0);
}

TEST_F(IflyWin, TheMsfs2020WindowWinsAndThe2024WindowServesAlone) {
  {
    FakeIflyProcess plugin({"--window", "iFly Plugin - MSFS2024", "--window", "iFly Plugin"});
    ASSERT_TRUE(plugin.ready());
    EXPECT_TRUE(sender.send_key_by_label("MENU"));
    ASSERT_TRUE(plugin.wait_keys(1));
    EXPECT_NE(plugin.keys()[0].find("window=\"iFly Plugin\" "), std::string::npos) << plugin.keys()[0];
  }
  FakeIflyProcess plugin({"--window", "iFly Plugin - MSFS2024"});
  ASSERT_TRUE(plugin.ready());
  EXPECT_TRUE(sender.send_key_by_label("MENU"));
  ASSERT_TRUE(plugin.wait_keys(1));
  EXPECT_NE(plugin.keys()[0].find("window=\"iFly Plugin - MSFS2024\" "), std::string::npos) << plugin.keys()[0];
  EXPECT_NE(plugin.keys()[0].find(" command=1162 "), std::string::npos) << plugin.keys()[0];
}

TEST_F(IflyWin, PluginThatDisappearsWhileReadIsPickedUpAgainWhenItReturns) {
  FakeIflyProcess plugin;
  ASSERT_TRUE(plugin.ready());
  ASSERT_TRUE(shm.open());
  ASSERT_EQ(shm.read_state(), 1);

  // The process dies while we hold a view: our view keeps the block alive, so
  // reads go on without faulting; keys find no window.
  plugin.kill();
  EXPECT_EQ(shm.read_state(), 1);
  EXPECT_TRUE(shm.read_cdu_screen_captain().chars.has_value());
  EXPECT_EQ(sender.find_ifly_window(), 0u);
  EXPECT_FALSE(sender.send_key_by_label("EXEC"));

  // A restarted plug-in opens the same block again: the open reader sees it.
  plugin.start({"--blank"});
  ASSERT_TRUE(plugin.ready());
  plugin.command("text 5 0 RESTARTED");
  EXPECT_TRUE(eventually([&] {
    const auto s = shm.read_cdu_screen_captain();
    return s.chars && row_text(*s.chars, 5).starts_with("RESTARTED");
  }));
  EXPECT_TRUE(sender.send_key_by_label("EXEC"));
}

TEST_F(IflyWin, BlockClosedByThePluginCannotBeReopened) {
  FakeIflyProcess plugin;
  ASSERT_TRUE(plugin.ready());
  plugin.command("block close");
  // Once the plug-in has let go and we hold nothing, the name is gone.
  EXPECT_TRUE(eventually([&] {
    const bool opened = shm.open();
    shm.close();
    return !opened;
  }));
  plugin.command("block open");
  EXPECT_TRUE(eventually([&] { return shm.open(); }));
  // The new block is named before the plug-in has filled it.
  EXPECT_TRUE(eventually([&] { return shm.read_state() == 1; }));
  shm.close();
  shm.close();  // safe twice
  EXPECT_FALSE(shm.is_open());
  EXPECT_FALSE(shm.read_state().has_value());
}

}  // namespace
}  // namespace kvx::test
