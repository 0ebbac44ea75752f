/*
 * Tests the SDK layer under IflyLink. IflyShm opens a view of the plug-in's shared block and reads
 * the state word and the captain's CDU arrays and lights. The label-to-command key map and the
 * IFLYMessage size check are covered next. IflyKeySender finds the plug-in window, registers a
 * message number and sends each key as a 34-byte block through send_copydata. StampingWindow wraps
 * the fake window so tests can see, on the manual clock, when each send happened, and can make
 * registration fail.
 */
#include "ifly/ifly_sdk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fake_ifly_plugin.hpp"
#include "fake_ifly_ports.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

using fake_ifly::FakeIflyPlugin;
using fake_ifly::Light;

struct ReaderFixture {
  FakeIflyPlugin plugin;
  std::shared_ptr<fake_ifly::InProcessControls> controls = std::make_shared<fake_ifly::InProcessControls>();
  IflyPorts ports = fake_ifly::make_in_process_ports(plugin, controls);
  IflyShm shm{*ports.block};
};

// Four 0xFF bytes at offset 0 read back as -1, so the state word is signed. Reading before open
// gives no value, and a second open reuses the view. Light values 1 and 2 read as on and 0 as off.
// The first officer's cells and lights never appear.
TEST(IflyShm, ReadsStateScreenAndLightsOfTheCaptain) {
  ReaderFixture f;
  f.plugin.set_raw(0, {0xFF, 0xFF, 0xFF, 0xFF});
  f.plugin.set_cell(0, 0, 0, 'C', 2, true);
  f.plugin.set_cell(0, 13, 23, 'Z', 3);
  f.plugin.set_cell(1, 0, 0, 'F', 1);  // first officer: never read
  f.plugin.set_light(0, Light::FAIL, 0);
  f.plugin.set_light(0, Light::MSG, 1);
  f.plugin.set_light(0, Light::EXEC, 2);
  f.plugin.set_light(1, Light::CALL, 2);  // first officer's CALL
  f.plugin.set_light(0, Light::OFST, 2);

  EXPECT_FALSE(f.shm.read_state());  // closed
  ASSERT_TRUE(f.shm.open());
  EXPECT_TRUE(f.shm.open());  // already open: no second view
  EXPECT_EQ(f.controls->open_attempts, 1);
  EXPECT_EQ(f.shm.read_state(), -1);  // signed

  const IflyCduRead scr = f.shm.read_cdu_screen_captain();
  ASSERT_TRUE(scr.chars && scr.smalls && scr.cols);
  EXPECT_EQ((*scr.chars)[0], 'C');
  EXPECT_EQ((*scr.smalls)[0], 1);
  EXPECT_EQ((*scr.cols)[0], 2);
  EXPECT_EQ((*scr.chars)[335], 'Z');
  EXPECT_EQ((*scr.cols)[335], 3);

  const auto leds = f.shm.read_cdu_leds_captain();
  ASSERT_TRUE(leds);
  // Lights come back in a fixed order, FAIL, MSG, EXEC, CALL, OFST, whatever order they were set
  // in.
  const IflyLeds expected{{{"FAIL", false}, {"MSG", true}, {"EXEC", true}, {"CALL", false}, {"OFST", true}}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ((*leds)[i].first, expected[i].first);
    EXPECT_EQ((*leds)[i].second, expected[i].second) << expected[i].first;
  }
  // Offset 1068 holds the captain's first character cell.
  EXPECT_EQ(f.shm._read_bytes(1068, 1), std::string("C"));
}

// When a copy fails partway, the parts before it are returned, the later ones are absent, and the
// reader closes and releases its view. close is harmless when already closed. open fails while the
// block is missing. A block that vanishes under an open view makes the next read fail and close
// the reader.
TEST(IflyShm, AFailedCopyClosesTheReaderAndLaterPartsAreAbsent) {
  ReaderFixture f;
  f.plugin.set_state(1);
  ASSERT_TRUE(f.shm.open());
  f.plugin.fail_reads_from(1740);  // characters readable, small-font array not

  const IflyCduRead scr = f.shm.read_cdu_screen_captain();
  EXPECT_TRUE(scr.chars);
  EXPECT_FALSE(scr.smalls);
  EXPECT_FALSE(scr.cols);
  EXPECT_FALSE(f.shm.is_open());
  EXPECT_EQ(f.controls->views_open, 0);  // the view was released
  EXPECT_FALSE(f.shm.read_state());

  f.shm.close();  // safe when already closed
  f.plugin.fail_reads_from(std::nullopt);
  f.plugin.set_block_present(false);
  EXPECT_FALSE(f.shm.open());
  f.plugin.set_block_present(true);
  ASSERT_TRUE(f.shm.open());
  EXPECT_EQ(f.shm.read_state(), 1);
  f.plugin.set_block_present(false);  // the plug-in unloads under an open view
  EXPECT_FALSE(f.shm.read_cdu_leds_captain());
  EXPECT_FALSE(f.shm.is_open());
}

// 69 distinct names and commands, running from 1152 to 1220. Since 1220-1152+1 = 69, the commands
// form one unbroken run. Lookups are exact and case-sensitive: "exec", an empty label and
// near-miss spellings all find nothing.
TEST(IflyKeyMap, HoldsTheSixtyNineKeysWithTheirCommands) {
  const auto& map = ifly737max_key_map();
  std::set<std::string_view> names;
  std::set<std::int32_t> commands;
  for (const auto& [n, c] : map) {
    names.insert(n);
    commands.insert(c);
  }
  EXPECT_EQ(names.size(), 69u);
  EXPECT_EQ(commands.size(), 69u);
  EXPECT_EQ(*commands.begin(), 1152);
  EXPECT_EQ(*commands.rbegin(), 1220);  // one contiguous run of command numbers

  const std::map<std::string, std::int32_t> spots = {
      {"LSK1L", 1209},    {"LSK6L", 1214},     {"LSK1R", 1215},    {"LSK6R", 1220},    {"A", 1167},    {"Z", 1192},
      {"0", 1197},        {"9", 1206},         {"INIT REF", 1152}, {"FMC COMM", 1160}, {"PROG", 1161}, {"MENU", 1162},
      {"N1 LIMIT", 1163}, {"NEXT PAGE", 1165}, {"EXEC", 1166},     {"SP", 1193},       {"DEL", 1194},  {"/", 1195},
      {"CLR", 1196},      {".", 1207},         {"+/-", 1208},
  };
  for (const auto& [name, cmd] : spots) EXPECT_EQ(ifly_command_for(name), cmd) << name;
  for (const char* bad : {"INIT", "N1LIMIT", "exec", "", "LSK7L", "DEP/ARR"}) {
    EXPECT_FALSE(ifly_command_for(bad)) << bad;
  }
}

// The size check accepts sizeof(IFLYMessage) and throws runtime_error for any other size, with a
// message naming 32 as the expected size.
TEST(IflyMessage, RecordSizeCheckRefusesOtherSizes) {
  EXPECT_NO_THROW(check_ifly_message_size(sizeof(IFLYMessage)));
  try {
    check_ifly_message_size(40);
    FAIL() << "no error for a 40-byte record";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IFLYMessage size mismatch \u2014 expected 32, got 40. Check #pragma pack(8) alignment.");
  }
}

// Wraps the fake's window so every delivery is stamped with the clock's time.
class StampingWindow final : public IflyWindowPort {
 public:
  // Holds references, so the inner window and the clock must outlive this wrapper. SenderFixture
  // declares both before it.
  StampingWindow(IflyWindowPort& inner, const Clock& clock) : inner_(inner), clock_(clock) {}
  IflyWindowHandle find_window(std::string_view t) override { return inner_.find_window(t); }
  std::uint32_t register_message(std::string_view n) override {
    return register_works ? inner_.register_message(n) : 0;
  }
  // The time is recorded before forwarding, so failed sends are stamped too. An empty times list
  // therefore means no send was even tried.
  bool send_copydata(IflyWindowHandle w, std::uintptr_t d, std::span<const std::uint8_t> b) override {
    times.push_back(clock_.now());
    return inner_.send_copydata(w, d, b);
  }
  std::vector<double> times;
  bool register_works = true;

 private:
  IflyWindowPort& inner_;
  const Clock& clock_;
};

// Members are declared in dependency order: plugin, then ports, clock, window and sender, each
// built before whatever refers to it.
struct SenderFixture {
  FakeIflyPlugin plugin;
  IflyPorts ports = fake_ifly::make_in_process_ports(plugin);
  test::ManualClock clock;
  StampingWindow window{*ports.window, clock};
  IflyKeySender sender{window, clock};
};

// With no window nothing is attempted. A window titled only for MSFS2024 takes the key, but once
// "iFly Plugin" exists it is used instead. Every block carries the registered "iFly737MAX_MSG_GAU"
// number as dw_data, is 34 bytes with zero padding, and send_key passes value3 through.
TEST(IflyKeySender, SendsThirtyFourByteBlocksToThe2020WindowFirst) {
  SenderFixture f;
  EXPECT_FALSE(f.sender.send_key_by_label("EXEC"));  // no window: nothing sent
  EXPECT_TRUE(f.window.times.empty());

  f.plugin.add_window("iFly Plugin - MSFS2024");
  ASSERT_TRUE(f.sender.send_key_by_label("EXEC"));
  f.plugin.add_window("iFly Plugin");
  ASSERT_TRUE(f.sender.send_key_by_label("MENU"));
  ASSERT_TRUE(f.sender.send_key(1153, 1.0, 0.0, 0.5));

  const auto keys = f.plugin.keys();
  ASSERT_EQ(keys.size(), 3u);
  const std::uint32_t msg = f.plugin.register_message("iFly737MAX_MSG_GAU");
  EXPECT_EQ(keys[0].window_title, "iFly Plugin - MSFS2024");
  EXPECT_EQ(keys[1].window_title, "iFly Plugin");
  EXPECT_EQ(keys[2].window_title, "iFly Plugin");
  EXPECT_EQ(keys[0].command, 1166);
  EXPECT_EQ(keys[1].command, 1162);
  EXPECT_EQ(keys[2].value3, 0.5);
  for (const auto& k : keys) {
    EXPECT_EQ(k.dw_data, msg);
    EXPECT_EQ(k.size, 34u);
    EXPECT_TRUE(k.padding_zero);
    EXPECT_EQ(k.value1, 1.0);
    EXPECT_EQ(k.value2, 0.0);
  }
  // Exact bytes of one block.
  const IflyDataBlock b = make_ifly_data_block(1166, 1.0, 0.0, 0.0);
  const IflyDataBlock expected = {0x8E, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0,
                                  0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0};
  EXPECT_EQ(b, expected);
}

// CLR is sent as two blocks with the same command, value2 0.0 and then 1.0, 20 ms apart on the
// clock.
TEST(IflyKeySender, ClrIsAPressAndARelease20msApart) {
  SenderFixture f;
  f.plugin.add_window("iFly Plugin");
  ASSERT_TRUE(f.sender.send_key_by_label("CLR"));
  const auto keys = f.plugin.keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].command, 1196);
  EXPECT_EQ(keys[1].command, 1196);
  EXPECT_EQ(keys[0].value2, 0.0);
  EXPECT_EQ(keys[1].value2, 1.0);
  EXPECT_EQ(keys[0].value1, 1.0);
  EXPECT_EQ(keys[1].value1, 1.0);
  ASSERT_EQ(f.window.times.size(), 2u);
  EXPECT_NEAR(f.window.times[1] - f.window.times[0], 0.020, 1e-9);
}

// Unknown labels send nothing. A registration result of 0 stops every send. For CLR a failed press
// means no release is tried and no time is slept.
TEST(IflyKeySender, NothingIsSentWithoutMessageNumberOrCommand) {
  SenderFixture f;
  f.plugin.add_window("iFly Plugin");
  EXPECT_FALSE(f.sender.send_key_by_label("INIT"));
  EXPECT_FALSE(f.sender.send_key_by_label("N1LIMIT"));
  f.window.register_works = false;  // registration gives 0
  EXPECT_FALSE(f.sender.send_key_by_label("A"));
  EXPECT_FALSE(f.sender.send_key_by_label("CLR"));  // press fails: no release either
  EXPECT_TRUE(f.window.times.empty());
  EXPECT_EQ(f.clock.slept(), 0.0);
}

}  // namespace
}  // namespace kvx
