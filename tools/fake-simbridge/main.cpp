// fake-simbridge [port]: a stand-in for FlyByWire SimBridge's MCDU socket on
// 127.0.0.1 (default port 8380), to demo "A320" tablets without a simulator.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake-simbridge/fake_simbridge.hpp"

namespace {
// Set by the signal handlers and polled by the main loop every 100 ms.
std::atomic<bool> quit{false};
}

int main(int argc, char** argv) {
  int port = kvx::fake::FAKE_SIMBRIDGE_DEFAULT_PORT;
  // atoi gives 0 for text that is not a number, so such an argument fails the range check and
  // prints the usage.
  if (argc > 1) port = std::atoi(argv[1]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: fake-simbridge [port]   (default %d)\n", kvx::fake::FAKE_SIMBRIDGE_DEFAULT_PORT);
    return 2;
  }
  // The handlers only store to the atomic flag; the loop does the rest of the shutdown after it
  // ends.
  std::signal(SIGINT, [](int) { quit = true; });
  std::signal(SIGTERM, [](int) { quit = true; });
  kvx::fake::FakeSimBridge bridge;
  try {
    bridge.start(static_cast<std::uint16_t>(port));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("fake SimBridge MCDU on ws://127.0.0.1:%d/interfaces/v1/mcdu (Ctrl+C to stop)\n", port);
  std::fflush(stdout);
  // Index of the next key to print, so each entry returned by keys() is printed once while that
  // list only grows.
  std::size_t shown = 0;
  while (!quit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto keys = bridge.keys();
    for (; shown < keys.size(); ++shown) std::printf("key: %s\n", keys[shown].c_str());
    std::fflush(stdout);
  }
  bridge.stop();
  return 0;
}
