/*
 * Turns a DiagnosticsSnapshot into the Server Console rows, in order: the loaded aircraft, one
 * health row for the tablet's link, the auto-exit countdown, an outdated-app warning, and a
 * closing Blue Sky row. health_row takes the first case that applies: mismatch, then the iFly SDK,
 * the PMDG SDK, SimBridge and the Fenix link. The grace checks come from the overlay code, so the
 * panel and the tablets use the same timing.
 */
#include "diagnostics/console_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/aircraft.hpp"
#include "diagnostics/console_colours.hpp"
#include "diagnostics/status_overlay.hpp"
#include "diagnostics/version_gate.hpp"

namespace kvx {

namespace {

constexpr std::string_view WAITING_TEXT = "Waiting for flight to start...";

ConsoleRow row(std::string text, std::string_view colour) {
  // Every row made here has the last field false; only the Blue Sky row sets it true.
  return ConsoleRow{std::move(text), std::string(colour), false};
}

bool is_utf8_continuation(char c) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence; counting only the other bytes counts
  // code points.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string label_or_tag(const std::string& type) {
  return aircraft_label(type).value_or(type);
}

std::optional<ConsoleRow> health_row(const DiagnosticsSnapshot& s, double now) {
  if (auto mismatch = aircraft_mismatch_message(s)) return row(std::move(*mismatch), CONSOLE_COL_RED);

  const std::string cur = s.current_aircraft.value_or("");
  const std::string& detected = s.aircraft_loaded_type;
  const bool in_cockpit = is_in_cockpit(s.camera_state);

  // The PMDG and iFly SDK rows share one shape: data flowing, grace, silence.
  auto sdk_row = [&](bool data_ok, std::string_view ok_text, std::string_view silent_text) {
    // In the cockpit the row is green while data flows, yellow during the SDK grace, and red after
    // it.
    if (in_cockpit) {
      if (data_ok) return row(std::string(ok_text), CONSOLE_COL_GREEN);
      if (sdk_grace_active(s, now)) return row(std::string(WAITING_TEXT), CONSOLE_COL_YELLOW);
      return row(std::string(silent_text), CONSOLE_COL_RED);
    }
    // Outside the cockpit the row is green only when the camera state is unknown and data flows;
    // otherwise it shows waiting.
    if (!s.camera_state && data_ok) return row(std::string(ok_text), CONSOLE_COL_GREEN);
    return row(std::string(WAITING_TEXT), CONSOLE_COL_YELLOW);
  };

  if (cur == "IFLY737MAX" && detected == "IFLY737MAX") {
    return sdk_row(s.ifly_sdk_active, "iFly SDK: shm active",
                   "iFly SDK not responding — iFly Plugin disabled or wrong Android App Running");
  }
  if ((cur == "777" || cur == "737") && detected == cur) {
    return sdk_row(s.pmdg_broadcast_ok, "PMDG SDK: broadcast OK",
                   "PMDG SDK silent — check \\work\\XXX_options.ini or wrong Android App Running. "
                   "Read README!!!.txt");
  }
  // SimBridge has no cockpit check and no grace: it is red as soon as an A320 tablet is connected
  // without it.
  if (s.fbw_client_connected) {
    if (s.simbridge_connected) return row("SimBridge: connected", CONSOLE_COL_GREEN);
    return row("SimBridge not running — launch fbw-simbridge.exe or wrong Android App Running", CONSOLE_COL_RED);
  }
  if (s.fenix_client_connected) {
    if (s.fenix_ws_connected) return row("Fenix WS: connected", CONSOLE_COL_GREEN);
    // Fenix turns red only in the cockpit once its grace is over; otherwise it shows waiting.
    if (in_cockpit && !fenix_grace_active(s, now)) {
      return row("Fenix not running — launch Fenix EFB on port 8083 or wrong Android App Running", CONSOLE_COL_RED);
    }
    return row(std::string(WAITING_TEXT), CONSOLE_COL_YELLOW);
  }
  // No recognised tablet link means no health row.
  return std::nullopt;
}

bool brings_blue_sky(const ConsoleRow& r) {
  if (r.colour != CONSOLE_COL_GREEN) return false;
  // Only a green health row brings Blue Sky; the green "Aircraft:" row alone does not.
  for (const std::string_view prefix : {"iFly SDK", "PMDG SDK", "SimBridge", "Fenix WS"}) {
    if (r.text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> client_aircraft_for_mismatch(const DiagnosticsSnapshot& s) {
  // A known current_aircraft wins; otherwise the link flags give the tag, with FBW checked before
  // Fenix.
  if (s.current_aircraft && is_known_aircraft(*s.current_aircraft)) return s.current_aircraft;
  if (s.fbw_client_connected) return "A320";
  if (s.fenix_client_connected) return "FENIXA320";
  return std::nullopt;
}

std::optional<std::string> aircraft_mismatch_message(const DiagnosticsSnapshot& s) {
  const auto tablet = client_aircraft_for_mismatch(s);
  const std::string& sim = s.aircraft_loaded_type;
  // There is no message unless both sides are known and differ, so an "Unknown" sim type never
  // mismatches.
  if (!tablet || !is_known_aircraft(sim) || *tablet == sim) return std::nullopt;
  return fmt::format("⚠ Aircraft mismatch: tablet={}, MSFS={} — open matching app or load matching aircraft",
                     *aircraft_label(*tablet), *aircraft_label(sim));
}

std::string shorten_console_name(std::string_view name) {
  std::size_t chars = 0;
  // For example "é" is two bytes but counts as one character.
  for (const char c : name) chars += is_utf8_continuation(c) ? 0 : 1;
  if (chars <= CONSOLE_NAME_MAX_CHARS) return std::string(name);
  // Keep the last 43 characters: walk back over whole UTF-8 sequences.
  std::size_t keep = CONSOLE_NAME_MAX_CHARS - 1;
  std::size_t start = name.size();
  // With 43 lead bytes to find, the walk stops on the first byte of the 43rd character from the
  // end, so the result is "…" plus 43 characters, 44 in all.
  while (keep > 0 && start > 0) {
    --start;
    if (!is_utf8_continuation(name[start])) --keep;
  }
  return "…" + std::string(name.substr(start));
}

long auto_exit_remaining_s(double lost_at, double now) {
  // For example, lost 3.5 s ago leaves 6.5, whose floor 6 is even, so 6; lost 2.5 s ago leaves
  // 7.5, floor 7 is odd, so 8.
  const double left = AUTO_EXIT_AFTER_S - (now - lost_at);
  // Round half to even without depending on the floating-point rounding mode.
  double whole = std::floor(left);
  const double frac = left - whole;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  // After more than 10 s the value is negative and shows as 0.
  return std::max(0L, static_cast<long>(whole));
}

std::vector<ConsoleRow> compute_console_rows(const DiagnosticsSnapshot& s, double now) {
  std::vector<ConsoleRow> rows;

  // The aircraft row appears only once the sim reported a title or path; an unrecognised aircraft
  // shows the title, or the path when the title is empty.
  if (!s.aircraft_loaded_title.empty() || !s.aircraft_loaded_path.empty()) {
    if (s.aircraft_loaded_type == "Unknown") {
      const std::string& name = s.aircraft_loaded_title.empty() ? s.aircraft_loaded_path : s.aircraft_loaded_title;
      rows.push_back(row("Aircraft: Unrecognised — " + shorten_console_name(name), CONSOLE_COL_WHITE));
    } else {
      rows.push_back(row("Aircraft: " + label_or_tag(s.aircraft_loaded_type), CONSOLE_COL_GREEN));
    }
  }

  if (auto health = health_row(s, now)) rows.push_back(std::move(*health));

  // The countdown needs both the setting on and a recorded time of losing MSFS.
  if (s.auto_exit_on_msfs_close && s.msfs_lost_at) {
    rows.push_back(row(fmt::format("MSFS lost — server will quit in {}s", auto_exit_remaining_s(*s.msfs_lost_at, now)),
                       CONSOLE_COL_AMBER));
  }

  const bool outdated = std::any_of(s.tablets.begin(), s.tablets.end(), [](const TabletIdentity& t) {
    return app_version_outdated(t.version, t.aircraft);
  });
  if (outdated)
    rows.push_back(row("⚠ Android app outdated — please Uninstall and Install new version!", CONSOLE_COL_AMBER));

  const bool warning = std::any_of(rows.begin(), rows.end(), [](const ConsoleRow& r) {
    return r.colour == CONSOLE_COL_AMBER || r.colour == CONSOLE_COL_RED;
  });
  // Blue Sky needs no amber or red row and at least one green SDK or link row.
  if (!rows.empty() && !warning && std::any_of(rows.begin(), rows.end(), brings_blue_sky)) {
    rows.push_back(ConsoleRow{"✈ Blue Sky Captain", std::string(CONSOLE_COL_BLUE), true});
  }
  return rows;
}

}  // namespace kvx
