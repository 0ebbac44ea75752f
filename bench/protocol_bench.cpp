// Tablet protocol benchmarks: encoding one screen, and a screen broadcast from
// the post to the last tablet having it, for 1, 10 and 50 tablets on loopback.
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "server/tablet_messages.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace {

// Cell c of every row holds text[c] from one 24-character line; colour cycles 0..6 by row and
// flags 0..2 by row plus column, so row 8, column 5 gets colour 1 and flags 1.
kvx::CduScreen busy_screen() {
  kvx::CduScreen s = kvx::create_empty_screen();
  const char* text = "  ACT RTE 1 LEGS   1/3  ";
  for (int r = 0; r < 14; ++r)
    for (int c = 0; c < 24; ++c) s[r][c] = kvx::CduCell{std::string(1, text[c]), r % 7, (r + c) % 3};
  // One two-byte UTF-8 symbol, so the encoder also meets a cell outside ASCII.
  s[2][5].symbol = "\xC2\xB0";
  return s;
}

void BM_EncodeScreenUpdate(benchmark::State& state) {
  const auto screen = busy_screen();
  for (auto _ : state) benchmark::DoNotOptimize(kvx::encode_screen_update("737", true, "capt", screen));
}
BENCHMARK(BM_EncodeScreenUpdate);

// Time from posting send_screen_to_clients to every tablet holding the message.
void BM_BroadcastToTablets(benchmark::State& state) {
  kvx::Logger quiet(std::filesystem::temp_directory_path());
  kvx::test::TestServer srv;
  kvx::set_global_logger(nullptr);  // logging would dominate; measure the send path
  const auto port = srv.start();
  std::vector<std::unique_ptr<kvx::test::WsTestClient>> tablets;
  // Each tablet identifies as a 737 and its replies are drained before timing starts, so the timed
  // receives read only the broadcast.
  for (int i = 0; i < state.range(0); ++i) {
    auto t = std::make_unique<kvx::test::WsTestClient>();
    t->connect("127.0.0.1", port);
    t->send_text(R"({"type": "identify", "aircraft": "737", "version": "0.4.1"})");
    t->drain(0.2);
    tablets.push_back(std::move(t));
  }
  // The screen is published once before the loop, so every iteration broadcasts the same busy
  // screen.
  srv.state().cdu_screen.set(kvx::make_screen(busy_screen()));
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Timing starts before the post, so a sample includes the hop onto the server loop as well as
    // the sends.
    srv.state().post_to_loop([&] { srv.handler().send_screen_to_clients(); });
    // Tablets are waited on in turn, so the sample ends when the last one holds its message; each
    // receive has a 5.0 limit.
    for (auto& t : tablets) benchmark::DoNotOptimize(t->receive(5.0));
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // With 200 iterations p50 is samples[100] and p99 is samples[198]; the min keeps the p99 index
  // inside the vector when there are few samples.
  std::sort(samples.begin(), samples.end());
  state.counters["p50_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}
BENCHMARK(BM_BroadcastToTablets)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
