/*
 * Decodes each record the SimConnect library hands to the poll and routes it. dispatch_proc wraps
 * handle so no exception leaves the noexcept callback. handle reads the record id through a
 * bounds-checked RecordReader and routes by type. Titles, camera states and aircraft paths go to
 * AircraftDetection. CDU screen payloads go through parse_cdu_screen to effects_.screen_changed,
 * and light payloads go to PmdgLights. A record too short for a field it needs throws ShortRecord,
 * which ends only that record.
 */
#include "sim/receive_dispatch.hpp"

#include <exception>

#include <fmt/format.h>

#include "app/log.hpp"
#include "app/sim_connect_state.hpp"
#include "sim/cdu_decoder.hpp"
#include "sim/pmdg_ids.hpp"
#include "sim/record_reader.hpp"
#include "sim/sim_effects.hpp"
#include "sim/simconnect_port.hpp"
#include "sim/text_decode.hpp"

namespace kvx {

namespace sc = simconnect;

// lights_ reports through the same effects, and detection_ and lights_ share the state_ record
// with this class.
ReceiveDispatch::ReceiveDispatch(SimConnectState& state, Clock& clock, SimEffects& effects)
    : state_(state), effects_(effects), detection_(state, clock), lights_(state, effects) {}

void ReceiveDispatch::dispatch_proc(const std::uint8_t* record, std::uint32_t size) noexcept {
  try {
    // A null record is reported like a short one.
    if (!record) throw ShortRecord("no record");
    handle({record, size});
  } catch (const std::exception& e) {
    // The log call itself may throw; letting that escape a noexcept function would call
    // std::terminate.
    try {
      log_error(fmt::format("Error in dispatch_proc: {}", e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      log_error("Error in dispatch_proc: unknown error");
    } catch (...) {
    }
  }
}

void ReceiveDispatch::handle(std::span<const std::uint8_t> bytes) {
  const RecordReader rec(bytes);
  switch (rec.u32(sc::OFF_ID)) {
    case sc::RECV_ID_OPEN:
      log_info("SimConnect OPEN received!");
      break;
    case sc::RECV_ID_EXCEPTION:
      // Reports follow from calls whose results we only log (one key event is
      // mapped twice on purpose); ending the connection here would loop.
      log_info("SimConnect exception received");
      break;
    case sc::RECV_ID_SIMOBJECT_DATA: {
      const std::uint32_t request = rec.u32(sc::OFF_REQUEST_ID);
      if (request == pmdg::TITLE_REQUEST_ID) {
        // The title is read as at most 256 bytes, cut at the first zero byte, then converted from
        // Latin-1 to UTF-8.
        detection_.on_aircraft_title_changed(latin1_to_utf8(rec.c_string(sc::OFF_DATA, 256)));
      } else if (request == pmdg::CAMERA_STATE_REQUEST_ID) {
        detection_.on_camera_state(rec.i32(sc::OFF_DATA));
      }
      break;
    }
    case sc::RECV_ID_EVENT_FILENAME:
      if (rec.u32(sc::OFF_EVENT_ID) == pmdg::AIRCRAFT_EVENT_ID) {
        detection_.on_aircraft_path_changed(utf8_with_replacement(rec.c_string(sc::OFF_FILENAME, sc::MAX_PATH_BYTES)),
                                            "event");
      }
      break;
    case sc::RECV_ID_SYSTEM_STATE:
      if (rec.u32(sc::OFF_REQUEST_ID) == pmdg::AIRCRAFT_PATH_REQUEST_ID) {
        detection_.on_aircraft_path_changed(
            utf8_with_replacement(rec.c_string(sc::OFF_STATE_STRING, sc::MAX_PATH_BYTES)), "state");
      }
      break;
    case sc::RECV_ID_QUIT:
      log_info("MSFS closed (QUIT received)");
      // sc_running is cleared here so the serve loop stops after this dispatch returns.
      state_.sc_running = false;
      effects_.msfs_status(false);
      break;
    case sc::RECV_ID_CLIENT_DATA: {
      const std::uint32_t request = rec.u32(sc::OFF_REQUEST_ID);
      // The payload is everything after the header; the screen handler uses only its first
      // CDU_SCREEN_SIZE bytes, and the lights check their own lengths.
      const auto payload = rec.tail(sc::OFF_DATA);
      switch (request) {
        case pmdg::CDU_777_REQUEST_ID:
        case pmdg::CDU_737_REQUEST_ID:
        case pmdg::CDU_777_FO_REQUEST_ID:
        case pmdg::CDU_737_FO_REQUEST_ID:
          handle_screen_payload(request, payload);
          break;
        case pmdg::LED_777_REQUEST_ID:
        case pmdg::LED_737_REQUEST_ID:
          lights_.handle_payload(request, payload);
          break;
        default:
          log_debug(fmt::format("Unknown request_id={}, payload={} bytes", request, payload.size()));
      }
      break;
    }
    default:
      break;
  }
}

void ReceiveDispatch::handle_screen_payload(std::uint32_t request, std::span<const std::uint8_t> payload) {
  // Set before the size test: the aircraft publishes its CDU even if this one is short.
  state_.pmdg_broadcast_ok = true;
  const bool fo = request == pmdg::CDU_777_FO_REQUEST_ID || request == pmdg::CDU_737_FO_REQUEST_ID;
  if (payload.size() < pmdg::CDU_SCREEN_SIZE) {
    // The captain's 777 and 737 requests get their own messages; both first officer requests share
    // the last one.
    const char* what = request == pmdg::CDU_777_REQUEST_ID   ? "777 unknown payload size"
                       : request == pmdg::CDU_737_REQUEST_ID ? "737 CDU payload too short"
                                                             : "FO CDU payload too short";
    log_debug(fmt::format("{}: {}", what, payload.size()));
    return;
  }
  const std::string side = fo ? "fo" : "capt";
  // Clients are told only when parse_cdu_screen returns true.
  if (parse_cdu_screen(state_, payload.first(pmdg::CDU_SCREEN_SIZE), side)) effects_.screen_changed(side);
}

}  // namespace kvx
