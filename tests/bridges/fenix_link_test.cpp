/*
 * Runs the real A320BridgeChannel against fake::FakeFenixEfb, a fake EFB WebSocket server, with
 * tablets connected through BridgeRig. The tests cover the handshake order and the relay of
 * display and light data to the tablet. They also cover key presses turned into mutations with
 * running operation numbers, reconnect cycles after drops or malformed data, and closing the EFB
 * link when its tablet leaves or identifies again. Waits go through eventually() because the
 * channel answers asynchronously.
 */
#include <gtest/gtest.h>

#include "bridges/bridge_rig.hpp"
#include "bridges/fenix_adapter.hpp"
#include "bridges/fenix_protocol.hpp"
#include "fake-fenix/fake_fenix.hpp"

namespace kvx::test {
namespace {

using Mutation = fake::FakeFenixEfb::Mutation;

// The title carries control letters and the line an escaped <, so relaying it runs the full
// conversion.
const std::string SCREEN = "<mcdu><title>   gPREFLIGHT w           </title><line>&lt;RETURN</line></mcdu>";

// Drops the mutation messages, whose timing against the handshake is not fixed, so only the
// handshake order is compared.
std::vector<std::string> without_mutations(const std::vector<std::string>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) {
    if (m.find("mutation (") == std::string::npos) out.push_back(m);
  }
  return out;
}

struct FenixRig {
  // efb is declared before rig, so it is constructed first and its port is known when the rig
  // starts.
  FenixRig() : efb(false), rig({.fenix_port = efb.start()}) {}
  // Identifies a tablet and waits until its link has subscribed.
  std::unique_ptr<WsTestClient> subscribed_tablet() {
    // Comparing against the count taken before identifying waits for this tablet's own
    // subscription, not an earlier one.
    const auto before = efb.subscriptions();
    auto t = rig.tablet("FENIXA320");
    if (!eventually([&] { return efb.subscriptions() > before; })) return nullptr;
    return t;
  }
  fake::FakeFenixEfb efb;
  BridgeRig rig;
};

TEST(FenixLink, HandshakeInitThenAckThenTheSubscription) {
  FenixRig f;
  auto tablet = f.subscribed_tablet();
  ASSERT_TRUE(tablet);
  // The key task may already send the injected MCDU_MENU; the handshake order holds.
  EXPECT_EQ(without_mutations(f.efb.received()), (std::vector<std::string>{APOLLO_INIT_MSG, apollo_subscribe_msg()}));
  EXPECT_TRUE(f.rig.srv.state().fenix_ws_connected);
  EXPECT_FALSE(f.rig.srv.state().fenix_ws_lost_at.get().has_value());
  EXPECT_EQ(f.rig.count("INFO - Fenix WS connected (cycle 1, attempt 1) \u2014 Fenix A320 proxy active"), 1);
  EXPECT_EQ(f.rig.count("INFO - Fenix WS: subscribed to MCDU + LEDs"), 1);
  EXPECT_EQ(f.rig.window_text(), "Fenix A320 MCDU");
  // With no keys pressed, the menu key sent after connecting takes the first operation number,
  // 100.
  ASSERT_TRUE(eventually([&] { return f.efb.mutations().size() == 1; }));
  EXPECT_EQ(f.efb.mutations()[0], (Mutation{"100", "system.switches.S_CDU1_KEY_MENU"}));
}

TEST(FenixLink, LightsBeforeTheFirstDisplayAndEachChangeSendTheWholeUpdate) {
  FenixRig f;
  auto tablet = f.subscribed_tablet();
  ASSERT_TRUE(tablet);
  // The light arrives before any display, so nothing is sent until the display arrives; the first
  // update already carries fm1.
  f.efb.push_light("system.indicators.I_CDU1_FM1", true);
  f.efb.push_display(SCREEN);
  auto first = tablet->receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, build_fenix_message(SCREEN, {{"fm1", true}}));
  EXPECT_NE(first->data.find(R"("title": "   {green}PREFLIGHT {white}           ")"), std::string::npos);

  f.efb.push_light("system.indicators.I_CDU1_RDY", true);
  f.efb.push_dataref("system.switches.S_CDU1_KEY_CLEAR", "1");  // not for us: nothing sent
  f.efb.push_dataref("system.indicators.I_CDU1_XYZ", "1");      // unknown light: the same update again
  const auto expected = build_fenix_message(SCREEN, {{"fm1", true}, {"rdy", true}});
  // The rdy change and the unknown light each produce one identical update.
  for (int i = 0; i < 2; ++i) {
    auto next = tablet->receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->data, expected);
  }
  f.efb.push_light("system.indicators.I_CDU1_FM1", false);
  auto last = tablet->receive();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, build_fenix_message(SCREEN, {{"rdy", true}}));
}

// Operation numbers count every key taken, mapped or not, and go on across
// links; keys pressed while the EFB is away go out first on the next link.
TEST(FenixLink, KeysKeepTheirOrderAndOperationNumbersAcrossReconnects) {
  fake::FakeFenixEfb efb(false);
  BridgeRig rig({.fenix_port = efb.start(0, false)});
  auto tablet = rig.tablet("FENIXA320");
  ASSERT_TRUE(tablet);
  // A key_press without a key is logged as unmapped key None yet still uses operation 100. EXEC
  // uses 101, so A, PLUSMINUS and the menu key sent on connect get 102 to 104.
  tablet->send_text(R"({"type": "key_press"})");
  rig.press(*tablet, {"EXEC", "A", "PLUSMINUS"}, "FENIXA320");
  // The EFB refuses links until resume(), so a second failed attempt shows the keys were queued
  // while no link existed.
  ASSERT_TRUE(eventually([&] { return rig.count("DEBUG - Fenix WS attempt 2 failed: ") == 1; }));
  EXPECT_TRUE(rig.srv.state().fenix_ws_lost_at.get().has_value());  // set at identify, kept while down

  efb.resume();
  ASSERT_TRUE(eventually([&] { return efb.mutations().size() == 3; }));
  EXPECT_EQ(efb.mutations(), (std::vector<Mutation>{{"102", "system.switches.S_CDU1_KEY_A"},
                                                    {"103", "system.switches.S_CDU1_KEY_MINUS"},
                                                    {"104", "system.switches.S_CDU1_KEY_MENU"}}));
  EXPECT_EQ(rig.count("DEBUG - Fenix: unmapped key None, skipping"), 1);
  EXPECT_EQ(rig.count("DEBUG - Fenix: unmapped key EXEC, skipping"), 1);
  EXPECT_EQ(rig.count("DEBUG - Fenix key \u2192 GraphQL: PLUSMINUS \u2192 system.switches.S_CDU1_KEY_MINUS"), 1);

  efb.pause();
  // Advancing the clock by 5 s before closing shows that the loss time is taken at the drop: it
  // equals the advanced now().
  rig.srv.clock().advance(5.0);
  efb.close_all();
  ASSERT_TRUE(eventually([&] { return !rig.srv.state().fenix_ws_connected; }));
  EXPECT_EQ(rig.srv.state().fenix_ws_lost_at.get(), std::optional<double>(rig.srv.clock().now()));
  // Keys pressed while the link is down continue the numbering at 105 and 106, ahead of the menu
  // key 107 sent on the new link.
  rig.press(*tablet, {"B", "CLR"}, "FENIXA320");
  ASSERT_TRUE(eventually([&] { return rig.count("INFO - Fenix WS dropped \u2014 auto-reconnecting...") == 1; }));

  efb.resume();
  ASSERT_TRUE(eventually([&] { return efb.mutations().size() == 6; }));
  const auto muts = efb.mutations();
  EXPECT_EQ(std::vector<Mutation>(muts.begin() + 3, muts.end()),
            (std::vector<Mutation>{{"105", "system.switches.S_CDU1_KEY_B"},
                                   {"106", "system.switches.S_CDU1_KEY_CLEAR"},
                                   {"107", "system.switches.S_CDU1_KEY_MENU"}}));
  // The reconnect after the drop is counted as cycle 2.
  EXPECT_EQ(rig.count("INFO - Fenix WS connected (cycle 2, attempt "), 1);
}

TEST(FenixLink, AnErrorMessageIsLoggedWithoutEndingTheLink) {
  FenixRig f;
  auto tablet = f.subscribed_tablet();
  ASSERT_TRUE(tablet);
  f.efb.push_display(SCREEN);
  ASSERT_TRUE(tablet->receive());
  const std::string err = R"({"type":"error","id":"1","payload":[{"message":"unknown dataref"}]})";
  // An error frame from the EFB is only logged; the next light still reaches the tablet over the
  // same single subscription.
  f.efb.send_raw(err);
  f.efb.push_light("system.indicators.I_CDU1_IND", true);
  auto next = tablet->receive();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->data, build_fenix_message(SCREEN, {{"ind", true}}));
  EXPECT_EQ(f.rig.count("ERROR - Fenix WS error: " + err), 1);
  EXPECT_EQ(f.rig.count("Fenix WS dropped"), 0);
  EXPECT_EQ(f.efb.subscriptions(), 1u);
}

TEST(FenixLink, MalformedDisplayEndsTheRelayAndTheCycleReconnects) {
  FenixRig f;
  auto tablet = f.subscribed_tablet();
  ASSERT_TRUE(tablet);
  // The unclosed line makes building the update fail, which ends the relay and forces reconnect
  // cycle 2.
  f.efb.push_display("<mcdu><line>unclosed</mcdu>");
  ASSERT_TRUE(eventually([&] { return f.rig.count("INFO - Fenix WS connected (cycle 2, attempt 1)") == 1; }));
  EXPECT_GE(f.rig.count("DEBUG - Fenix \u2192 Android send failed: "), 1);
  EXPECT_GE(f.rig.count("INFO - Fenix WS dropped \u2014 auto-reconnecting..."), 1);
  // The stored text keeps failing until the EFB sends a good one.
  f.efb.push_display(SCREEN);
  auto good = tablet->receive();
  ASSERT_TRUE(good);
  EXPECT_EQ(good->data, build_fenix_message(SCREEN, {}));
}

TEST(FenixLink, TabletLeavingOrIdentifyingAgainClosesItsLink) {
  FenixRig f;
  auto tablet = f.subscribed_tablet();
  ASSERT_TRUE(tablet);
  // Identifying again replaces the link: two subscriptions in all, but only one peer left.
  tablet->send_text(R"({"type": "identify", "aircraft": "FENIXA320", "version": "0.4.1"})");
  ASSERT_TRUE(eventually([&] { return f.efb.subscriptions() == 2 && f.efb.peer_count() == 1; }));
  EXPECT_TRUE(f.rig.srv.state().fenix_ws_connected);

  // Closing the tablet ends its link quietly: no drop is logged and the loss time is cleared.
  tablet->close();
  ASSERT_TRUE(eventually([&] { return f.efb.peer_count() == 0 && f.rig.count("Android disconnected") == 1; }));
  EXPECT_FALSE(f.rig.srv.state().fenix_ws_connected);
  EXPECT_FALSE(f.rig.srv.state().fenix_ws_lost_at.get().has_value());
  EXPECT_EQ(f.rig.count("Fenix WS dropped"), 0);
}

}  // namespace
}  // namespace kvx::test
