/*
 * Tests how the status overlay picks a text for each tablet's aircraft family, and how the
 * diagnostics console pushes that text to tablets. compute_status_for_client is checked against a
 * table of snapshots at a fixed time. The OverlayPush fixture wires a real DiagnosticsConsole to a
 * SimConnectState, a manual clock, a loop that runs posted tasks at once, and a Broadcasts fake
 * that records each status message with its tablet. Each tick lets the console work out every
 * identified tablet's text and post the send. The tests then compare the sequence of texts a
 * tablet received and the text kept in the client_status_messages registry.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/settings.hpp"
#include "app/sim_connect_state.hpp"
#include "diagnostics/diagnostics_console.hpp"
#include "diagnostics/status_overlay.hpp"
#include "headless/headless_shell.hpp"
#include "server/broadcasts.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

// The camera value the tables and the fixture treat as being in the cockpit; the cases use 12 as a
// value outside it.
constexpr int IN_COCKPIT = 2;

// Expected overlay texts, compared in full both with compute_status_for_client and with what the
// console sends, so any change of wording must be repeated here.
const std::string MISMATCH_A320_777 =
    "Aircraft mismatch\nTablet: FlyByWire A320\nMSFS: PMDG 777\nOpen matching app or load matching aircraft";
const std::string IFLY_SILENT = "iFly SDK not responding\niFly Plugin disabled\nor wrong Android App Running";
const std::string PMDG_SILENT =
    "PMDG SDK silent\nCheck \\work\\XXX_options.ini\nor wrong Android App Running\nRead README!!!.txt";
const std::string SIMBRIDGE_DOWN = "SimBridge not running\nLaunch fbw-simbridge.exe\nor wrong Android App Running";
const std::string FENIX_DOWN =
    "Fenix not running\nLaunch Fenix EFB on port 8083\nor wrong Android App Running\nRead README!!!.txt";

TEST(StatusOverlay, TextPerFamily) {
  constexpr double now = 1000.0;
  // Sixty seconds before now, well past the grace periods the push tests show (5 s for PMDG, 10 s
  // for Fenix), so only the link flags decide these rows.
  const double long_ago = now - 60.0;
  struct Case {
    const char* tablet;
    DiagnosticsSnapshot state;
    std::string text;
  };
  // Row by row: a loaded type that differs from the tablet's gives the mismatch text even with the
  // family link up; the iFly and PMDG silent texts need the camera in the cockpit with an old
  // enough entry; the A320 SimBridge text needs neither; tablets "Unknown" and "B747" always get
  // an empty text.
  const std::vector<Case> cases = {
      {"A320", {.aircraft_loaded_type = "777", .simbridge_connected = true}, MISMATCH_A320_777},
      {"777", {.aircraft_loaded_type = "Unknown", .camera_state = IN_COCKPIT, .cockpit_entered_at = long_ago}, ""},
      {"IFLY737MAX",
       {.aircraft_loaded_type = "IFLY737MAX", .camera_state = IN_COCKPIT, .cockpit_entered_at = long_ago},
       IFLY_SILENT},
      {"IFLY737MAX",
       {.aircraft_loaded_type = "IFLY737MAX",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = long_ago,
        .ifly_sdk_active = true},
       ""},
      {"IFLY737MAX", {.aircraft_loaded_type = "IFLY737MAX"}, ""},  // no camera state yet
      {"737", {.aircraft_loaded_type = "737", .camera_state = IN_COCKPIT, .cockpit_entered_at = long_ago}, PMDG_SILENT},
      {"737", {.aircraft_loaded_type = "737"}, ""},
      {"737", {.aircraft_loaded_type = "737", .camera_state = 12}, ""},  // outside the cockpit
      {"A320", {}, SIMBRIDGE_DOWN},                                      // neither cockpit nor grace matters
      {"A320", {.simbridge_connected = true}, ""},
      {"FENIXA320", {.camera_state = IN_COCKPIT, .cockpit_entered_at = long_ago}, FENIX_DOWN},
      {"FENIXA320", {.camera_state = IN_COCKPIT, .cockpit_entered_at = long_ago, .fenix_ws_connected = true}, ""},
      {"FENIXA320", {.camera_state = 12}, ""},
      {"Unknown", {.aircraft_loaded_type = "777"}, ""},
      {"B747", {.aircraft_loaded_type = "777"}, ""},
  };
  // The tablet name is streamed so a failing row can be found; an empty expected text means no
  // overlay.
  for (const auto& c : cases) EXPECT_EQ(compute_status_for_client(c.tablet, c.state, now), c.text) << c.tablet;
}

// A tablet whose sends always succeed; tablets are told apart only by their shared pointer, so
// each make_shared gives a distinct one.
class FakeConnection final : public TabletConnection {
 public:
  bool send_text(std::string, std::string*) override { return true; }
  bool send_binary(std::string, std::string*) override { return true; }
  const std::string& ip() const override { return ip_; }
  std::uint16_t port() const override { return 1; }

 private:
  std::string ip_ = "127.0.0.1";
};

// Runs posted tasks at once, or refuses them like a loop that has ended.
class FakeLoop final : public ServerLoop {
 public:
  // Runs the task on the caller's thread, so a tick's push has finished when tick returns; when
  // closed, it throws LoopClosed as an ended loop would, which FailedPostIsRetriedByTheNextTick
  // relies on.
  void post(std::function<void()> task) override {
    if (closed) throw LoopClosed();
    task();
  }
  bool running_in_this_thread() const override { return false; }
  bool closed = false;
};

// Keeps only status messages, in the order sent, paired with the tablet they went to.
class RecordingBroadcasts final : public Broadcasts {
 public:
  void send_screen_to_clients(const std::string&, const ClientPtr&) override {}
  void send_led_to_clients_named(const std::string&, bool, const std::string&, const ClientPtr&) override {}
  void replay_annunciator_state(const std::string&, const std::string&, const ClientPtr&) override {}
  // The message is stored before on_send runs, so the hook sees it already in sent and can change
  // the registries in the middle of a push.
  void send_status_message(const ClientPtr& c, const std::string& text) override {
    sent.emplace_back(c, text);
    if (on_send) on_send(c);
  }
  // Filters by pointer equality and keeps the order of sending.
  std::vector<std::string> texts_to(const ClientPtr& c) const {
    std::vector<std::string> out;
    for (const auto& [to, text] : sent)
      if (to == c) out.push_back(text);
    return out;
  }
  std::vector<std::pair<ClientPtr, std::string>> sent;
  std::function<void(const ClientPtr&)> on_send;
};

class OverlayPush : public ::testing::Test {
 protected:
  // loop_ is declared after ctx_, so it is handed to the state in the body, once every member
  // exists; tests that want no loop clear it again.
  OverlayPush() : settings_(default_settings()), ctx_{settings_, state_, shell_, clock_, {}, {}} {
    state_.loop_ref.set(loop_);
  }

  // Enters the tablet in all three registries under one with_registries call, so the console never
  // sees it half identified.
  ClientPtr identify(const std::string& aircraft, const std::string& version = "0.4.1") {
    auto c = std::make_shared<FakeConnection>();
    state_.with_registries([&](ClientRegistries& r) {
      r.all_clients.insert(c);
      r.client_aircraft[c] = aircraft;
      r.client_versions[c] = version;
    });
    return c;
  }
  // The text the console last stored for this tablet, or nullopt when it stored nothing; read
  // under the registry lock.
  std::optional<std::string> recorded(const ClientPtr& c) {
    return state_.with_registries([&](ClientRegistries& r) -> std::optional<std::string> {
      const auto it = r.client_status_messages.find(c);
      if (it == r.client_status_messages.end()) return std::nullopt;
      return it->second;
    });
  }
  void tick() { console_.tick(); }

  test::LogCapture log_;
  test::ManualClock clock_{0.0};  // from 0 the decimal steps below add up exactly
  Settings settings_;
  SimConnectState state_;
  HeadlessShell shell_;
  AppContext ctx_;
  std::shared_ptr<FakeLoop> loop_ = std::make_shared<FakeLoop>();
  RecordingBroadcasts sent_;
  DiagnosticsConsole console_{ctx_, sent_};
};

using Texts = std::vector<std::string>;

// Trace: entry at 0 s; at 4.9 s still in grace, so the first tick sends ""; at 5.0 s the PMDG text
// is sent; the repeated tick sends nothing because the text has not changed; a working broadcast
// clears it with "".
TEST_F(OverlayPush, PmdgSdkGraceEndsAtFiveSeconds) {
  state_.aircraft_loaded_type.set("737");
  state_.camera_state.set(IN_COCKPIT);
  state_.cockpit_entered_at.set(clock_.now());
  const auto tablet = identify("737");
  clock_.advance(4.9);
  tick();
  clock_.advance(0.1);
  tick();
  tick();
  state_.pmdg_broadcast_ok = true;
  tick();
  EXPECT_EQ(sent_.texts_to(tablet), (Texts{"", PMDG_SILENT, ""}));
}

// Trace: entry 60 s back, link lost at 0: "" at 0 and 9.9 s, FENIX_DOWN at 10 s; a new loss at 10
// s gives "" until 20 s; a cockpit entry at 20 s gives "" until 30 s; the connection clears it.
// Either moment restarts the grace.
TEST_F(OverlayPush, FenixGraceRestartsOnLinkLossAndCockpitEntry) {
  state_.camera_state.set(IN_COCKPIT);
  state_.cockpit_entered_at.set(clock_.now() - 60.0);
  state_.fenix_ws_lost_at.set(clock_.now());  // set by the Fenix identify
  const auto tablet = identify("FENIXA320");
  tick();
  clock_.advance(9.9);
  tick();
  clock_.advance(0.1);
  tick();  // 10 s: reported
  state_.fenix_ws_lost_at.set(clock_.now());
  tick();
  clock_.advance(10.0);
  tick();
  state_.cockpit_entered_at.set(clock_.now());
  tick();
  clock_.advance(10.0);
  tick();
  state_.fenix_ws_connected = true;
  tick();
  EXPECT_EQ(sent_.texts_to(tablet), (Texts{"", FENIX_DOWN, "", FENIX_DOWN, "", FENIX_DOWN, ""}));
}

// The first tick sends to every identified tablet, even an empty text; later ticks send only
// changes. A client that is only in all_clients gets nothing, and the registry keeps the last text
// sent.
TEST_F(OverlayPush, SendsOnlyChangesAndFirstTickAlways) {
  const auto unknown = identify("Unknown");
  const auto a320 = identify("A320");
  auto never_identified = std::make_shared<FakeConnection>();
  state_.with_registries([&](ClientRegistries& r) { r.all_clients.insert(never_identified); });

  tick();
  tick();
  state_.simbridge_connected = true;
  tick();
  state_.simbridge_connected = false;
  tick();
  tick();
  EXPECT_EQ(sent_.texts_to(unknown), Texts{""});
  EXPECT_EQ(sent_.texts_to(a320), (Texts{SIMBRIDGE_DOWN, "", SIMBRIDGE_DOWN}));
  EXPECT_TRUE(sent_.texts_to(never_identified).empty());
  EXPECT_EQ(recorded(a320), SIMBRIDGE_DOWN);
}

// Without a loop a tick neither sends nor records anything, and that tick does not count as the
// first, since the 777 tablet still gets its empty text once the loop is set.
TEST_F(OverlayPush, NothingBeforeTheLoopThenEveryTablet) {
  state_.loop_ref.set(nullptr);
  const auto a = identify("A320");
  const auto b = identify("777");
  tick();
  EXPECT_TRUE(sent_.sent.empty());
  EXPECT_FALSE(recorded(a));
  state_.loop_ref.set(loop_);
  tick();
  EXPECT_EQ(sent_.texts_to(a), Texts{SIMBRIDGE_DOWN});
  EXPECT_EQ(sent_.texts_to(b), Texts{""});
}

// A refused post is logged at DEBUG and leaves no record, so the next tick sees the text as unsent
// and sends it again.
TEST_F(OverlayPush, FailedPostIsRetriedByTheNextTick) {
  const auto a = identify("A320");
  loop_->closed = true;
  tick();
  EXPECT_TRUE(log_.contains("DEBUG - status_message push error: the server loop has ended"));
  EXPECT_FALSE(recorded(a));
  loop_->closed = false;
  tick();
  EXPECT_EQ(sent_.texts_to(a), Texts{SIMBRIDGE_DOWN});
}

// Only one send is expected, and only the tablet that got it keeps a registry entry; the tablet
// removed mid-push gets no entry written back.
TEST_F(OverlayPush, TabletThatLeavesDuringThePushGetsNoEntryBack) {
  const auto first = identify("A320");
  const auto second = identify("A320");
  // The server loop cleans up one tablet while the GUI thread walks its copy.
  sent_.on_send = [&](const ClientPtr& c) {
    // The order of the walk is not fixed, so the hook removes whichever tablet was not sent to
    // first, then clears itself so that it runs once.
    const ClientPtr gone = c == first ? second : first;
    state_.with_registries([&](ClientRegistries& r) {
      r.all_clients.erase(gone);
      r.client_aircraft.erase(gone);
      r.client_versions.erase(gone);
      r.client_status_messages.erase(gone);
    });
    sent_.on_send = nullptr;
  };
  tick();
  ASSERT_EQ(sent_.sent.size(), 1u);
  EXPECT_EQ(state_.with_registries([](ClientRegistries& r) { return r.client_status_messages.size(); }), 1u);
}

}  // namespace
}  // namespace kvx
