/*
 * Tests compute_console_rows, which turns a DiagnosticsSnapshot and the current time into coloured
 * console rows. These are an optional aircraft row and one health row chosen from tablet,
 * simulator and link state. A Blue Sky line follows a green health row, and an outdated-app
 * warning takes its place. Times are seconds, given as offsets from a fixed NOW, so grace periods
 * are set exactly. The last test goes through take_diagnostics_snapshot with real Settings and
 * SimConnectState to check how the auto-exit setting is read.
 */
#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "app/sim_connect_state.hpp"
#include "diagnostics/console_colours.hpp"
#include "diagnostics/console_row_printer.hpp"
#include "diagnostics/console_rows.hpp"

namespace kvx {
namespace {

// A fixed clock keeps every grace and countdown case deterministic.
constexpr double NOW = 1000.0;
// camera_state values the tests use for being in the cockpit and being outside it.
constexpr int IN_COCKPIT = 2;
constexpr int OUTSIDE = 12;

ConsoleRow R(std::string text, std::string_view colour) {
  return {std::move(text), std::string(colour), false};
}
// The only big row; it follows a green health row.
const ConsoleRow BLUE_SKY{"✈ Blue Sky Captain", std::string(CONSOLE_COL_BLUE), true};
// Shown while data may still come: within grace, outside the cockpit, or before any camera state.
const ConsoleRow WAITING = R("Waiting for flight to start...", CONSOLE_COL_YELLOW);
const ConsoleRow PMDG_OK = R("PMDG SDK: broadcast OK", CONSOLE_COL_GREEN);
const ConsoleRow IFLY_OK = R("iFly SDK: shm active", CONSOLE_COL_GREEN);
const ConsoleRow PMDG_SILENT =
    R("PMDG SDK silent — check \\work\\XXX_options.ini or wrong Android App Running. Read README!!!.txt",
      CONSOLE_COL_RED);
const ConsoleRow IFLY_SILENT =
    R("iFly SDK not responding — iFly Plugin disabled or wrong Android App Running", CONSOLE_COL_RED);
const ConsoleRow SIMBRIDGE_DOWN =
    R("SimBridge not running — launch fbw-simbridge.exe or wrong Android App Running", CONSOLE_COL_RED);
const ConsoleRow FENIX_DOWN =
    R("Fenix not running — launch Fenix EFB on port 8083 or wrong Android App Running", CONSOLE_COL_RED);

struct Case {
  const char* name;
  DiagnosticsSnapshot state;
  std::vector<ConsoleRow> rows;
};

// The health row for each state (no aircraft title, so it is the first row).
TEST(ConsoleRows, HealthRowTable) {
  const double grace_on = NOW - 1.0;     // entered the cockpit a second ago
  const double grace_over = NOW - 60.0;  // long ago
  // Rules shown by the cases below: differing tablet and loaded types give a red mismatch row. The
  // tablet is named from current_aircraft, falling back to the FlyByWire or Fenix client flag when
  // it is empty or Unknown. Silence within grace is WAITING, and after grace it is the red silent
  // row. A PMDG tablet with nothing loaded shows no row. A320 without SimBridge is red even
  // outside the cockpit. Fenix turns red only when both cockpit entry and link loss are 10 s old;
  // 9.9 s on either side stays WAITING.
  const std::vector<Case> cases = {
      {"nothing to say", {}, {}},
      {"PMDG tablet, other PMDG loaded",
       {.current_aircraft = "777", .aircraft_loaded_type = "737", .camera_state = IN_COCKPIT},
       {R("⚠ Aircraft mismatch: tablet=PMDG 777, MSFS=PMDG 737NG — open matching app or load matching aircraft",
          CONSOLE_COL_RED)}},
      {"A320 tablet, PMDG loaded, SimBridge up",
       {.aircraft_loaded_type = "777", .fbw_client_connected = true, .simbridge_connected = true},
       {R("⚠ Aircraft mismatch: tablet=FlyByWire A320, MSFS=PMDG 777 — open matching app or load matching aircraft",
          CONSOLE_COL_RED)}},
      {"unknown tablet tag falls back to the Fenix flag",
       {.current_aircraft = "Unknown", .aircraft_loaded_type = "IFLY737MAX", .fenix_client_connected = true},
       {R("⚠ Aircraft mismatch: tablet=Fenix A320, MSFS=iFly 737 MAX — open matching app or load matching aircraft",
          CONSOLE_COL_RED)}},
      {"iFly in cockpit, SDK active",
       {.current_aircraft = "IFLY737MAX",
        .aircraft_loaded_type = "IFLY737MAX",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_over,
        .ifly_sdk_active = true},
       {IFLY_OK, BLUE_SKY}},
      {"iFly in cockpit, silent within grace",
       {.current_aircraft = "IFLY737MAX",
        .aircraft_loaded_type = "IFLY737MAX",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_on},
       {WAITING}},
      {"iFly in cockpit, silent after grace",
       {.current_aircraft = "IFLY737MAX",
        .aircraft_loaded_type = "IFLY737MAX",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_over},
       {IFLY_SILENT}},
      {"iFly, no camera yet, SDK active",
       {.current_aircraft = "IFLY737MAX", .aircraft_loaded_type = "IFLY737MAX", .ifly_sdk_active = true},
       {IFLY_OK, BLUE_SKY}},
      {"iFly outside the cockpit, SDK active",
       {.current_aircraft = "IFLY737MAX",
        .aircraft_loaded_type = "IFLY737MAX",
        .camera_state = OUTSIDE,
        .ifly_sdk_active = true},
       {WAITING}},
      {"PMDG in cockpit, data flowing",
       {.current_aircraft = "737",
        .aircraft_loaded_type = "737",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_over,
        .pmdg_broadcast_ok = true},
       {PMDG_OK, BLUE_SKY}},
      {"PMDG in cockpit, silent within grace",
       {.current_aircraft = "777",
        .aircraft_loaded_type = "777",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_on},
       {WAITING}},
      {"PMDG in cockpit, silent after grace",
       {.current_aircraft = "777",
        .aircraft_loaded_type = "777",
        .camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_over},
       {PMDG_SILENT}},
      {"PMDG, no camera yet, data flowing",
       {.current_aircraft = "777", .aircraft_loaded_type = "777", .pmdg_broadcast_ok = true},
       {PMDG_OK, BLUE_SKY}},
      {"PMDG, no camera yet, silent", {.current_aircraft = "777", .aircraft_loaded_type = "777"}, {WAITING}},
      {"PMDG tablet, aircraft not recognised", {.current_aircraft = "777", .camera_state = IN_COCKPIT}, {}},
      {"A320, SimBridge up",
       {.fbw_client_connected = true, .simbridge_connected = true},
       {R("SimBridge: connected", CONSOLE_COL_GREEN), BLUE_SKY}},
      {"A320, SimBridge down, not even in the cockpit", {.fbw_client_connected = true}, {SIMBRIDGE_DOWN}},
      {"Fenix link up",
       {.fenix_client_connected = true, .fenix_ws_connected = true},
       {R("Fenix WS: connected", CONSOLE_COL_GREEN), BLUE_SKY}},
      {"Fenix down in cockpit, link lost 9.9 s ago",
       {.camera_state = IN_COCKPIT,
        .cockpit_entered_at = grace_over,
        .fenix_client_connected = true,
        .fenix_ws_lost_at = NOW - 9.9},
       {WAITING}},
      {"Fenix down in cockpit, cockpit entered 9.9 s ago, link lost long ago",
       {.camera_state = IN_COCKPIT,
        .cockpit_entered_at = NOW - 9.9,
        .fenix_client_connected = true,
        .fenix_ws_lost_at = grace_over},
       {WAITING}},
      {"Fenix down in cockpit, both 10 s ago",
       {.camera_state = IN_COCKPIT,
        .cockpit_entered_at = NOW - 10.0,
        .fenix_client_connected = true,
        .fenix_ws_lost_at = NOW - 10.0},
       {FENIX_DOWN}},
      {"Fenix down outside the cockpit", {.camera_state = OUTSIDE, .fenix_client_connected = true}, {WAITING}},
  };
  // The case name is printed on failure, since the table has no other label.
  for (const auto& c : cases) EXPECT_EQ(compute_console_rows(c.state, NOW), c.rows) << c.name;
}

TEST(ConsoleRows, AircraftRowOutdatedAppAndBlueSky) {
  // The row names the aircraft by its recognised type, so PMDG 777 is shown rather than the loaded
  // title.
  const DiagnosticsSnapshot flying{.current_aircraft = "777",
                                   .aircraft_loaded_title = "PMDG 777-300ER",
                                   .aircraft_loaded_type = "777",
                                   .camera_state = IN_COCKPIT,
                                   .pmdg_broadcast_ok = true,
                                   .tablets = {{"0.4.1", "777"}}};
  const ConsoleRow aircraft = R("Aircraft: PMDG 777", CONSOLE_COL_GREEN);
  const ConsoleRow outdated =
      R("⚠ Android app outdated — please Uninstall and Install new version!", CONSOLE_COL_AMBER);
  EXPECT_EQ(compute_console_rows(flying, NOW), (std::vector<ConsoleRow>{aircraft, PMDG_OK, BLUE_SKY}));

  DiagnosticsSnapshot old_app = flying;
  // One tablet reporting 0.4.0 among others is enough for the warning, which replaces Blue Sky.
  old_app.tablets.push_back({"0.4.0", "777"});
  EXPECT_EQ(compute_console_rows(old_app, NOW), (std::vector<ConsoleRow>{aircraft, PMDG_OK, outdated}));

  // The green aircraft row alone never brings the Blue Sky line.
  const DiagnosticsSnapshot loaded_only{.aircraft_loaded_path = "SimObjects/Airplanes/x",
                                        .aircraft_loaded_type = "777"};
  // With no tablet aircraft there is no health row, so no Blue Sky line appears.
  EXPECT_EQ(compute_console_rows(loaded_only, NOW), (std::vector<ConsoleRow>{aircraft}));

  // An unrecognised aircraft is named by its title, else by its path.
  const DiagnosticsSnapshot by_path{.aircraft_loaded_path = "SimObjects/Airplanes/Glider"};
  // No recognised type and no title: the path names the aircraft, on a white row.
  EXPECT_EQ(compute_console_rows(by_path, NOW),
            (std::vector<ConsoleRow>{R("Aircraft: Unrecognised — SimObjects/Airplanes/Glider", CONSOLE_COL_WHITE)}));
}

// Titles are counted in characters. Up to 44 are shown whole; longer titles keep their last 43
// characters after an ellipsis. name44 is exactly 44 characters and stays whole, while the 45- and
// 47-character titles both shrink to an ellipsis plus tail43.
TEST(ConsoleRows, UnrecognisedNameKeepsAtMost44Characters) {
  // Counted in characters, not bytes: "é" is two bytes.
  const std::string tail43 = "é" + std::string(42, 'x');
  const std::string name44 = "A" + tail43;
  const std::string name45 = "BA" + tail43;
  for (const auto& [title, shown] : std::vector<std::pair<std::string, std::string>>{
           {name44, name44}, {name45, "…" + tail43}, {"BB" + name45, "…" + tail43}}) {
    // The path is set only to show that a title takes precedence over it.
    const DiagnosticsSnapshot s{.aircraft_loaded_path = "ignored", .aircraft_loaded_title = title};
    EXPECT_EQ(compute_console_rows(s, NOW),
              (std::vector<ConsoleRow>{R("Aircraft: Unrecognised — " + shown, CONSOLE_COL_WHITE)}))
        << title;
  }
}

TEST(ConsoleRows, AutoExitCountdownRoundsHalfToEvenAndStopsAtZero) {
  // remaining is 10 minus elapsed, rounded half to even and never below 0. For example, 8.5 and
  // 7.5 both round to 8, 6.5 to 6, 0.6 to 1 and 0.5 to 0.
  const std::vector<std::pair<double, int>> cases = {{0.0, 10}, {1.5, 8}, {2.5, 8},  {3.5, 6},
                                                     {9.4, 1},  {9.5, 0}, {10.5, 0}, {300.0, 0}};
  for (const auto& [elapsed, remaining] : cases) {
    const DiagnosticsSnapshot s{.msfs_lost_at = NOW - elapsed, .auto_exit_on_msfs_close = true};
    EXPECT_EQ(compute_console_rows(s, NOW),
              (std::vector<ConsoleRow>{
                  R("MSFS lost — server will quit in " + std::to_string(remaining) + "s", CONSOLE_COL_AMBER)}))
        << elapsed;
  }
}

TEST(ConsoleRows, CountdownOnlyWhenTheSettingReadsTrue) {
  SimConnectState state;
  state.msfs_lost_at.set(NOW - 1.0);
  for (const auto& [value, shown] :
       std::vector<std::pair<std::string, bool>>{{"true", true}, {"On", true}, {"false", false}, {"maybe", false}}) {
    Settings settings(default_settings());
    settings.set("Server", "auto_exit_on_msfs_close", value);
    EXPECT_EQ(compute_console_rows(take_diagnostics_snapshot(state, settings), NOW).size(), shown ? 1u : 0u) << value;
  }
  // Without a loss time there is no countdown, even with the setting on.
  state.msfs_lost_at.set(std::nullopt);
  Settings on(default_settings());
  on.set("Server", "auto_exit_on_msfs_close", "true");
  EXPECT_TRUE(compute_console_rows(take_diagnostics_snapshot(state, on), NOW).empty());
}

}  // namespace
}  // namespace kvx
