// The simulator link with the stand-in aircraft behind SimConnect and real
// tablets on the WebSocket server. The link runs on the real clock here (its
// 10 ms poll); nothing below asserts on time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/pmdg_ids.hpp"
#include "sim_test_support.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx {
namespace {

using json = nlohmann::json;
using test::eventually;
using test::TestServer;
using test::WsTestClient;

// A tablet that keeps every message it received.
class Tablet {
 public:
  explicit Tablet(std::uint16_t port) { EXPECT_TRUE(ws_.connect("127.0.0.1", port)); }
  void send(const json& j) { ASSERT_TRUE(ws_.send_text(j.dump())); }
  void identify(const std::string& type) { send({{"type", "identify"}, {"aircraft", type}, {"version", "0.4.1"}}); }
  void key(const std::string& k) { send({{"type", "key_press"}, {"key", k}}); }
  void select_side(const std::string& s) { send({{"type", "select_side"}, {"side", s}}); }

  // Takes the first message not taken yet that satisfies pred (received already or
  // arriving within timeout_s); messages between stay for later calls.
  std::optional<json> wait_for(const std::function<bool(const json&)>& pred, double timeout_s = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    std::size_t i = 0;
    for (;;) {
      for (; i < pending_.size(); ++i) {
        if (pred(pending_[i])) {
          json m = pending_[i];
          pending_.erase(pending_.begin() + static_cast<long>(i));
          return m;
        }
      }
      const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      if (auto m = ws_.receive(left)) pending_.push_back(json::parse(m->data));
    }
  }
  // Everything not taken yet, after a quiet gap.
  const std::vector<json>& drain() {
    for (const auto& t : ws_.drain(0.3)) pending_.push_back(json::parse(t));
    return pending_;
  }
  void forget() { pending_.clear(); }

 private:
  WsTestClient ws_;
  std::vector<json> pending_;
};

std::string row_text(const json& update, int row) {
  std::string out;
  for (const auto& cell : update["screen"][row]) out += cell["s"].get<std::string>();
  return out;
}

auto screen_where(std::string side, int row, std::string text) {
  return [=](const json& m) {
    return m["type"] == "screen_update" && m["side"] == side && row_text(m, row).find(text) != std::string::npos;
  };
}

auto led(std::string name, bool on) {
  return [=](const json& m) { return m["type"] == "led_update" && m["name"] == name && m["led_on"] == on; };
}

struct EndToEnd : ::testing::Test {
  std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
  AppContext ctx{server->settings(), server->state(), server->shell(),
                 steady_clock(),     server->dir(),   server->dir() / "resources"};
  fakesim::FakeSimulator sim;
  std::unique_ptr<SimLink> link;
  std::uint16_t port = 0;

  void start(fakesim::PmdgType type) {
    sim.load_aircraft(type);
    link = std::make_unique<SimLink>(ctx, server->handler(), sim.loader());
    server->set_channels({link.get(), nullptr, nullptr});
    port = server->start();
    link->start();
    ASSERT_TRUE(eventually([&] { return server->state().pmdg_broadcast_ok.load(); }));
  }
  ~EndToEnd() override {
    if (link) link->stop();
    server.reset();  // joins the key workers that may still hold the link
    link.reset();
  }
  std::vector<std::pair<std::string, std::string>> clicks() { return sim.clicks(); }
};

TEST_F(EndToEnd, A737TabletSeesTheCaptainPageFollowsItAndTypes) {
  start(fakesim::PmdgType::B737);
  Tablet tablet(port);
  tablet.identify("737");
  // The cached captain screen, then MENU pressed by the server shows the menu page.
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 0, "IDENT")));
  auto menu = tablet.wait_for(screen_where("capt", 0, "MENU"));
  ASSERT_TRUE(menu);
  EXPECT_EQ((*menu)["aircraft"], "737");
  EXPECT_EQ((*menu)["screen"][2][6], (json{{"s", "<"}, {"c", 2}, {"f", 1}}));  // small green <ACT>

  tablet.key("LSK1L");  // FMC: back to IDENT
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 2, "737-800W")));
  tablet.key("RTE");
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 0, "RTE 1")));
  for (const char* k : {"K", "S", "E", "A"}) tablet.key(k);
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 13, "KSEA")));
  tablet.key("LSK1L");  // origin entered: a modification waits for EXEC
  ASSERT_TRUE(tablet.wait_for(led("EXEC", true)));
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 0, "MOD RTE 1")));
  tablet.key("1");  // screens after the light came on carry it
  auto typed = tablet.wait_for(screen_where("capt", 13, "1"));
  ASSERT_TRUE(typed);
  EXPECT_EQ((*typed)["led"], true);
  tablet.key("CLR");
  ASSERT_TRUE(tablet.wait_for(
      [](const json& m) { return m["type"] == "screen_update" && row_text(m, 13) == std::string(24, ' '); }));
  tablet.key("EXEC");
  ASSERT_TRUE(tablet.wait_for(led("EXEC", false)));
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 0, "ACT RTE 1")));

  // Lights of the other side do not reach a captain tablet.
  tablet.drain();
  tablet.forget();
  sim.with_aircraft([](fakesim::FakePmdgAircraft& a) { a.cdu(true).set_light("CALL", true); });
  sim.with_aircraft([](fakesim::FakePmdgAircraft& a) { a.cdu(false).set_light("FAIL", true); });
  auto next_led = tablet.wait_for([](const json& m) { return m["type"] == "led_update"; });
  ASSERT_TRUE(next_led);
  EXPECT_EQ(*next_led, (json{{"type", "led_update"}, {"name", "FAIL"}, {"led_on", true}}));

  const std::vector<std::pair<std::string, std::string>> expected{
      {"capt", "MENU"}, {"capt", "LSK1L"}, {"capt", "RTE"}, {"capt", "K"},   {"capt", "S"},   {"capt", "E"},
      {"capt", "A"},    {"capt", "LSK1L"}, {"capt", "1"},   {"capt", "CLR"}, {"capt", "EXEC"}};
  EXPECT_EQ(clicks(), expected);
  EXPECT_FALSE(sim.calls_overlapped());
}

TEST_F(EndToEnd, A777FirstOfficerPageAndLightsReachOnlyTheFoTablet) {
  start(fakesim::PmdgType::B777);
  Tablet capt(port), fo(port);
  capt.identify("777");
  fo.identify("777");
  fo.select_side("fo");
  ASSERT_TRUE(fo.wait_for(screen_where("fo", 0, "IDENT")));
  ASSERT_TRUE(capt.wait_for(screen_where("capt", 0, "MENU")));  // MENU pressed for each identify

  fo.key("LSK6L");
  auto index = fo.wait_for(screen_where("fo", 0, "INIT/REF INDEX"));
  ASSERT_TRUE(index);
  EXPECT_NE(row_text(*index, 12).find("MAINT>"), std::string::npos);  // the FO's own index page
  sim.with_aircraft([](fakesim::FakePmdgAircraft& a) { a.cdu(true).set_light("DSPY", true); });
  ASSERT_TRUE(fo.wait_for(led("DSPY", true)));

  for (const auto& m : capt.drain()) {
    if (m["type"] == "screen_update") {
      EXPECT_EQ(m["side"], "capt") << m.dump();
    }
    EXPECT_NE(m, (json{{"type", "led_update"}, {"name", "DSPY"}, {"led_on", true}}));
  }
  // The FO key went to the FO CDU's own event.
  bool fo_key = false;
  for (const auto& e : sim.events()) fo_key |= e.sim_event == "#70038" && e.data == pmdg::MOUSE_FLAG_LEFTSINGLE;
  EXPECT_TRUE(fo_key);
  EXPECT_EQ(clicks().back(), (std::pair<std::string, std::string>{"fo", "LSK6L"}));
}

TEST_F(EndToEnd, KeysArriveAsPressThenReleaseInOrderAndClrOvertakes) {
  start(fakesim::PmdgType::B737);
  Tablet tablet(port);
  tablet.identify("737");
  ASSERT_TRUE(tablet.wait_for(screen_where("capt", 0, "MENU")));
  sim.clear_events();
  // Three keys queue behind each other (0.22 s apart); CLR goes at once.
  for (const char* k : {"1", "2", "3", "CLR"}) tablet.key(k);
  ASSERT_TRUE(eventually([&] { return sim.events().size() == 8; }, 10.0));

  const auto ev = sim.events();
  std::vector<std::string> order;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    const auto& e = ev[i];
    if (e.sim_event == "ROTOR_BRAKE") {
      order.push_back(e.client_event == pmdg::CLR_PRESS_LOCAL_ID ? "CLR+" + std::to_string(e.data)
                                                                 : "CLR-" + std::to_string(e.data));
    } else {
      order.push_back(e.sim_event + (e.data == pmdg::MOUSE_FLAG_LEFTSINGLE ? " press" : " release"));
    }
  }
  // Each key: press then its release; the queued keys in order; CLR before "2".
  const auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(pos("#70193 press"), pos("#70193 release")) << testing::PrintToString(order);
  EXPECT_LT(pos("#70193 release"), pos("#70194 press"));
  EXPECT_LT(pos("#70194 release"), pos("#70195 press"));
  EXPECT_LT(pos("#70195 press"), pos("#70195 release"));
  EXPECT_LT(pos("CLR+60201"), pos("CLR-60204"));
  EXPECT_LT(pos("CLR-60204"), pos("#70194 press")) << testing::PrintToString(order);
  EXPECT_FALSE(sim.calls_overlapped());  // key workers, consumer and poll never overlapped on the handle
}

TEST_F(EndToEnd, DetectionFollowsTitleOverAStalePathAndWarnsOnMismatch) {
  start(fakesim::PmdgType::B737);
  auto& st = server->state();
  ASSERT_TRUE(eventually([&] { return st.aircraft_loaded_type.get() == "737"; }));
  sim.set_title("Cessna 172 Skyhawk");  // picked in the menu: the path still says 737
  ASSERT_TRUE(eventually([&] { return st.aircraft_loaded_type.get() == "Unknown"; }));
  sim.set_title("PMDG 777-300ER");
  ASSERT_TRUE(eventually([&] { return st.aircraft_loaded_type.get() == "777"; }));
  Tablet tablet(port);
  tablet.identify("737");
  ASSERT_TRUE(eventually(
      [&] { return server->log().contains("Aircraft mismatch: Android claims '737', MSFS has '777' loaded."); }));
}

}  // namespace
}  // namespace kvx
