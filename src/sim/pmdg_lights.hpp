#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kvx {

struct SimConnectState;
class SimEffects;

// The CDU annunciators of both PMDG types: reads a light payload, compares each
// light with the side's last known state in the shared record and reports every
// change, captain's side before the first officer's. Runs on the SimConnect thread.
class PmdgLights {
 public:
  PmdgLights(SimConnectState& state, SimEffects& effects) : state_(state), effects_(effects) {}

  // request 3: the 777's data area; request 10: the 737's.
  void handle_payload(std::uint32_t request, std::span<const std::uint8_t> payload);

  void process_777_annunciators(bool exec, bool dspy, bool fail, bool msg, bool ofst, const std::string& side = "capt");
  void process_737_annunciators(bool exec, bool call, bool fail, bool msg, bool ofst, const std::string& side = "capt");

 private:
  void process(const char* type, const char* second_light, bool exec, bool second, bool fail, bool msg, bool ofst,
               const std::string& side);

  SimConnectState& state_;
  SimEffects& effects_;
};

}  // namespace kvx
