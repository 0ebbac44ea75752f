// korvanthelix-fake-sim-demo: the headless server with a simulated PMDG aircraft
// in place of the simulator, for trying tablets on Linux.
//
//   korvanthelix-fake-sim-demo [--dir FOLDER] [--port N] [--aircraft 737|777]
//                              [--listen ADDRESS]
//
// It listens on 127.0.0.1 unless --listen 0.0.0.0 lets tablets on the network in.
//
// Commands on standard input: 737 / 777 (load that aircraft), quit (the
// simulator quits), start (it runs again), drop (the connection breaks),
// cam N (camera state), light capt|fo NAME on|off, exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "fake_simconnect.hpp"
#include "headless/headless_shell.hpp"
#include "sim/sim_link.hpp"
#include "wiring/korvanthelix_app.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_signal(int) {
  g_stop = 1;
}

void run_commands(fakesim::FakeSimulator& sim) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "737") sim.load_aircraft(fakesim::PmdgType::B737);
    if (cmd == "777") sim.load_aircraft(fakesim::PmdgType::B777);
    if (cmd == "quit") sim.quit();
    if (cmd == "start") sim.set_running(true);
    if (cmd == "drop") sim.drop_connections();
    if (cmd == "cam") {
      int v = 0;
      in >> v;
      sim.set_camera_state(v);
    }
    if (cmd == "light") {
      std::string side, name, state;
      in >> side >> name >> state;
      sim.with_aircraft([&](fakesim::FakePmdgAircraft& a) { a.cdu(side == "fo").set_light(name, state == "on"); });
    }
    if (cmd == "exit") g_stop = 1;
  }
}
}  // namespace

int main(int argc, char** argv) {
  kvx::AppOptions options;
  options.app_dir = std::filesystem::current_path() / "korvanthelix-demo";
  options.listen_address = "127.0.0.1";
  fakesim::PmdgType type = fakesim::PmdgType::B737;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--dir") options.app_dir = argv[i + 1];
    if (arg == "--port") options.port_override = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
    if (arg == "--aircraft" && std::string(argv[i + 1]) == "777") type = fakesim::PmdgType::B777;
    if (arg == "--listen") options.listen_address = argv[i + 1];
  }
  std::filesystem::create_directories(options.app_dir);

  fakesim::FakeSimulator sim;
  sim.load_aircraft(type);
  kvx::set_simconnect_loader_override(sim.loader(/*pretend_dll_present=*/true));

  kvx::HeadlessShell shell(/*echo_log=*/true);
  kvx::KorvanthelixApp app(shell, options);

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::thread(run_commands, std::ref(sim)).detach();
  std::function<void()> watch = [&] {
    if (g_stop) {
      app.quit_app();
      return;
    }
    shell.post(std::chrono::milliseconds(100), watch);
  };
  shell.post(std::chrono::milliseconds(100), watch);
  shell.run();
  // Not fflush(nullptr): the command thread may hold standard input's lock.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
