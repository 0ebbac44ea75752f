// The iFly poller's cost: one pass over an unchanged screen (the steady state
// while iFly runs), one pass that finds a change, and the CPU the polling thread
// uses per second of real time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/clock.hpp"
#include "app/sim_connect_state.hpp"
#include "ifly/ifly_link.hpp"

namespace kvx {
namespace {

// The block as plain memory: the copies cost what a mapped view's would.
struct Block {
  std::array<std::uint8_t, SHM_TOTAL_SIZE> bytes{};
  bool present = true;
};

class MemView final : public IflyBlockView {
 public:
  explicit MemView(Block& b) : b_(b) {}
  bool read(std::size_t offset, std::span<std::uint8_t> out) override {
    if (offset > b_.bytes.size() || out.size() > b_.bytes.size() - offset) return false;
    std::memcpy(out.data(), b_.bytes.data() + offset, out.size());
    return true;
  }

 private:
  Block& b_;
};

class MemPort final : public IflyBlockPort {
 public:
  explicit MemPort(Block& b) : b_(b) {}
  std::unique_ptr<IflyBlockView> open(std::string_view, std::size_t) override {
    return b_.present ? std::make_unique<MemView>(b_) : nullptr;
  }

 private:
  Block& b_;
};

class NoWindows final : public IflyWindowPort {
 public:
  IflyWindowHandle find_window(std::string_view) override { return 0; }
  std::uint32_t register_message(std::string_view) override { return 0; }
  bool send_copydata(IflyWindowHandle, std::uintptr_t, std::span<const std::uint8_t>) override { return false; }
};

class NoBroadcasts final : public Broadcasts {
 public:
  void send_screen_to_clients(const std::string&, const ClientPtr&) override {}
  void send_led_to_clients_named(const std::string&, bool, const std::string&, const ClientPtr&) override {}
  void send_status_message(const ClientPtr&, const std::string&) override {}
  void replay_annunciator_state(const std::string&, const std::string&, const ClientPtr&) override {}
};

// Takes posted tasks and drops them: measures the poller, not the server loop.
class DropLoop final : public ServerLoop {
 public:
  void post(std::function<void()>) override {}
  bool running_in_this_thread() const override { return false; }
};

struct Rig {
  Block block;
  SimConnectState state;
  NoBroadcasts broadcasts;
  IflyPorts ports{std::make_shared<MemPort>(block), std::make_shared<NoWindows>()};
  IflyLink link{state, broadcasts, ports, steady_clock()};
  IflyPollSession session{*ports.block};

  Rig() {
    block.bytes[0] = 1;  // running
    for (std::size_t i = 0; i < CDU_PER_SCREEN_BYTES; ++i) {
      block.bytes[SHM_OFF_LSK_CHAR + i] = static_cast<std::uint8_t>('A' + i % 26);
      block.bytes[SHM_OFF_LSK_COLOR + i] = static_cast<std::uint8_t>(i % 4);
    }
    block.bytes[SHM_OFF_CDU_EXEC] = 2;
    state.loop_ref.set(std::make_shared<DropLoop>());
    link.poll_once(session);  // the first pass publishes; later ones find nothing new
  }
};

void BM_PollPassUnchanged(benchmark::State& st) {
  Rig rig;
  for (auto _ : st) benchmark::DoNotOptimize(rig.link.poll_once(rig.session));
}
BENCHMARK(BM_PollPassUnchanged);

void BM_PollPassScreenChanged(benchmark::State& st) {
  Rig rig;
  std::uint8_t flip = 0;
  for (auto _ : st) {
    rig.block.bytes[SHM_OFF_LSK_COLOR + 100] = flip ^= 1;
    benchmark::DoNotOptimize(rig.link.poll_once(rig.session));
  }
}
BENCHMARK(BM_PollPassScreenChanged);

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The real polling thread on the real clock for two seconds; reports its CPU
// time per second of real time (range(0): 1 = iFly running with an unchanged
// screen, 0 = block missing).
void BM_IdlePollerCpu(benchmark::State& st) {
  for (auto _ : st) {
    Rig rig;
    rig.block.present = st.range(0) == 1;
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    rig.link.ensure_ifly_loop_started();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rig.state.ifly_thread_running = false;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.counters["cpu_per_s"] = (process_cpu_seconds() - cpu0) / wall;
  }
}
BENCHMARK(BM_IdlePollerCpu)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
