// web_fake_server: the tablet server with the web CDU routes on 127.0.0.1, the
// real simulator link talking to the fake PMDG aircraft, and the real SimBridge
// relay talking to the fake SimBridge, for the browser tests. Commands on
// standard input, one per line:
//
//   light <capt|fo> <NAME> <on|off>   switch a light of the fake aircraft
//   simbridge-keys                    "simbridge-keys K1,K2,..." as the fake received them
//   quit
//
// Output lines: "PORT <n>", "ok", and the replies above.
// Usage: web_fake_server [port]   (0 or none: ephemeral)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/clock.hpp"
#include "app/sim_connect_state.hpp"
#include "bridges/bridge_channel.hpp"
#include "fake-simbridge/fake_simbridge.hpp"
#include "fake_simconnect.hpp"
#include "sim/sim_link.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "web/web_routes.hpp"

int main(int argc, char** argv) {
  const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  kvx::test::TestServer srv;
  // The peers run on real time: the link's polls and key pauses wait for real.
  kvx::AppContext ctx{srv.settings(),      srv.state(), srv.shell(),
                      kvx::steady_clock(), srv.dir(),   srv.dir() / "resources"};

  fakesim::FakeSimulator sim;
  sim.load_aircraft(fakesim::PmdgType::B737);
  kvx::SimLink link(ctx, srv.handler(), sim.loader());

  kvx::fake::FakeSimBridge simbridge;
  kvx::BridgeEndpoints endpoints;
  endpoints.simbridge_port = simbridge.start(0);
  endpoints.fenix_port = 9;  // no Fenix EFB here: its link keeps retrying quietly
  kvx::A320BridgeChannel bridges(ctx, endpoints);

  srv.set_channels({&link, nullptr, &bridges});
  kvx::WebRoutes routes;
  const auto bound = srv.start(&routes, port);
  link.start();
  if (!kvx::test::eventually([&] { return srv.state().pmdg_broadcast_ok.load(); })) {
    std::cout << "error the fake aircraft publishes nothing" << std::endl;
    std::_Exit(1);
  }
  std::cout << "PORT " << bound << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "light") {
      std::string side, name, state;
      in >> side >> name >> state;
      sim.with_aircraft([&](fakesim::FakePmdgAircraft& a) { a.cdu(side == "fo").set_light(name, state == "on"); });
      std::cout << "ok" << std::endl;
    } else if (cmd == "simbridge-keys") {
      std::string list;
      for (const auto& k : simbridge.keys()) list += (list.empty() ? "" : ",") + k;
      std::cout << "simbridge-keys " << list << std::endl;
    } else if (cmd == "quit") {
      break;
    } else {
      std::cout << "error unknown command: " << cmd << std::endl;
    }
  }
  std::fflush(nullptr);
  // Connections and threads end with the process, as in the real server.
  std::_Exit(0);
}
