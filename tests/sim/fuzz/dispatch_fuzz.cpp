// libFuzzer target: arbitrary bytes as one received record, with the byte count
// the library would pass. Every read must stay inside the record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/clock.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/receive_dispatch.hpp"
#include "sim/sim_effects.hpp"

namespace {

class FixedClock final : public kvx::Clock {
 public:
  double now() const override { return 1000.0; }
  void sleep_for(double) override {}
};

class NoEffects final : public kvx::SimEffects {
 public:
  void screen_changed(const std::string&) override {}
  void led_changed(const std::string&, bool, const std::string&) override {}
  void msfs_status(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvx::SimConnectState state;
  static FixedClock clock;
  static NoEffects effects;
  static kvx::ReceiveDispatch dispatch(state, clock, effects);
  // The record is copied so that AddressSanitizer sees its exact end.
  auto* record = new std::uint8_t[size ? size : 1];
  for (std::size_t i = 0; i < size; ++i) record[i] = data[i];
  dispatch.dispatch_proc(size ? record : nullptr, static_cast<std::uint32_t>(size));
  delete[] record;
  return 0;
}
