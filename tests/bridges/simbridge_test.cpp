/*
 * Tests the SimBridge side of the bridge: the key-name table, how connect failures are sorted into
 * refused or not, the installation check, the TCP probe, and the live relay between a tablet and a
 * fake SimBridge. The relay tests run a BridgeRig whose SimBridge port points at a FakeSimBridge
 * or FakeWsServer. start(0, false) returns a port that only starts listening after resume(), as
 * the probe test shows, which lets a test hold SimBridge down and watch keys queue, retries get
 * logged and links reconnect. The relay runs asynchronously, so assertions poll with eventually()
 * and read the rig's captured log and its shared simbridge_connected flag.
 */
#include "bridges/simbridge_protocol.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include "app/settings.hpp"
#include "bridges/bridge_rig.hpp"
#include "fake-simbridge/fake_simbridge.hpp"

namespace kvx::test {
namespace {

// Names in the A320 table become SimBridge names, so LSK<n>L becomes L<n> and LSK<n>R becomes
// R<n>. The last four cases pass through unchanged: LSK7L is not translated, lower-case lsk1l is
// not matched, and even the empty string still gets the event:left: prefix.
TEST(SimBridgeKeys, TranslatesTheA320TableAndPassesOtherNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LSK1L", "L1"},
      {"LSK6L", "L6"},
      {"LSK3R", "R3"},
      {"RADNAV", "RAD"},
      {"FUELPRED", "FUEL"},
      {"SECFPLN", "SEC"},
      {"ATCCOMM", "ATC"},
      {"MCDU_MENU", "MENU"},
      {"SLEW_LEFT", "PREVPAGE"},
      {"SLEW_RIGHT", "NEXTPAGE"},
      {"SLEW_UP", "UP"},
      {"SLEW_DOWN", "DOWN"},
      {"DIR", "DIR"},
      {"A", "A"},
      {"LSK7L", "LSK7L"},
      {"lsk1l", "lsk1l"},
      {"", ""},
  };
  for (const auto& [tablet, simbridge] : cases) {
    // Streaming the tablet name means a failure shows which entry broke.
    EXPECT_EQ(simbridge_key_event(tablet), "event:left:" + simbridge) << tablet;
  }
}

TEST(SimBridgeConnect, TellsRefusedConnectionsFromOtherFailures) {
  namespace err = boost::asio::error;
  // Builds raw system-category codes, so numeric codes are tested apart from asio's named errors.
  const auto sys = [](int v) { return boost::system::error_code(v, boost::system::system_category()); };
  // A connection counts as refused when asio's named error, either system code or the message text
  // says so. With an empty code, text naming WinError 1225 or the word REFUSED is enough.
  EXPECT_TRUE(is_connection_refused(err::connection_refused, ""));
  EXPECT_TRUE(is_connection_refused(sys(1225), ""));
  EXPECT_TRUE(is_connection_refused(sys(10061), ""));
  EXPECT_TRUE(is_connection_refused({}, "[WinError 1225] The remote computer refused"));
  EXPECT_TRUE(is_connection_refused({}, "Connect call failed: REFUSED"));
  // A timeout is a different failure, even though its text mentions the connection.
  EXPECT_FALSE(is_connection_refused(err::timed_out, "Connection timed out"));
  // A declined WebSocket handshake must not count as refused; the relay test for a wrong-path peer
  // depends on this.
  EXPECT_FALSE(is_connection_refused({}, "The WebSocket handshake was declined by the remote peer"));
}

// The check reads the Community path for the selected MSFS version. A blank or whitespace-only
// path counts as not set. Lower-case msfs2020 is not taken as MSFS2020, so its set 2020 path goes
// unused. A path with surrounding spaces or a tab is trimmed before the package folder is looked
// up. The probe callback decides between tray app running and not running.
TEST(SimBridgeCheck, DiagnosesTheInstallationFromTheVersionsCommunityFolder) {
  TempDir community;
  // Only this folder holds the package directory, so the empty TempDir gives the not-found case.
  std::filesystem::create_directory(community.path() / "flybywire-externaltools-simbridge");
  TempDir empty;
  const std::string with_pkg = community.path().string();
  const std::string without_pkg = empty.path().string();
  struct Case {
    std::string version, path_2020, path_2024;
    bool probe;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"MSFS2020", "", with_pkg, true, "ERROR - \u26a0 Community folder not set"},
      {"MSFS2020", "   ", with_pkg, true, "ERROR - \u26a0 Community folder not set"},
      {"MSFS2024", with_pkg, "", true, "ERROR - \u26a0 Community folder not set"},
      {"msfs2020", with_pkg, "", true, "ERROR - \u26a0 Community folder not set"},
      {"MSFS2020", without_pkg, "", true, "ERROR - \u26a0 FlyByWire SimBridge not found in Community folder"},
      {"MSFS2024", "", "  " + with_pkg + "\t", false, "ERROR - \u26a0 SimBridge installed but tray app not running"},
      {"MSFS2020", with_pkg, "", true,
       "INFO - \u2713 FlyByWire SimBridge ready (package installed, tray app "
       "running on :8380)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Settings settings(default_settings());
    settings.set("MSFS", "version", c.version);
    settings.set("Paths", "community_2020", c.path_2020);
    settings.set("Paths", "community_2024", c.path_2024);
    int probes = 0;
    // The lambda stands in for the live port check. Counting its calls shows whether the check
    // went as far as probing.
    check_simbridge(settings, [&] {
      ++probes;
      return c.probe;
    });
    const auto lines = log.messages();
    // Each check must write exactly one log line, whatever the outcome.
    ASSERT_EQ(lines.size(), 1u) << c.version << " " << c.path_2020 << " " << c.path_2024;
    // rfind(expected, 0) == 0 is a prefix test, so text after the expected message is allowed.
    EXPECT_EQ(lines[0].rfind(c.expected, 0), 0u) << lines[0];
    // The probe runs once only when the folder is set and the package is found. A not-set or
    // not-found result returns before probing.
    EXPECT_EQ(
        probes,
        c.expected.find("not set") == std::string::npos && c.expected.find("not found") == std::string::npos ? 1 : 0);
  }
}

TEST(SimBridgeCheck, ProbeConnectsOnlyToAListeningPort) {
  fake::FakeSimBridge peer;
  const auto port = peer.start(0, false);
  // While the fake is not listening the probe fails; the 50 ms timeout keeps this case short.
  EXPECT_FALSE(probe_tcp("127.0.0.1", port, std::chrono::milliseconds(50)));
  peer.resume();
  EXPECT_TRUE(probe_tcp("127.0.0.1", port, std::chrono::milliseconds(50)));
}

// A SimBridge that is not listening yet: the tablet's keys wait and go out in
// order once it is, ahead of the injected MCDU_MENU.
TEST(SimBridgeRelay, QueuedKeysGoOutInOrderAheadOfTheInjectedMenu) {
  fake::FakeSimBridge peer;
  const auto sb_port = peer.start(0, false);
  BridgeRig rig({.simbridge_port = sb_port});
  auto tablet = rig.tablet("A320");
  ASSERT_TRUE(tablet);
  // These four keys are pressed while SimBridge is down, so they are queued rather than sent.
  rig.press(*tablet, {"LSK3R", "SLEW_LEFT", "MCDU_MENU", "DIR"}, "A320");
  // A key_press without a name is logged and discarded, so it never joins the queue.
  tablet->send_text(R"({"type": "key_press"})");  // no name: dropped
  ASSERT_TRUE(eventually([&] { return rig.count("SimBridge is not running") == 1; }));
  EXPECT_FALSE(rig.srv.state().simbridge_connected);

  peer.resume();
  // Five keys arrive: the four queued keys in press order, then the MENU that is injected on
  // connect, after the queue.
  ASSERT_TRUE(eventually([&] { return peer.keys().size() == 5; }));
  EXPECT_EQ(peer.keys(), (std::vector<std::string>{"R3", "PREVPAGE", "MENU", "DIR", "MENU"}));
  EXPECT_TRUE(rig.srv.state().simbridge_connected);
  EXPECT_EQ(rig.count("A320 key without a name dropped"), 1);
  // Only SLEW_LEFT is checked in the debug log, showing that the log records the translated event,
  // not the tablet name.
  EXPECT_EQ(rig.count("DEBUG - A320 key \u2192 SimBridge: event:left:PREVPAGE"), 1);
  EXPECT_EQ(rig.window_text(), "FBW A320 MCDU");

  // The tablet sees SimBridge's screen: first on connect, then each redraw.
  auto first = tablet->receive();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->binary);
  // The first thing the tablet gets is a text update built from the fake's screen, not a raw
  // frame.
  EXPECT_TRUE(first->data.starts_with("update:{\"left\": {\"title\": \"INIT\"")) << first->data;
}

// The first refused attempt logs the long instructions. Each later one logs the short line with
// its attempt number, starting at 2.
TEST(SimBridgeRelay, RefusedAttemptsLogTheLongTextOnceThenTheRetryNumber) {
  fake::FakeSimBridge peer;
  const auto sb_port = peer.start(0, false);
  BridgeRig rig({.simbridge_port = sb_port});
  auto tablet = rig.tablet("A320");
  // Waiting for two short lines guarantees at least three error lines in total.
  ASSERT_TRUE(eventually([&] { return rig.count("SimBridge still not reachable") >= 2; }));
  const auto lines = rig.srv.log().messages();
  std::vector<std::string> errors;
  for (const auto& l : lines) {
    if (l.find("SimBridge is not running") != std::string::npos || l.find("still not reachable") != std::string::npos)
      errors.push_back(l);
  }
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors[0],
            "ERROR - SimBridge is not running \u2014 please launch FlyByWire SimBridge (fbw-simbridge.exe in your "
            "Community folder) and load the A32NX. Korvanthelix will pick up the connection automatically.");
  EXPECT_EQ(errors[1], "ERROR - SimBridge still not reachable, please launch FlyByWire SimBridge (retry 2)");
  EXPECT_EQ(errors[2], "ERROR - SimBridge still not reachable, please launch FlyByWire SimBridge (retry 3)");
  // While it waits, the window title shows the retry count.
  EXPECT_TRUE(rig.window_text().starts_with("FBW A320 \u2014 waiting for SimBridge (retry "));
  // The set-up check ran at identify (no Community folder in the test settings).
  EXPECT_EQ(rig.count("Community folder not set"), 1);
}

TEST(SimBridgeRelay, APeerThatDeclinesTheHandshakeIsNotReportedAsRefused) {
  // This server accepts TCP connections but serves another path, so the handshake is declined
  // rather than the connection refused.
  fake::FakeWsServer wrong_path({"/somewhere/else", ""}, {});
  const auto sb_port = wrong_path.start();
  BridgeRig rig({.simbridge_port = sb_port});
  auto tablet = rig.tablet("A320");
  // Reaching attempt 2 shows the retry loop goes on, logging each failure at debug level only.
  ASSERT_TRUE(eventually([&] { return rig.count("DEBUG - SimBridge attempt 2 failed: ") == 1; }));
  EXPECT_EQ(rig.count("SimBridge is not running"), 0);
  EXPECT_EQ(rig.count("still not reachable"), 0);
}

TEST(SimBridgeRelay, RelaysBinaryAsBinaryAndTextAsText) {
  fake::FakeSimBridge peer;
  BridgeRig rig({.simbridge_port = peer.start()});
  auto tablet = rig.tablet("A320");
  ASSERT_TRUE(eventually([&] { return peer.peer_count() == 1; }));
  ASSERT_TRUE(tablet->receive());  // the screen sent on connect
  // The explicit length keeps the NUL byte, and 0xff makes the payload invalid as text.
  const std::string bytes("\x00\x01\xff{", 4);
  peer.broadcast(bytes, true);
  peer.broadcast("plain text");
  // The injected MCDU_MENU may make the peer redraw at any point; skip its screens.
  auto next_relayed = [&] {
    std::optional<WsMessage> m;
    // Skips text frames starting with update:, which the peer may send at any time; the first
    // non-update frame is returned.
    while ((m = tablet->receive()) && !m->binary && m->data.starts_with("update:")) {
    }
    return m;
  };
  auto bin = next_relayed();
  ASSERT_TRUE(bin);
  EXPECT_TRUE(bin->binary);
  EXPECT_EQ(bin->data, bytes);
  auto text = next_relayed();
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->binary);
  EXPECT_EQ(text->data, "plain text");
}

// When SimBridge goes away the link is not left for dead: the flag clears, keys
// wait, and the next link sends them first and injects MCDU_MENU again.
TEST(SimBridgeRelay, RelayEndClearsTheFlagAndReconnectsWithKeysKept) {
  fake::FakeSimBridge peer;
  BridgeRig rig({.simbridge_port = peer.start()});
  auto tablet = rig.tablet("A320");
  // A fresh link sends only the injected MENU, because no keys are waiting.
  ASSERT_TRUE(eventually([&] { return peer.keys() == std::vector<std::string>{"MENU"}; }));
  ASSERT_TRUE(rig.srv.state().simbridge_connected);

  // Pausing first makes reconnect attempts get refused; close_all then drops the live link.
  peer.pause();
  peer.close_all();
  ASSERT_TRUE(eventually([&] { return !rig.srv.state().simbridge_connected; }));
  rig.press(*tablet, {"A", "LSK1L"}, "A320");
  ASSERT_TRUE(eventually([&] { return rig.count("SimBridge is not running") >= 1; }));
  // The keys pressed while SimBridge was down did not reach the peer.
  EXPECT_EQ(peer.keys().size(), 1u);

  peer.resume();
  ASSERT_TRUE(eventually([&] { return peer.keys().size() == 4; }));
  // The queued A and L1 go out before the MENU injected on the new link.
  EXPECT_EQ(peer.keys(), (std::vector<std::string>{"MENU", "A", "L1", "MENU"}));
  EXPECT_TRUE(rig.srv.state().simbridge_connected);
  EXPECT_EQ(rig.count("A320 key send error"), 0);

  // An abrupt drop says why in the log.
  peer.abort_all();
  ASSERT_TRUE(eventually([&] { return rig.count("DEBUG - SimBridge relay ended: ") == 1; }));
  // The count of three covers the first link, the link after resume and the link after the abort.
  ASSERT_TRUE(eventually([&] { return rig.count("SimBridge connected (attempt ") == 3; }));
}

TEST(SimBridgeRelay, TabletLeavingClosesItsLinkAndIdentifyingAgainReplacesIt) {
  fake::FakeSimBridge peer;
  BridgeRig rig({.simbridge_port = peer.start()});
  auto tablet = rig.tablet("A320");
  ASSERT_TRUE(eventually([&] { return peer.peer_count() == 1 && peer.keys().size() == 1; }));
  // A second identify replaces the link: the new one injects another MENU, and the peer count
  // settles back to one.
  tablet->send_text(R"({"type": "identify", "aircraft": "A320", "version": "0.4.1"})");
  ASSERT_TRUE(eventually([&] { return peer.keys().size() == 2; }));
  ASSERT_TRUE(eventually([&] { return peer.peer_count() == 1; }));
  EXPECT_TRUE(rig.srv.state().simbridge_connected);

  tablet->close();
  // Closing the tablet closes its SimBridge link and clears the connected flag.
  ASSERT_TRUE(eventually([&] { return peer.peer_count() == 0 && rig.count("Android disconnected") == 1; }));
  EXPECT_FALSE(rig.srv.state().simbridge_connected);
}

}  // namespace
}  // namespace kvx::test
