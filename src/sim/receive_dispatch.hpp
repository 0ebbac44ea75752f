#pragma once

#include <cstdint>
#include <span>

#include "sim/aircraft_detection.hpp"
#include "sim/pmdg_lights.hpp"

namespace kvx {

class Clock;
class SimEffects;
struct SimConnectState;

// The receive dispatch: every record the library delivers, one at a time, on the
// SimConnect thread inside the poll. Routes screens and lights, notes the quit,
// and keeps the aircraft detection up to date. Never lets a failure escape.
class ReceiveDispatch {
 public:
  ReceiveDispatch(SimConnectState& state, Clock& clock, SimEffects& effects);

  // record: the bytes the library passed; size: the byte count it passed with them.
  void dispatch_proc(const std::uint8_t* record, std::uint32_t size) noexcept;

  // A screen payload (the bytes after the 40-byte header) for requests 1, 9, 21, 29.
  void handle_screen_payload(std::uint32_t request, std::span<const std::uint8_t> payload);

  AircraftDetection& detection() { return detection_; }
  PmdgLights& lights() { return lights_; }

 private:
  void handle(std::span<const std::uint8_t> record);

  SimConnectState& state_;
  SimEffects& effects_;
  AircraftDetection detection_;
  PmdgLights lights_;
};

}  // namespace kvx
