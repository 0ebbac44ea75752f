// web_test_server: the real tablet server with the web CDU routes on 127.0.0.1,
// for the browser tests. Aircraft and bridges are stand-ins that print every key
// they receive; the test drives screens, lights, overlays and "update:" messages
// with commands on standard input, one per line:
//
//   screen <side> <row> <col> <colour> <flags> <text>   write text into the side's
//                                                       screen and broadcast it
//   clear <side>                                        blank screen, broadcast
//   led <name> <0|1> <side>                             cache and broadcast one light
//   status <text>                                       overlay for every tablet
//                                                       ("\n" in text: line break)
//   update <text>                                       send text to every A320 /
//                                                       Fenix tablet bridge
//   clients                                             "clients <type>@<version> ..."
//   quit
//
// Output lines: "PORT <n>", "ok", "clients ...", and events "key <path> ... <key>".
// Usage: web_test_server [port]   (0 or none: ephemeral)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "support/test_server.hpp"
#include "web/web_routes.hpp"

namespace {

using kvx::ClientPtr;
using kvx::OptKey;

std::mutex out_mu;
void say(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::cout << line << std::endl;
}

std::string key_text(const OptKey& key) {
  return key ? *key : std::string("<none>");
}

class RecordingSim final : public kvx::SimChannel {
 public:
  void start() override {}
  void quit() override {}
  void check_identify_matches_msfs(const std::string&) override {}
  void send_key_to_pmdg(const OptKey& key, const std::string& side) override {
    say("key pmdg " + side + " " + key_text(key));
  }
};

class RecordingIfly final : public kvx::IflyChannel {
 public:
  void ensure_ifly_loop_started() override {}
  void send_key_to_ifly(const OptKey& key) override { say("key ifly " + key_text(key)); }
};

// Bridges live on the server loop; so does the tablet list.
class RecordingBridges final : public kvx::BridgeChannel {
 public:
  class Bridge final : public kvx::TabletBridge {
   public:
    Bridge(RecordingBridges& owner, std::string path, ClientPtr tablet)
        : owner_(owner), path_(std::move(path)), tablet_(std::move(tablet)) {}
    void push_key(const OptKey& key) override { say("key " + path_ + " " + key_text(key)); }
    boost::asio::awaitable<void> shutdown() override {
      owner_.tablets.erase(tablet_);
      co_return;
    }

   private:
    RecordingBridges& owner_;
    std::string path_;
    ClientPtr tablet_;
  };

  void check_simbridge() override {}
  std::shared_ptr<kvx::TabletBridge> start_simbridge(ClientPtr tablet) override { return start("a320", tablet); }
  std::shared_ptr<kvx::TabletBridge> start_fenix(ClientPtr tablet) override { return start("fenix", tablet); }

  std::set<ClientPtr> tablets;  // server loop only

 private:
  std::shared_ptr<kvx::TabletBridge> start(const std::string& path, ClientPtr tablet) {
    tablets.insert(tablet);
    say("bridge " + path);
    return std::make_shared<Bridge>(*this, path, tablet);
  }
};

// Splits "<text>" after the first n words of line.
std::string rest_after(const std::string& line, int words) {
  std::size_t pos = 0;
  for (int i = 0; i < words; ++i) {
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return "";
    ++pos;
  }
  return line.substr(pos);
}

std::string unescape_newlines(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The UTF-8 characters of s, one string each.
std::vector<std::string> utf8_chars(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  kvx::test::TestServer srv;
  RecordingSim sim;
  RecordingIfly ifly;
  RecordingBridges bridges;
  srv.set_channels({&sim, &ifly, &bridges});
  kvx::WebRoutes routes;
  say("PORT " + std::to_string(srv.start(&routes, port)));

  auto& state = srv.state();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "screen" || cmd == "clear") {
      std::string side;
      int row = 0, col = 0, colour = 0, flags = 0;
      in >> side;
      auto& store = side == "fo" ? state.cdu_screen_fo : state.cdu_screen;
      kvx::CduScreen screen = kvx::create_empty_screen();
      if (cmd == "screen") {
        in >> row >> col >> colour >> flags;
        if (auto old = store.get(); old && !old->empty()) screen = *old;
        for (const auto& ch : utf8_chars(rest_after(line, 6))) {
          if (row < 0 || row >= kvx::CDU_ROWS || col < 0 || col >= kvx::CDU_COLUMNS) break;
          screen[row][col++] = kvx::CduCell{ch, colour, flags};
        }
      }
      store.set(kvx::make_screen(std::move(screen)));
      srv.run_on_loop([&] { srv.handler().send_screen_to_clients(side); });
    } else if (cmd == "led") {
      std::string name, side;
      int on = 0;
      in >> name >> on >> side;
      if (side.empty()) side = "capt";
      // Cached as the aircraft channels do, so a tablet that identifies later
      // gets it in its replay.
      const bool fo = side == "fo";
      if (name == "EXEC") (fo ? state.last_exec_state_fo : state.last_exec_state).store(on != 0);
      std::vector<kvx::Guarded<kvx::LightMap>*> caches = {fo ? &state.last_777_annun_fo : &state.last_777_annun,
                                                          fo ? &state.last_737_annun_fo : &state.last_737_annun};
      if (!fo) caches.push_back(&state.last_ifly_annun);
      for (auto* lights : caches) lights->with([&](kvx::LightMap& m) { m[name] = on != 0; });
      srv.run_on_loop([&] { srv.handler().send_led_to_clients_named(name, on != 0, side); });
    } else if (cmd == "status") {
      const std::string text = unescape_newlines(rest_after(line, 1));
      srv.run_on_loop([&] {
        const auto all = state.with_registries([](kvx::ClientRegistries& r) { return r.all_clients; });
        for (const auto& c : all) srv.handler().send_status_message(c, text);
      });
    } else if (cmd == "update") {
      const std::string text = rest_after(line, 1);
      srv.run_on_loop([&] {
        for (const auto& t : bridges.tablets) t->send_text(text);
      });
    } else if (cmd == "clients") {
      std::string list = "clients";
      state.with_registries([&](kvx::ClientRegistries& r) {
        for (const auto& c : r.all_clients) {
          const auto a = r.client_aircraft.find(c);
          const auto v = r.client_versions.find(c);
          list += " " + (a == r.client_aircraft.end() ? std::string("Unknown") : a->second) + "@" +
                  (v == r.client_versions.end() ? std::string() : v->second);
        }
      });
      say(list);
      continue;
    } else if (cmd == "quit") {
      break;
    } else {
      say("error unknown command: " + cmd);
      continue;
    }
    say("ok");
  }
  std::fflush(nullptr);
  // Connections end with the process, as in the real server.
  std::_Exit(0);
}
