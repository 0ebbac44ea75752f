/*
 * The real clock: now() gives steady-clock seconds as a double, sleep_for skips zero or negative
 * waits, and steady_clock() returns one shared static instance.
 */
#include "app/clock.hpp"

#include <chrono>
#include <thread>

namespace kvx {

double SteadyClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleep_for(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace kvx
