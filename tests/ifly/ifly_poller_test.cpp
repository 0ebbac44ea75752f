/*
 * Drives IflyLink::poll_once one pass at a time against the fake plug-in, checking the wait each
 * pass returns, what it broadcasts and what it logs. The fixture's HeldLoop keeps the updates a
 * pass posts until pass() runs them. Its ManualClock moves exactly by each returned wait, so
 * back-off timings can be checked to the step. One IflyPollSession over the fake's shared block is
 * reused for every pass, so an open view carries over from one pass to the next.
 */
#include "ifly/ifly_link.hpp"

#include <gtest/gtest.h>

#include "app/sim_connect_state.hpp"
#include "fake_ifly_plugin.hpp"
#include "fake_ifly_ports.hpp"
#include "ifly/ifly_fixture.hpp"
#include "support/test_support.hpp"

namespace kvx::test {
namespace {

using fake_ifly::Light;

struct PollerFixture {
  LogCapture log;
  ManualClock clock;
  SimConnectState state;
  std::shared_ptr<HeldLoop> loop = std::make_shared<HeldLoop>();
  RecordingBroadcasts broadcasts;
  fake_ifly::FakeIflyPlugin plugin;
  std::shared_ptr<fake_ifly::InProcessControls> controls = std::make_shared<fake_ifly::InProcessControls>();
  IflyPorts ports = fake_ifly::make_in_process_ports(plugin, controls);
  IflyLink link{state, broadcasts, ports, clock};
  IflyPollSession session{*ports.block};

  // The loop is registered so posts succeed. cdu_screen is seeded with a blank screen so a test
  // can read a cell before anything has been decoded.
  PollerFixture() {
    state.loop_ref.set(loop);
    state.cdu_screen.set(make_screen(create_empty_screen()));
  }
  // One pass, then what it sent; the clock moves by the wait the pass asked for.
  std::vector<std::string> pass(double* wait = nullptr) {
    // poll_once returns the wait in seconds. Advancing the clock by it moves the retry timers, and
    // running the posted tasks afterwards is what produces the broadcasts.
    const double w = link.poll_once(session);
    if (wait) *wait = w;
    clock.advance(w);
    loop->run_posted();
    return broadcasts.take();
  }
  // rfind at position 0 acts as a starts-with test, so DEBUG lines are left out.
  std::vector<std::string> info_lines() {
    std::vector<std::string> out;
    for (auto& m : log.messages())
      if (m.rfind("INFO", 0) == 0 || m.rfind("ERROR", 0) == 0) out.push_back(m);
    return out;
  }
};

// The first pass tries to open at t=0, returns a 0.5 s wait and leaves the clock at 0.5. The retry
// must wait until 5.0 s after that first try, and none of this is logged.
TEST(IflyPoller, WithoutTheBlockTriesAtOnceThenEveryFiveSecondsSilently) {
  PollerFixture f;
  f.plugin.set_block_present(false);
  double wait = 0;
  EXPECT_TRUE(f.pass(&wait).empty());
  EXPECT_EQ(wait, 0.5);
  EXPECT_EQ(f.controls->open_attempts, 1);
  // These nine passes run at t=0.5 through 4.5 and end with the clock at 5.0, so the next pass is
  // the first one to retry.
  for (int i = 0; i < 9; ++i) f.pass();  // 4.5 s more: still inside the back-off
  EXPECT_EQ(f.controls->open_attempts, 1);
  f.pass();  // 5.0 s after the first attempt
  EXPECT_EQ(f.controls->open_attempts, 2);
  EXPECT_FALSE(f.state.ifly_sdk_active);
  EXPECT_TRUE(f.log.lines().empty());
}

// States 0, 2 and -1 all count as not running. Each gives a 0.5 s wait and no broadcast, the
// single open view stays open, and the screen is left undecoded.
TEST(IflyPoller, StateNotRunningKeepsTheReaderOpenAndSendsNothing) {
  PollerFixture f;
  f.plugin.show_ident_page();
  for (std::int32_t st : {0, 2, -1}) {
    f.plugin.set_state(st);
    double wait = 0;
    EXPECT_TRUE(f.pass(&wait).empty()) << st;
    EXPECT_EQ(wait, 0.5);
    EXPECT_FALSE(f.state.ifly_sdk_active);
  }
  EXPECT_EQ(f.controls->open_attempts, 1);
  EXPECT_EQ(f.controls->views_open, 1);
  EXPECT_EQ(f.state.cdu_screen.get()->at(0)[10].symbol, " ");  // not decoded
  EXPECT_EQ(f.info_lines(),
            std::vector<std::string>{"INFO - iFly shared memory opened (name='iFly737MAX_SDK_FileMappingObject')"});
}

TEST(IflyPoller, RunningAircraftScreenIsSentOnceAndOnlyAgainOnAChange) {
  PollerFixture f;
  f.plugin.set_state(1);
  f.plugin.show_ident_page();  // EXEC lit
  double wait = 0;
  // A running aircraft gets a 0.055 s wait. The first pass sends the screen and the lit EXEC light
  // and stores both in the shared state.
  EXPECT_EQ(f.pass(&wait), (std::vector<std::string>{"screen capt", "led EXEC on capt"}));
  EXPECT_EQ(wait, 0.055);
  EXPECT_TRUE(f.state.ifly_sdk_active);
  const CduScreenPtr shown = f.state.cdu_screen.get();
  EXPECT_EQ((*shown)[0][10], (CduCell{"I", 0, 0}));
  EXPECT_EQ((*shown)[10][0], (CduCell{"\u25AE", 0, 0}));
  EXPECT_TRUE(f.state.last_ifly_annun.get().at("EXEC"));

  // Twenty passes with nothing changed send nothing, so the pass compares against the stored
  // screen and lights.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.pass().empty());  // unchanged: nothing

  // The arrays are row-major with 24 columns, so offset 50 is row 2, column 2 (2*24+2). A change
  // in colour alone is enough to resend the screen.
  f.plugin.set_raw(fake_ifly::OFF_LSK_COLOR + 50, {3});  // one colour byte
  EXPECT_EQ(f.pass(), std::vector<std::string>{"screen capt"});
  EXPECT_EQ((*f.state.cdu_screen.get())[2][2].color, 3);
  // Offset 335 (13*24+23) is the last cell. A change in the small-font flag alone also resends the
  // screen.
  f.plugin.set_raw(fake_ifly::OFF_LSK_SMALL + 335, {1});  // one small-font byte
  EXPECT_EQ(f.pass(), std::vector<std::string>{"screen capt"});
  f.plugin.set_cell(1, 0, 0, 'X', 2);  // the first officer's screen is not watched
  f.plugin.set_light(1, Light::MSG, 2);
  EXPECT_TRUE(f.pass().empty());
}

TEST(IflyPoller, SeveralLightChangesGoOutInPanelOrderEachLogged) {
  PollerFixture f;
  f.plugin.set_state(1);
  // The stored CALL value stands in for one left by an earlier polling thread. Because the plug-in
  // also shows CALL lit, no CALL update is sent on the first pass.
  f.state.last_ifly_annun.with([](LightMap& m) { m["CALL"] = true; });  // from an earlier thread
  f.plugin.set_light(0, Light::CALL, 2);
  // CALL already stored as lit and the unlit ones equal their stored values: no light goes out.
  EXPECT_EQ(f.pass(), std::vector<std::string>{"screen capt"});
  // Light values 1 and 2 both count as lit. Whatever order they are set in, they go out in the
  // panel order FAIL, MSG, EXEC, (CALL), OFST, and each change adds one INFO line.
  for (Light l : {Light::OFST, Light::EXEC, Light::FAIL, Light::MSG}) f.plugin.set_light(0, l, 1);
  EXPECT_EQ(f.pass(),
            (std::vector<std::string>{"led FAIL on capt", "led MSG on capt", "led EXEC on capt", "led OFST on capt"}));
  f.plugin.set_light(0, Light::MSG, 0);
  f.plugin.set_light(0, Light::CALL, 0);
  EXPECT_EQ(f.pass(), (std::vector<std::string>{"led MSG off capt", "led CALL off capt"}));
  const std::vector<std::string> expected = {
      "INFO - iFly shared memory opened (name='iFly737MAX_SDK_FileMappingObject')",
      "INFO - FAIL ANNUN: ON (iFly Captain)",
      "INFO - MSG ANNUN: ON (iFly Captain)",
      "INFO - EXEC ANNUN: ON (iFly Captain)",
      "INFO - OFST ANNUN: ON (iFly Captain)",
      "INFO - MSG ANNUN: OFF (iFly Captain)",
      "INFO - CALL ANNUN: OFF (iFly Captain)",
  };
  EXPECT_EQ(f.info_lines(), expected);
}

// Without a server loop the decoded screen is still written to the shared state, but the lights
// are not compared or stored. Once the loop is back, the next pass sends only the EXEC light,
// because the screen was already stored.
TEST(IflyPoller, WithoutTheServerLoopTheScreenIsStoredAndLightsWait) {
  PollerFixture f;
  f.state.loop_ref.set(nullptr);
  f.plugin.set_state(1);
  f.plugin.show_ident_page();
  f.pass();
  EXPECT_EQ((*f.state.cdu_screen.get())[0][10].symbol, "I");
  EXPECT_FALSE(f.state.last_ifly_annun.get().at("EXEC"));  // compared only once the loop runs
  f.state.loop_ref.set(f.loop);
  EXPECT_EQ(f.pass(), std::vector<std::string>{"led EXEC on capt"});
  // After close, post throws LoopClosed; the pass logs it instead of failing, and nothing is
  // broadcast.
  f.loop->close();  // the loop has ended: the post fails and is logged
  f.plugin.set_light(0, Light::FAIL, 2);
  EXPECT_TRUE(f.pass().empty());
  EXPECT_TRUE(f.log.contains("iFly update not sent: the server loop has ended"));
}

// fail_from is the offset where the fake's reads start to fail, one case for each part. Every
// fault gives a 5.0 s wait, clears ifly_sdk_active, releases the view and logs the retry. The next
// pass reopens, so open_attempts is 2.
TEST(IflyPoller, AFaultWhileReadingClosesWaitsAndRecovers) {
  using Sent = std::vector<std::string>;
  struct Case {
    const char* name;
    std::size_t fail_from;
    Sent faulting_pass;  // a screen read whole before the fault still goes out
    Sent next_pass;
  };
  const Sent screen{"screen capt"};
  // Only a fault in the lights region comes after the whole screen has been read. That pass still
  // sends the changed screen, so the recovery pass has nothing new to send. Earlier faults send
  // nothing, and the change goes out on recovery.
  const Case cases[] = {
      {"state", 0, {}, screen},      {"characters", 1068, {}, screen}, {"small font", 1740, {}, screen},
      {"colours", 2412, {}, screen}, {"lights", 3084, screen, {}},
  };
  for (const Case& c : cases) {
    PollerFixture f;
    f.plugin.set_state(1);
    f.plugin.show_ident_page();
    f.pass();
    // Puts a change in place before the fault, so the test shows that a half-read screen is never
    // published.
    f.plugin.set_raw(fake_ifly::OFF_LSK_CHAR + 300, {'Q'});  // a change, never published half read
    f.plugin.fail_reads_from(c.fail_from);
    double wait = 0;
    EXPECT_EQ(f.pass(&wait), c.faulting_pass) << c.name;
    EXPECT_EQ(wait, 5.0) << c.name;
    EXPECT_FALSE(f.state.ifly_sdk_active) << c.name;
    EXPECT_EQ(f.controls->views_open, 0) << c.name;
    EXPECT_TRUE(f.log.contains("iFly shared memory read failed, will retry")) << c.name;

    f.plugin.fail_reads_from(std::nullopt);
    EXPECT_EQ(f.pass(), c.next_pass) << c.name;  // reopened after 5 s
    EXPECT_EQ(f.controls->open_attempts, 2) << c.name;
    EXPECT_TRUE(f.state.ifly_sdk_active) << c.name;
  }
}

}  // namespace
}  // namespace kvx::test
