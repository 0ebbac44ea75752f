/*
 * Tests IflyLink's polling thread and its key entry point against the in-process fake plug-in.
 * Each test reads its results from the captured log lines, the shared SimConnectState flags and
 * the key records held by the fake plug-in. Thread checks go through eventually, because the link
 * runs its loop on a thread of its own.
 */
#include "ifly/ifly_link.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/sim_connect_state.hpp"
#include "fake_ifly_plugin.hpp"
#include "fake_ifly_ports.hpp"
#include "ifly/ifly_fixture.hpp"
#include "support/test_support.hpp"

namespace kvx::test {
namespace {

// Members are built in declaration order and destroyed in reverse. The link is last, so it is
// destroyed first, and its thread is stopped before the state, broadcasts and plug-in it refers to
// go away.
struct LinkFixture {
  LogCapture log;
  ManualClock clock;
  SimConnectState state;
  RecordingBroadcasts broadcasts;
  fake_ifly::FakeIflyPlugin plugin;
  // The ports share these controls with the fixture, so a test can still set read_throws and read
  // views_open after the link owns the ports.
  std::shared_ptr<fake_ifly::InProcessControls> controls = std::make_shared<fake_ifly::InProcessControls>();
  // The link is held by pointer so a test can reset it midway to stop and join the thread, and
  // then check the state it leaves behind.
  std::unique_ptr<IflyLink> link =
      std::make_unique<IflyLink>(state, broadcasts, fake_ifly::make_in_process_ports(plugin, controls), clock);

  // Counts whole-message matches, so one "started" line can be told apart from two.
  int count(const std::string& message) {
    int n = 0;
    for (const auto& m : log.messages()) n += m == message;
    return n;
  }
};

// Thread names can be seen (through /proc) on Linux only.
bool thread_names_visible() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

// Reads each thread's comm file under /proc/self/task. The error_code overload gives an empty
// iteration and false, not an exception, when the directory cannot be opened.
bool a_thread_is_named(const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(IflyPollingThread, StartsOnceStopsOnTheFlagAndStartsAgain) {
  LinkFixture f;
  f.plugin.set_state(1);
  f.link->ensure_ifly_loop_started();
  f.link->ensure_ifly_loop_started();  // already running: no second thread
  ASSERT_TRUE(eventually([&] { return f.state.ifly_sdk_active.load(); }));
  if (thread_names_visible()) {
    EXPECT_TRUE(a_thread_is_named("iflyPoll"));
  }
  EXPECT_EQ(f.count("INFO - iFly polling thread started"), 1);

  // Clearing the shared running flag is what tells the thread to quit. The test then waits for the
  // stopped log line, not for the flag.
  f.state.ifly_thread_running = false;  // quit
  ASSERT_TRUE(eventually([&] { return f.count("INFO - iFly polling thread stopped") == 1; }));
  EXPECT_FALSE(f.state.ifly_sdk_active);
  if (thread_names_visible()) {
    EXPECT_TRUE(eventually([] { return !a_thread_is_named("iflyPoll"); }));
  }

  f.link->ensure_ifly_loop_started();  // a later iFly tablet
  ASSERT_TRUE(eventually([&] { return f.state.ifly_sdk_active.load(); }));
  EXPECT_EQ(f.count("INFO - iFly polling thread started"), 2);
  // Destroying the link stops and joins the thread. So right after reset the running flag is
  // already false and the second stopped line is already logged, with no waiting.
  f.link.reset();  // stops and joins
  EXPECT_FALSE(f.state.ifly_thread_running);
  EXPECT_EQ(f.count("INFO - iFly polling thread stopped"), 2);
}

TEST(IflyPollingThread, AnUnexpectedFailureEndsTheThreadWithItsLogLines) {
  LinkFixture f;
  f.plugin.set_state(1);
  f.controls->read_throws = true;
  f.link->ensure_ifly_loop_started();
  // Waits for both the flag and the final log line before comparing the whole log. The exact list
  // shows that the crash is logged and then followed by the usual stopped line.
  ASSERT_TRUE(eventually([&] { return !f.state.ifly_thread_running.load(); }));
  ASSERT_TRUE(eventually([&] { return f.count("INFO - iFly polling thread stopped") == 1; }));
  const auto m = f.log.messages();
  const std::vector<std::string> expected = {
      "INFO - iFly polling thread started",
      "INFO - iFly shared memory opened (name='iFly737MAX_SDK_FileMappingObject')",
      "ERROR - iFly polling thread crashed: fake view fault",
      "INFO - iFly polling thread stopped",
  };
  EXPECT_EQ(m, expected);
  EXPECT_EQ(f.controls->views_open, 0);
  EXPECT_FALSE(f.state.ifly_sdk_active);

  // Once the fault is cleared, a later ensure_ifly_loop_started starts a fresh thread after the
  // crash.
  f.controls->read_throws = false;  // the next identify starts it again
  f.link->ensure_ifly_loop_started();
  EXPECT_TRUE(eventually([&] { return f.state.ifly_sdk_active.load(); }));
}

// messages is the number of key records the plug-in receives: 1 for a sent key, 2 for CLR (press
// and release) and 0 when nothing is sent. Each case gets a fresh fixture, so the log and the key
// records start empty.
TEST(IflyKeyEntry, WritesOneOfFourLinesPerKey) {
  struct Case {
    const char* name;
    OptKey key;
    bool window;
    bool window_2024_only;
    std::string line;
    std::size_t messages;
  };
  // An unknown key logs the map error even with no window, so the map check comes before the
  // window lookup. A missing key prints as None. A key holding a single quote is shown in double
  // quotes. A window titled only for MSFS2024 still takes the key.
  const Case cases[] = {
      {"sent", std::string("DEP ARR"), true, false, "DEBUG - iFly key sent: 'DEP ARR'", 1},
      {"CLR pair", std::string("CLR"), true, false, "DEBUG - iFly key sent: 'CLR'", 2},
      {"2024 window", std::string("EXEC"), false, true, "DEBUG - iFly key sent: 'EXEC'", 1},
      {"no window", std::string("EXEC"), false, false,
       "DEBUG - iFly key 'EXEC' dropped \u2014 iFly window not found (MSFS + iFly aircraft not running)", 0},
      {"unknown with window", std::string("INIT"), true, false,
       "ERROR - iFly key 'INIT' not in IFLY737MAX_KEY_MAP (Android key dictionary out of sync with SDK)", 0},
      {"unknown without window", std::string("N1LIMIT"), false, false,
       "ERROR - iFly key 'N1LIMIT' not in IFLY737MAX_KEY_MAP (Android key dictionary out of sync with SDK)", 0},
      {"no key", std::nullopt, true, false,
       "ERROR - iFly key None not in IFLY737MAX_KEY_MAP (Android key dictionary out of sync with SDK)", 0},
      {"quoted form", std::string("it's"), true, false,
       "ERROR - iFly key \"it's\" not in IFLY737MAX_KEY_MAP (Android key dictionary out of sync with SDK)", 0},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    if (c.window) f.plugin.add_window("iFly Plugin");
    if (c.window_2024_only) f.plugin.add_window("iFly Plugin - MSFS2024");
    f.link->send_key_to_ifly(c.key);
    EXPECT_EQ(f.log.messages(), std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(f.plugin.keys().size(), c.messages) << c.name;
  }
}

// The window goes away between the entry point's lookup and the send.
class VanishingWindow final : public IflyWindowPort {
 public:
  // Only the first lookup of "iFly Plugin" finds handle 7; every other title and every later
  // lookup gives 0. Registration returns a non-zero number, so the send reaches send_copydata,
  // which reports failure.
  IflyWindowHandle find_window(std::string_view t) override { return t == "iFly Plugin" && lookups++ == 0 ? 7 : 0; }
  std::uint32_t register_message(std::string_view) override { return 0xC000; }
  bool send_copydata(IflyWindowHandle, std::uintptr_t, std::span<const std::uint8_t>) override { return false; }
  int lookups = 0;
};

// Platform ports are used with only the window replaced. "A" is a known key and the window was
// found once, so the log reports a failed send rather than a missing window.
TEST(IflyKeyEntry, AWindowLostBeforeTheSendIsReportedAsAFailedSend) {
  LogCapture log;
  ManualClock clock;
  SimConnectState state;
  RecordingBroadcasts broadcasts;
  IflyPorts ports = make_platform_ifly_ports();
  ports.window = std::make_shared<VanishingWindow>();
  IflyLink link(state, broadcasts, ports, clock);
  link.send_key_to_ifly(std::string("A"));
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "ERROR - iFly key send FAILED for 'A' (SendMessage returned 0 \u2014 investigate)"});
}

}  // namespace
}  // namespace kvx::test
