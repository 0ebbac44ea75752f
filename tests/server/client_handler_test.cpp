/*
 * Runs a real test server and drives it through WebSocket test clients to check the tablet
 * protocol from end to end: identify replies, side selection, key routing, bridge families, bad
 * input, and failed or stalled sends. SetUp wires three recording channels into the server before
 * starting it. Every key, bridge start, release and shutdown the handler performs then lands in
 * vectors the tests can inspect. Tests read and seed server state through srv.state(), and they
 * use run_on_loop both to call the handler on its own loop and to read recorders that have no
 * lock. eventually() polls for effects that arrive asynchronously.
 */
#include "server/client_handler.hpp"

#include <gtest/gtest.h>

#include "recording_channels.hpp"
#include "server/tablet_messages.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {
namespace {

// Builds the exact led_update text the server sends, so expected light replays can be compared
// string for string.
std::string led(const char* name, bool on) {
  return encode_led_update(name, on);
}

// Plain concatenation with no escaping, so aircraft and version must not contain quotes or
// backslashes.
std::string identify(const std::string& aircraft, const std::string& version = "0.4.1") {
  return R"({"type": "identify", "aircraft": ")" + aircraft + R"(", "version": ")" + version + R"("})";
}

class ProtocolTest : public ::testing::Test {
 protected:
  // The channels are installed before start(), so the server's threads see them from their first
  // message.
  void SetUp() override {
    srv.set_channels({&sim, &ifly, &bridges});
    port = srv.start();
  }
  // With an empty aircraft no identify is sent, and the tablet stays unidentified; KeysOfOneTablet
  // relies on this to reach the PMDG path.
  std::unique_ptr<WsTestClient> tablet(const std::string& aircraft = "") {
    auto t = std::make_unique<WsTestClient>();
    EXPECT_TRUE(t->connect("127.0.0.1", port));
    if (!aircraft.empty()) {
      EXPECT_TRUE(t->send_text(identify(aircraft)));
    }
    return t;
  }
  // Only the first cell differs from a blank screen, so a test can tell which side's screen
  // arrived from the first "s" value.
  CduScreen screen_with(const std::string& first) {
    CduScreen s = create_empty_screen();
    s[0][0].symbol = first;
    return s;
  }
  // Counts connected_clients under the registries lock. Bridge-family tablets are not in this set,
  // and a failed send removes a tablet from it.
  std::size_t connected() {
    return srv.state().with_registries([](ClientRegistries& r) { return r.connected_clients.size(); });
  }

  // The channels outlive the server, whose threads call into them.
  RecordingSim sim;
  RecordingIfly ifly;
  RecordingBridges bridges;
  TestServer srv;
  // Stays 0 until SetUp stores the port the server listens on.
  std::uint16_t port = 0;
};

// Each family gets one screen_update naming its aircraft, then a light replay of its own
// annunciators. Stored lights show up in the replay: the 777 list has DSPY on and no CALL, and the
// iFly list has EXEC off followed by the stored EXEC on.
TEST_F(ProtocolTest, IdentifySendsScreenThenTheFamilysLightReplay) {
  struct Case {
    std::string aircraft;
    std::vector<std::string> lights;
    std::string text, badge;
  };
  const std::vector<Case> cases = {
      {"777",
       {led("EXEC", false), led("MSG", false), led("OFST", false), led("DSPY", true), led("FAIL", false)},
       "PMDG 777 FMC",
       "\u2708\uFE0F 777"},
      {"737",
       {led("EXEC", false), led("MSG", false), led("OFST", false), led("CALL", false), led("FAIL", false)},
       "PMDG 737 FMC",
       "\u2708\uFE0F 737"},
      {"IFLY737MAX",
       {led("EXEC", false), led("EXEC", true), led("MSG", false), led("OFST", false), led("CALL", false),
        led("FAIL", false)},
       "iFly 737 MAX FMC",
       "\u2708\uFE0F iFly"},
  };
  // The stored lights are seeded before any tablet connects, so every replay below already
  // reflects them.
  srv.state().last_777_annun.with([](LightMap& m) { m["DSPY"] = true; });
  srv.state().last_ifly_annun.with([](LightMap& m) { m["EXEC"] = true; });
  for (const auto& c : cases) {
    auto t = tablet(c.aircraft);
    auto screen = t->receive();
    ASSERT_TRUE(screen) << c.aircraft;
    EXPECT_NE(screen->data.find(R"("aircraft": ")" + c.aircraft + R"(", "rows": 14, "cols": 24)"), std::string::npos);
    // drain collects everything queued after the screen, which is exactly the replay.
    EXPECT_EQ(t->drain(), c.lights) << c.aircraft;
    // GUI text is only refreshed by sync_gui, so the shell is read after it.
    srv.sync_gui();
    EXPECT_EQ(srv.shell().text(WindowText::android_text), c.text);
    EXPECT_EQ(srv.shell().text(WindowText::android_badge_text), c.badge);
    t->close();
    // Waiting for the disconnect keeps each case starting with no connected tablet, so cases do
    // not affect each other.
    EXPECT_TRUE(eventually([&] { return connected() == 0; }));
  }
  // Only the iFly identify starts the iFly loop, and it does so once.
  EXPECT_EQ(ifly.started.load(), 1);
  // MENU is pressed on the captain CDU about 100 ms after each PMDG identify.
  EXPECT_TRUE(eventually([&] { return sim.snapshot().size() == 2; }));
  for (const auto& k : sim.snapshot()) {
    EXPECT_EQ(k.key, "MENU");
    EXPECT_EQ(k.side, "capt");
  }
}

// A320 and FENIXA320 tablets are handed to bridges and get no screen or lights. The handler keeps
// them out of connected_clients, sets the family flags and hands their keys to the bridge.
TEST_F(ProtocolTest, BridgeFamiliesGetABridgeAndNothingFromTheServer) {
  auto a320 = tablet("A320");
  auto fenix = tablet("FENIXA320");
  // The 0.3 s wait also covers the second tablet's identify, so the Fenix check can be short.
  EXPECT_FALSE(a320->receive(0.3));
  EXPECT_FALSE(fenix->receive(0.1));
  // An empty loop task serves as a barrier, so bridge fields written on the loop are read only
  // after earlier loop work has run.
  srv.run_on_loop([] {});
  // Two bridge tablets lead to one SimBridge check.
  EXPECT_EQ(bridges.checks, 1);
  ASSERT_TRUE(bridges.simbridge && bridges.fenix);
  EXPECT_TRUE(srv.state().fbw_client_connected);
  EXPECT_TRUE(srv.state().fenix_client_connected);
  // The Fenix grace start is stamped with the server clock's current time when the Fenix tablet
  // identifies.
  EXPECT_EQ(srv.state().fenix_ws_lost_at.get(), srv.clock().now());
  EXPECT_EQ(connected(), 0u);

  a320->send_text(R"({"type": "key_press", "key": "A"})");
  a320->send_text(R"({"type": "key_press", "key": 5})");
  fenix->send_text(R"({"type": "key_press", "key": "EXEC"})");
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> k;
    // RecordingBridge has no lock, so its keys are copied on the loop thread.
    srv.run_on_loop([&] { k = bridges.simbridge->keys; });
    return k.size() == 2;
  }));
  srv.run_on_loop([&] {
    EXPECT_EQ(bridges.simbridge->keys, (std::vector<std::string>{"A", "<none>"}));
    EXPECT_EQ(bridges.fenix->keys, (std::vector<std::string>{"EXEC"}));
  });

  // Closing a bridge tablet shuts down its bridge exactly once.
  a320->close();
  EXPECT_TRUE(eventually([&] {
    int n = 0;
    srv.run_on_loop([&] { n = bridges.simbridge->shutdowns; });
    return n == 1;
  }));
  // Another tablet stays: the flags set by tablets stay; the Fenix grace start is cleared.
  EXPECT_TRUE(srv.state().fbw_client_connected);
  EXPECT_FALSE(srv.state().fenix_ws_lost_at.get());
  fenix->close();
  // Both flags drop only once no tablet is left.
  EXPECT_TRUE(eventually([&] { return !srv.state().fenix_client_connected && !srv.state().fbw_client_connected; }));
  srv.sync_gui();
  EXPECT_EQ(srv.shell().text(WindowText::android_text), "Not connected");
  EXPECT_EQ(srv.shell().status(STATUS_ROW_ANDROID), Status::DISCONNECTED);
}

// A second identify for a PMDG family hands the tablet's bridge to release() instead of leaving it
// running.
TEST_F(ProtocolTest, IdentifyingAgainAsAnotherFamilyReleasesTheBridge) {
  auto t = tablet("A320");
  t->send_text(identify("737"));
  // The screen shows the tablet is now on the PMDG path.
  ASSERT_TRUE(t->receive());  // now a PMDG tablet
  int released = 0;
  srv.run_on_loop([&] { released = bridges.released; });
  EXPECT_EQ(released, 1);
  t->close();
  // The released bridge is not shut down again by the clean-up.
  EXPECT_TRUE(eventually([&] { return connected() == 0; }));
  srv.run_on_loop([&] { EXPECT_EQ(bridges.simbridge->shutdowns, 0); });
}

// Screens and lights are sent per side. Selecting a side replays that side's lights, sends its
// screen if one exists, and may press MENU.
TEST_F(ProtocolTest, EachSideReceivesOnlyItsOwnScreensAndLights) {
  auto capt = tablet("737");
  auto fo = tablet("737");
  // Clears the identify screen and replay so that later drains see only new traffic.
  capt->drain();
  fo->drain();
  fo->send_text(R"({"type": "select_side", "side": "fo"})");
  // No first officer screen yet: only the FO light replay, and MENU on the FO CDU shortly after.
  EXPECT_EQ(fo->drain(), (std::vector<std::string>{led("EXEC", false), led("MSG", false), led("OFST", false),
                                                   led("CALL", false), led("FAIL", false)}));
  EXPECT_TRUE(eventually([&] {
    auto k = sim.snapshot();
    return !k.empty() && k.back().key == "MENU" && k.back().side == "fo";
  }));
  // The other tablet's side choice sends nothing to the captain tablet.
  EXPECT_TRUE(capt->drain().empty());

  srv.state().cdu_screen_fo.set(make_screen(screen_with("F")));
  // Broadcasting the FO screen goes only to tablets that selected fo.
  srv.run_on_loop([&] { srv.handler().send_screen_to_clients("fo"); });
  auto got = fo->receive();
  ASSERT_TRUE(got);
  EXPECT_NE(got->data.find(R"("side": "fo", "screen": [[{"s": "F")"), std::string::npos);
  srv.state().cdu_screen.set(make_screen(screen_with("C")));
  srv.run_on_loop([&] {
    srv.handler().send_screen_to_clients("capt");
    // A light named for fo reaches only the fo tablet, even though it is sent in the same loop
    // task as the captain screen.
    srv.handler().send_led_to_clients_named("MSG", true, "fo");
  });
  got = capt->receive();
  ASSERT_TRUE(got);
  EXPECT_NE(got->data.find(R"("side": "capt", "screen": [[{"s": "C")"), std::string::npos);
  EXPECT_TRUE(capt->drain().empty());
  EXPECT_EQ(fo->drain(), std::vector<std::string>{led("MSG", true)});

  // Back to the captain: that screen and the captain replay, to this tablet alone, no key pressed.
  const auto keys_before = sim.snapshot().size();
  // Side names are matched case-sensitively: "FO" is not "fo", so this selects the captain side.
  fo->send_text(R"({"type": "select_side", "side": "FO"})");
  got = fo->receive();
  ASSERT_TRUE(got);
  EXPECT_NE(got->data.find(R"("side": "capt")"), std::string::npos);
  // Five lights, the full 737 captain replay.
  EXPECT_EQ(fo->drain().size(), 5u);
  EXPECT_TRUE(capt->drain().empty());
  // Returning to the captain presses no key, unlike the first switch to fo.
  EXPECT_EQ(sim.snapshot().size(), keys_before);
}

TEST_F(ProtocolTest, BadMessagesAreDroppedAndTheConnectionStays) {
  auto t = tablet();
  // Covers non-JSON, a non-object, an unknown type, a missing type, a numeric type and a numeric
  // aircraft.
  for (const char* bad : {"not json", "[1, 2]", R"({"type": "dance"})", R"({"aircraft": "737"})", R"({"type": 7})",
                          R"({"type": "identify", "aircraft": 737})"}) {
    ASSERT_TRUE(t->send_text(bad));
  }
  EXPECT_FALSE(t->receive(0.3));  // a numeric "737" matches nothing
  // Identify also works when sent as a binary frame.
  ASSERT_TRUE(t->send_binary(identify("737")));
  EXPECT_TRUE(t->receive());
  const auto lines = srv.log().lines();
  const auto parse_errors = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("DEBUG - Message parse error: ") != std::string::npos;
  });
  // Only two of the six bad inputs log a parse error; the rest are dropped without one.
  EXPECT_EQ(parse_errors, 2);
}

// An unidentified tablet's keys go to send_key_to_pmdg in the order they were sent, on the chosen
// side, and from a thread other than the server loop.
TEST_F(ProtocolTest, KeysOfOneTabletReachThePmdgPathInOrderOffTheLoop) {
  auto t = tablet();  // never identified: the PMDG path, captain side
  t->send_text(R"({"type": "select_side", "side": "fo"})");
  for (int i = 0; i < 30; ++i) t->send_text(R"({"type": "key_press", "key": "K)" + std::to_string(i) + R"("})");
  t->send_text(R"({"type": "key_press"})");
  // 30 numbered keys plus the keyless one make 31.
  EXPECT_TRUE(eventually([&] { return sim.snapshot().size() == 31; }));
  std::thread::id loop_thread;
  srv.run_on_loop([&] { loop_thread = std::this_thread::get_id(); });
  const auto keys = sim.snapshot();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(keys[i].key, "K" + std::to_string(i));
    EXPECT_EQ(keys[i].side, "fo");
    // Each key is delivered from a thread other than the loop's, read here once by an empty task.
    EXPECT_NE(keys[i].thread, loop_thread);
  }
  EXPECT_EQ(keys[30].key, "<none>");
}

// An iFly tablet's keys go to send_key_to_ifly, one call per key, in the order sent.
TEST_F(ProtocolTest, IflyKeysGoToTheIflyPathInOrder) {
  auto t = tablet("IFLY737MAX");
  for (const char* k : {"1", "2", "CLR", "EXEC"})
    t->send_text(std::string(R"({"type": "key_press", "key": ")") + k + "\"}");
  EXPECT_TRUE(eventually([&] { return ifly.snapshot().size() == 4; }));
  EXPECT_EQ(ifly.snapshot(), (std::vector<std::string>{"1", "2", "CLR", "EXEC"}));
}

// When one of two tablets leaves, only its own marks go (the Fenix grace start). Shared state such
// as fenix_client_connected and current_aircraft is cleared when the last tablet disconnects.
TEST_F(ProtocolTest, TabletStateIsClearedOnlyWhenTheLastTabletLeaves) {
  auto fenix = tablet("FENIXA320");
  auto pmdg = tablet("737");
  pmdg->drain();
  fenix->close();
  // The grace start is cleared when the Fenix tablet closes, while the PMDG tablet keeps
  // fenix_client_connected set.
  EXPECT_TRUE(eventually([&] { return !srv.state().fenix_ws_lost_at.get().has_value(); }));
  EXPECT_TRUE(srv.state().fenix_client_connected);
  EXPECT_EQ(srv.state().current_aircraft.get(), "737");
  pmdg->close();
  EXPECT_TRUE(eventually([&] { return !srv.state().current_aircraft.get().has_value(); }));
  EXPECT_FALSE(srv.state().fenix_client_connected);
  EXPECT_TRUE(srv.log().contains("INFO  - Android disconnected: 127.0.0.1"));
}

// A connection whose sends fail, placed straight into the registries.
struct DeadConnection final : TabletConnection {
  // Every send fails, and the error text is written only when a pointer is given.
  bool send_text(std::string, std::string* error) override {
    if (error) *error = "connection closed";
    return false;
  }
  bool send_binary(std::string, std::string* error) override { return send_text({}, error); }
  const std::string& ip() const override { return ip_; }
  std::uint16_t port() const override { return 1; }
  std::string ip_ = "10.0.0.9";
};

// A failed broadcast send removes the tablet from connected_clients but leaves it in all_clients
// and client_versions. A failed direct status send is only logged at DEBUG.
TEST_F(ProtocolTest, AFailedSendDropsTheTabletFromTheBroadcastsOnly) {
  auto live = tablet("737");
  live->drain();
  // Inserted straight into all three registries, with no socket behind it.
  auto dead = std::make_shared<DeadConnection>();
  srv.state().with_registries([&](ClientRegistries& r) {
    r.all_clients.insert(dead);
    r.connected_clients.insert(dead);
    r.client_versions[dead] = "0.4.1";
  });
  // The live tablet still receives the broadcast that failed for the dead one.
  srv.run_on_loop([&] { srv.handler().send_screen_to_clients(); });
  EXPECT_TRUE(live->receive());
  srv.state().with_registries([&](ClientRegistries& r) {
    EXPECT_FALSE(r.connected_clients.count(dead));
    EXPECT_TRUE(r.all_clients.count(dead));
    EXPECT_TRUE(r.client_versions.count(dead));
  });
  EXPECT_TRUE(srv.log().contains("ERROR - Screen send failed: connection closed"));
  // A direct send to a tablet already out of connected_clients still runs, fails and is logged.
  srv.run_on_loop([&] { srv.handler().send_status_message(dead, "x"); });
  EXPECT_TRUE(srv.log().contains("DEBUG - status_message send failed: connection closed"));
}

// A tablet that never reads must not block broadcasts to others. Its sends fail with "tablet is
// not reading" while it stays in connected_clients.
TEST_F(ProtocolTest, AStalledTabletDoesNotHoldUpAnother) {
  WsTestClient stalled;  // connects and identifies, then never reads
  ASSERT_TRUE(stalled.connect("127.0.0.1", port));
  stalled.send_text(identify("737"));
  auto live = tablet("737");
  live->drain();
  // Far more than the stalled socket and its bounded queue can hold.
  constexpr int N = 1500;
  // Batches of 50: each batch is queued on the loop, and all 50 are read by the live tablet before
  // the next batch, so only the stalled socket falls behind.
  for (int i = 0; i < N; i += 50) {
    srv.run_on_loop([&] {
      for (int k = 0; k < 50; ++k) srv.handler().send_screen_to_clients();
    });
    for (int k = 0; k < 50; ++k) ASSERT_TRUE(live->receive()) << "message " << i + k;
  }
  // Only one tablet is connected afterwards: the stalled socket counts towards it, since the live
  // one is unidentified... no, both identified as 737, so exactly one of the two remains in
  // connected_clients.
  EXPECT_EQ(connected(), 1u);
  EXPECT_TRUE(srv.log().contains("ERROR - Screen send failed: tablet is not reading"));
}

}  // namespace
}  // namespace kvx::test
