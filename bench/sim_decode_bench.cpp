// The PMDG screen path: decoding one CDU area, and an area written by the
// aircraft reaching a tablet as a screen_update.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/clock.hpp"
#include "fake-simconnect/fake_simconnect.hpp"
#include "sim/cdu_decoder.hpp"
#include "sim/sim_link.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> page(bool glyphs) {
  fakesim::FakeCdu cdu(fakesim::PmdgType::B737, false);
  if (glyphs) {
    cdu.click("INIT");
    cdu.click("LSK2L");  // POS INIT: degree signs and entry boxes
  }
  return cdu.screen_bytes();
}

// A typical page: ASCII text, colours and the small font.
void BM_DecodeScreen(benchmark::State& state) {
  const auto buf = page(false);
  for (auto _ : state) benchmark::DoNotOptimize(kvx::decode_cdu_screen(buf));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buf.size()));
}
BENCHMARK(BM_DecodeScreen);

// A page with glyphs above 126: each one writes its DEBUG line (no logger here).
void BM_DecodeScreenWithGlyphs(benchmark::State& state) {
  const auto buf = page(true);
  for (auto _ : state) benchmark::DoNotOptimize(kvx::decode_cdu_screen(buf));
}
BENCHMARK(BM_DecodeScreenWithGlyphs);

// The aircraft writes its captain area (a typed character); the time until a 737
// tablet holds the screen_update. "server_us" is the part after the poll picked
// the record up, i.e. what the server adds beyond its 10 ms poll pause.
void BM_AreaToTablet(benchmark::State& state) {
  kvx::test::TestServer server;
  kvx::AppContext ctx{server.settings(),   server.state(), server.shell(),
                      kvx::steady_clock(), server.dir(),   server.dir() / "resources"};
  fakesim::FakeSimulator sim;
  sim.load_aircraft(fakesim::PmdgType::B737);
  auto link = std::make_unique<kvx::SimLink>(ctx, server.handler(), sim.loader());
  server.set_channels({link.get(), nullptr, nullptr});
  const auto port = server.start();
  link->start();
  kvx::test::WsTestClient tablet;
  if (!tablet.connect("127.0.0.1", port)) {
    state.SkipWithError("tablet could not connect");
    return;
  }
  tablet.send_text(R"({"type": "identify", "aircraft": "737", "version": "0.4.1"})");
  tablet.drain(0.5);

  double server_total = 0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    sim.with_aircraft([&](fakesim::FakePmdgAircraft& a) { a.cdu(false).click(n % 2 ? "CLR" : "A"); });
    bool got = false;
    while (!got) {
      auto m = tablet.receive(2.0);
      if (!m) break;
      got = m->data.find("screen_update") != std::string::npos;
    }
    const auto t1 = Clock::now();
    if (!got) {
      state.SkipWithError("no screen_update");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (auto picked = sim.last_delivery(9)) {
      server_total += std::chrono::duration<double>(t1.time_since_epoch()).count() - *picked;
    }
    ++n;
  }
  state.counters["server_us"] = n ? server_total / n * 1e6 : 0;
  link->stop();
}
BENCHMARK(BM_AreaToTablet)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
