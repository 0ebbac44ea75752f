// fake-fenix [port]: a stand-in for the Fenix EFB's GraphQL socket on 127.0.0.1
// (default port 8083), to demo "FENIXA320" tablets without a simulator.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake-fenix/fake_fenix.hpp"

namespace {
// Set by the signal handlers and polled by the main loop, which then stops the server.
std::atomic<bool> quit{false};
}

int main(int argc, char** argv) {
  int port = kvx::fake::FAKE_FENIX_DEFAULT_PORT;
  // atoi yields 0 for text that is not a number, which the range check then rejects with the usage
  // line.
  if (argc > 1) port = std::atoi(argv[1]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: fake-fenix [port]   (default %d)\n", kvx::fake::FAKE_FENIX_DEFAULT_PORT);
    return 2;
  }
  // Capture-less lambdas convert to the plain function pointers std::signal needs.
  std::signal(SIGINT, [](int) { quit = true; });
  std::signal(SIGTERM, [](int) { quit = true; });
  kvx::fake::FakeFenixEfb efb(true);
  try {
    // A failure to start arrives as an exception; it is printed and the process exits with 1.
    efb.start(static_cast<std::uint16_t>(port));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("fake Fenix EFB on ws://127.0.0.1:%d/graphql, sub-protocol graphql-ws (Ctrl+C to stop)\n", port);
  std::fflush(stdout);
  // Number of mutations already printed; each 100 ms pass copies the list and prints only those
  // past it.
  std::size_t shown = 0;
  while (!quit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto muts = efb.mutations();
    for (; shown < muts.size(); ++shown)
      std::printf("mutation %s: %s\n", muts[shown].id.c_str(), muts[shown].key_name.c_str());
    std::fflush(stdout);
  }
  efb.stop();
  return 0;
}
