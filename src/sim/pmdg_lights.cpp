/*
 * Turns the annunciator bytes of the 777 and 737 light data areas into change reports. For the
 * captain and then the first officer, handle_payload reads five flag bytes, each at its block's
 * offset plus the side's index, and passes them to process. process compares each light with the
 * last state kept in the shared SimConnectState; on a change it stores, logs and reports it
 * through effects_.led_changed. EXEC is tracked in one atomic per side for both types. The other
 * four lights are kept in a separate guarded map per type and side.
 */
#include "sim/pmdg_lights.hpp"

#include <array>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/pmdg_ids.hpp"
#include "sim/sim_effects.hpp"

namespace kvx {

namespace {

std::string block_hex(std::span<const std::uint8_t> p, std::uint32_t offset, std::uint32_t size) {
  std::string out;
  // Each byte becomes two hex digits, e.g. bytes 01 00 give 0100; this is only called after the
  // payload length test in handle_payload.
  for (std::uint32_t i = 0; i < size; ++i) out += fmt::format("{:02x}", p[offset + i]);
  return out;
}

const char* on_off(bool on) {
  return on ? "ON" : "OFF";
}

}  // namespace

void PmdgLights::handle_payload(std::uint32_t request, std::span<const std::uint8_t> p) {
  using namespace pmdg;
  if (request == LED_777_REQUEST_ID) {
    // A payload that ends before the annunciator block is dropped without a log line.
    if (p.size() < PMDG_777X_ANNUN_END) return;
    try {
      log_debug(fmt::format("LED (777): {} bytes, exec={} dspy={} fail={} msg={} ofst={}", p.size(),
                            block_hex(p, PMDG_777X_LED_OFFSET, PMDG_777X_LED_SIZE),
                            block_hex(p, PMDG_777X_DSPY_OFFSET, PMDG_777X_LED_SIZE),
                            block_hex(p, PMDG_777X_FAIL_OFFSET, PMDG_777X_LED_SIZE),
                            block_hex(p, PMDG_777X_MSG_OFFSET, PMDG_777X_LED_SIZE),
                            block_hex(p, PMDG_777X_OFST_OFFSET, PMDG_777X_LED_SIZE)));
      for (auto [index, side] : {std::pair{PMDG_777X_LED_INDEX, "capt"}, std::pair{PMDG_777X_LED_INDEX_FO, "fo"}}) {
        const auto i = static_cast<std::uint32_t>(index);
        // Any nonzero byte counts as lit.
        process_777_annunciators(p[PMDG_777X_LED_OFFSET + i] != 0, p[PMDG_777X_DSPY_OFFSET + i] != 0,
                                 p[PMDG_777X_FAIL_OFFSET + i] != 0, p[PMDG_777X_MSG_OFFSET + i] != 0,
                                 p[PMDG_777X_OFST_OFFSET + i] != 0, side);
      }
    } catch (const std::exception& e) {
      // This also catches a failed post from effects_.led_changed; lights not yet processed in
      // this payload are compared again on the next one.
      log_error(fmt::format("LED parse error (777): {}", e.what()));
    }
  } else if (request == LED_737_REQUEST_ID) {
    if (p.size() < PMDG_NG3_ANNUN_END) return;
    try {
      for (auto [index, side] : {std::pair{PMDG_NG3_LED_INDEX, "capt"}, std::pair{PMDG_NG3_LED_INDEX_FO, "fo"}}) {
        const auto i = static_cast<std::uint32_t>(index);
        process_737_annunciators(p[PMDG_NG3_LED_OFFSET + i] != 0, p[PMDG_NG3_CALL_OFFSET + i] != 0,
                                 p[PMDG_NG3_FAIL_OFFSET + i] != 0, p[PMDG_NG3_MSG_OFFSET + i] != 0,
                                 p[PMDG_NG3_OFST_OFFSET + i] != 0, side);
      }
    } catch (const std::exception& e) {
      log_error(fmt::format("LED parse error (737, struct): {}", e.what()));
    }
  }
}

void PmdgLights::process_777_annunciators(bool exec, bool dspy, bool fail, bool msg, bool ofst,
                                          const std::string& side) {
  process("777", "DSPY", exec, dspy, fail, msg, ofst, side);
}

void PmdgLights::process_737_annunciators(bool exec, bool call, bool fail, bool msg, bool ofst,
                                          const std::string& side) {
  process("737", "CALL", exec, call, fail, msg, ofst, side);
}

void PmdgLights::process(const char* type, const char* second_light, bool exec, bool second, bool fail, bool msg,
                         bool ofst, const std::string& side) {
  const bool fo = side == "fo";
  const std::string label = fmt::format("{} {}", type, fo ? "FO" : "Captain");
  const bool is_737 = std::string_view(type) == "737";

  // EXEC has one state per side, shared by both types.
  std::atomic<bool>& exec_state = fo ? state_.last_exec_state_fo : state_.last_exec_state;
  // The EXEC state is shared by both types, so switching aircraft while EXEC is lit on both
  // reports nothing.
  if (exec != exec_state.load()) {
    exec_state = exec;
    log_info(fmt::format("EXEC LED: {} ({}{})", on_off(exec), label, is_737 ? " via SDK" : ""));
    effects_.led_changed("EXEC", exec, side);
  }

  // Separate maps per type keep a 737 light state from hiding a change of the same light on the
  // 777 for the same side.
  Guarded<LightMap>& lights = is_737 ? (fo ? state_.last_737_annun_fo : state_.last_737_annun)
                                     : (fo ? state_.last_777_annun_fo : state_.last_777_annun);
  const std::array<std::pair<const char*, bool>, 4> order{
      {{second_light, second}, {"FAIL", fail}, {"MSG", msg}, {"OFST", ofst}}};
  for (const auto& light : order) {
    const char* name = light.first;
    const bool on = light.second;
    const bool changed = lights.with([&](LightMap& m) {
      bool& known = m[name];
      // The comparison and the update happen together inside the with() callback; the log and the
      // effect call below run outside it.
      if (known == on) return false;
      known = on;
      return true;
    });
    if (!changed) continue;
    log_info(fmt::format("{} ANNUN: {} ({})", name, on_off(on), label));
    effects_.led_changed(name, on, side);
  }
}

}  // namespace kvx
