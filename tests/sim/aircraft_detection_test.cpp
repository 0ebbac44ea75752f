/*
 * Tests how aircraft paths and titles are classified and how raw bytes are decoded to UTF-8. It
 * also tests AircraftDetection, which writes into SimConnectState. In it, a title, once one is
 * known, decides the loaded type over the path. A new title resets the broadcast flag, the FO
 * screen and the cockpit time, and camera states set or clear cockpit_entered_at against the
 * manual clock. Log lines are compared in full.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/sim_connect_state.hpp"
#include "sim/aircraft_detection.hpp"
#include "sim/text_decode.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

using test::LogCapture;
using test::ManualClock;

TEST(AircraftClassification, PathAndTitleTables) {
  struct Case {
    const char* text;
    const char* by_path;
    const char* by_title;
  };
  // Each text goes through both classifiers. A spaced "Fenix A320" matches neither, "FenixA320
  // CFM" only the title table, and a path holding both flybywire and fnx_320 classifies as A320.
  const Case cases[] = {
      {"PMDG 777-300ER", "777", "777"},
      {"PMDG 737-800", "737", "737"},
      {"Community\\pmdg-aircraft-77w\\SimObjects", "777", "Unknown"},
      {"pmdg-aircraft-738/x", "737", "Unknown"},
      {"SimObjects\\Airplanes\\FNX_320_IAE\\aircraft.cfg", "FENIXA320", "Unknown"},
      {"fnx-aircraft-320", "FENIXA320", "Unknown"},
      {"Fenix-A320", "FENIXA320", "Unknown"},
      {"Fenix A320", "Unknown", "Unknown"},
      {"FenixA320 CFM", "Unknown", "FENIXA320"},
      {"flybywire-aircraft-a32nx\\fnx_320", "A320", "A320"},
      {"FlyByWire_A320_NEO", "A320", "A320"},
      {"iFly 737 MAX8", "IFLY737MAX", "IFLY737MAX"},
      {"Cessna 172", "Unknown", "Unknown"},
      {"", "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_aircraft_from_path(c.text), c.by_path) << c.text;
    EXPECT_EQ(classify_aircraft_from_title(c.text), c.by_title) << c.text;
  }
}

TEST(TextDecode, Utf8ReplacesEachIllFormedPartAndLatin1MapsBytes) {
  auto bytes = [](std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
    return out;
  };
  // R is U+FFFD; each expected output counts how many replacements an ill-formed run produces.
  const std::string R = "\uFFFD";
  EXPECT_EQ(utf8_with_replacement(bytes({'a', 0xC3, 0xA9, 'b'})), "a\u00E9b");
  EXPECT_EQ(utf8_with_replacement(bytes({0xFF, 'x'})), R + "x");
  EXPECT_EQ(utf8_with_replacement(bytes({0xE2, 0x82, 'x'})), R + "x");     // cut-off sequence: one replacement
  EXPECT_EQ(utf8_with_replacement(bytes({0xC0, 0xAF})), R + R);            // overlong lead and a lone continuation
  EXPECT_EQ(utf8_with_replacement(bytes({0xED, 0xA0, 0x80})), R + R + R);  // surrogate
  EXPECT_EQ(utf8_with_replacement(bytes({0xF0, 0x9F, 0x98, 0x80})), "\U0001F600");
  EXPECT_EQ(utf8_with_replacement(bytes({0xF0, 0x9F})), R);  // ends inside a sequence
  // Latin-1 maps each byte to the code point with the same number, so 0xE9 becomes U+00E9.
  EXPECT_EQ(latin1_to_utf8(bytes({'A', 0xE9, 0xFF})), "A\u00E9\u00FF");
}

struct DetectionTest : ::testing::Test {
  LogCapture log;
  ManualClock clock;
  SimConnectState st;
  // det holds st and clock, which are declared above it and so are constructed first.
  AircraftDetection det{st, clock};
  std::size_t log_lines_before_ = 0;
};

TEST_F(DetectionTest, TitleDecidesOnceItArrivedPathOnlyBefore) {
  det.on_aircraft_path_changed("SimObjects\\Airplanes\\FNX_320_IAE\\aircraft.cfg", "state");
  EXPECT_EQ(st.aircraft_loaded_type.get(), "FENIXA320");

  det.on_aircraft_path_changed("SimObjects\\Airplanes\\PMDG 737-800\\aircraft.cfg", "event");
  det.on_aircraft_title_changed("Cessna 172");
  EXPECT_EQ(st.aircraft_loaded_type.get(), "Unknown");  // the stale path no longer decides

  det.on_aircraft_title_changed("PMDG 777-300ER");
  EXPECT_EQ(st.aircraft_loaded_type.get(), "777");  // whatever the path says
  // Backslashes in the path are written doubled inside quotes in the log line.
  const std::vector<std::string> expected{
      "INFO - AircraftLoaded (state): FENIXA320  (path='SimObjects\\\\Airplanes\\\\FNX_320_IAE\\\\aircraft.cfg')",
      "INFO - AircraftLoaded (event): 737  (path='SimObjects\\\\Airplanes\\\\PMDG 737-800\\\\aircraft.cfg')",
      "INFO - AircraftTitle (changed): UNRECOGNISED \u2014 title='Cessna 172'. Add a substring to AIRCRAFT_TITLE_MAP "
      "if this is a supported aircraft.",
      "INFO - AircraftTitle (changed): 777  (title='PMDG 777-300ER')",
  };
  EXPECT_EQ(log.messages(), expected);
}

TEST_F(DetectionTest, UnrecognisedLinesOnlyWhileTheTypeIsUnknown) {
  det.on_aircraft_path_changed("SimObjects\\Airplanes\\Asobo_C172\\aircraft.cfg", "event");
  // A title containing an apostrophe is logged in double quotes rather than single ones.
  det.on_aircraft_title_changed("Cessna Skyhawk's");
  det.on_aircraft_title_changed("PMDG 737-900");
  log_lines_before_ = log.lines().size();
  det.on_aircraft_path_changed("SimObjects\\Airplanes\\Asobo_A20N\\aircraft.cfg", "state");
  EXPECT_EQ(log.lines().size(), log_lines_before_);  // the title knows the type: no line for the path
  EXPECT_EQ(st.aircraft_loaded_type.get(), "737");
  auto m = log.messages();
  // Drops the final 737 title line so that only the two UNRECOGNISED lines are compared.
  m.pop_back();
  EXPECT_EQ(m, (std::vector<std::string>{
                   "INFO - AircraftLoaded (event): UNRECOGNISED \u2014 path='SimObjects\\\\Airplanes\\\\Asobo_C172\\\\"
                   "aircraft.cfg'. Add a substring to AIRCRAFT_PATH_MAP if this is a supported aircraft.",
                   "INFO - AircraftTitle (changed): UNRECOGNISED \u2014 title=\"Cessna Skyhawk's\". Add a substring to "
                   "AIRCRAFT_TITLE_MAP if this is a supported aircraft.",
               }));
}

// A repeated title and an empty path log nothing and leave the broadcast flag, the FO screen and
// the path unchanged.
TEST_F(DetectionTest, RepeatsAndEmptyPathsChangeNothing) {
  det.on_aircraft_title_changed("PMDG 737-800");
  st.pmdg_broadcast_ok = true;
  st.cdu_screen_fo.set(make_screen(create_empty_screen()));
  const auto lines = log.lines().size();
  det.on_aircraft_title_changed("PMDG 737-800");
  det.on_aircraft_path_changed("", "state");
  EXPECT_EQ(log.lines().size(), lines);
  EXPECT_TRUE(st.pmdg_broadcast_ok);
  EXPECT_FALSE(st.cdu_screen_fo.get()->empty());
  EXPECT_EQ(st.aircraft_loaded_path.get(), "");
}

TEST_F(DetectionTest, NewTitleResetsBroadcastFlagFoScreenAndCockpitTime) {
  // Camera state 3 starts the cockpit time; the 7.5 s advance makes a restart visible as a new
  // value.
  det.on_camera_state(3);
  st.pmdg_broadcast_ok = true;
  st.cdu_screen_fo.set(make_screen(create_empty_screen()));
  clock.advance(7.5);
  det.on_aircraft_title_changed("PMDG 777-200LR");
  EXPECT_FALSE(st.pmdg_broadcast_ok);
  EXPECT_TRUE(st.cdu_screen_fo.get()->empty());
  EXPECT_EQ(st.cockpit_entered_at.get(), clock.now());  // restarts with the new aircraft

  // The path handler leaves all three alone.
  st.pmdg_broadcast_ok = true;
  det.on_aircraft_path_changed("pmdg-aircraft-77l", "event");
  EXPECT_TRUE(st.pmdg_broadcast_ok);
  EXPECT_EQ(st.cockpit_entered_at.get(), clock.now());

  // State 12 clears the cockpit time, and the next new title does not start it again.
  det.on_camera_state(12);
  det.on_aircraft_title_changed("PMDG 737-700");
  EXPECT_FALSE(st.cockpit_entered_at.get().has_value());
}

TEST_F(DetectionTest, CameraSequenceSetsKeepsAndClearsCockpitTime) {
  struct Step {
    int value;
    bool set;
    bool kept_from_before;
  };
  // The clock moves 1.0 s per step. 2 starts a time, 3 keeps it, 12 clears it, 9 starts a new one
  // and 10 clears it again.
  const Step steps[] = {{2, true, false}, {3, true, true}, {12, false, false}, {9, true, false}, {10, false, false}};
  std::optional<double> previous;
  for (const auto& s : steps) {
    clock.advance(1.0);
    det.on_camera_state(s.value);
    const auto at = st.cockpit_entered_at.get();
    EXPECT_EQ(at.has_value(), s.set) << s.value;
    if (s.set) {
      EXPECT_EQ(*at, s.kept_from_before ? *previous : clock.now()) << s.value;
    }
    previous = at;
  }
  EXPECT_EQ(st.camera_state.get(), 10);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"INFO - CAMERA STATE: 2", "INFO - CAMERA STATE: 3", "INFO - CAMERA STATE: 12",
                                      "INFO - CAMERA STATE: 9", "INFO - CAMERA STATE: 10"}));
}

// A mismatch is logged only when the known type differs from the claim; an Unknown type or a
// matching claim logs nothing.
TEST_F(DetectionTest, IdentifyMismatchOnlyAgainstAKnownOtherType) {
  det.check_identify_matches_msfs("737");
  EXPECT_TRUE(log.lines().empty());
  det.on_aircraft_title_changed("PMDG 777-300ER");
  det.check_identify_matches_msfs("777");
  det.check_identify_matches_msfs("737");
  const auto m = log.messages();
  // Two lines: the 777 title line and the single mismatch for "737".
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1],
            "INFO - Aircraft mismatch: Android claims '737', MSFS has '777' loaded. Tablet app may show a blank "
            "screen \u2014 load the matching aircraft in MSFS or open the matching tablet app.");
}

}  // namespace
}  // namespace kvx
