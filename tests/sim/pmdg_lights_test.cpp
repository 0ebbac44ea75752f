/*
 * Tests how PmdgLights reads the PMDG LED client-data areas: 411 bytes for the 777 and 553 bytes
 * for the 737, where each light is one byte and any non-zero value means lit. Each payload is
 * logged at DEBUG. Only lights whose state changed are posted to SimEffects with an INFO line. The
 * EXEC state is kept per side and shared by both aircraft types, while the other annunciators are
 * kept per type. Payloads shorter than their area change nothing and log nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/pmdg_ids.hpp"
#include "sim/pmdg_lights.hpp"
#include "sim_test_support.hpp"

namespace kvx {
namespace {

using Led = test::RecordingEffects::Led;
using test::LogCapture;
using test::RecordingEffects;

struct LightsTest : ::testing::Test {
  LogCapture log;
  SimConnectState st;
  RecordingEffects fx;
  PmdgLights lights{st, fx};

  // Builds a zeroed 777 area with the listed bytes set to 1.
  static std::vector<std::uint8_t> area777(std::initializer_list<int> lit) {
    std::vector<std::uint8_t> p(411, 0);
    for (int i : lit) p[static_cast<std::size_t>(i)] = 1;
    return p;
  }
  // Builds a zeroed 737 area with the listed bytes set to 1.
  static std::vector<std::uint8_t> area737(std::initializer_list<int> lit) {
    std::vector<std::uint8_t> p(553, 0);
    for (int i : lit) p[static_cast<std::size_t>(i)] = 1;
    return p;
  }
};

// Each DEBUG group shows three bytes as two digits each, starting one byte before the captain's
// light. So byte 397 lit gives exec=000100, and bytes 396 and 397 give 010100.
TEST_F(LightsTest, First777PayloadSendsOnlyWhatIsLitThenOnlyChanges) {
  lights.handle_payload(pmdg::LED_777_REQUEST_ID, area777({397}));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "DEBUG - LED (777): 411 bytes, exec=000100 dspy=000000 fail=000000 msg=000000 "
                                "ofst=000000",
                                "INFO - EXEC LED: ON (777 Captain)",
                            }));
  EXPECT_EQ(fx.leds(), (std::vector<Led>{{"EXEC", true, "capt"}}));

  lights.handle_payload(pmdg::LED_777_REQUEST_ID, area777({397}));
  // An unchanged payload adds only its DEBUG line, for 3 messages in total, and posts nothing.
  EXPECT_EQ(log.messages().size(), 3u);  // the DEBUG line only
  EXPECT_EQ(fx.leds().size(), 1u);

  // Element 0 is no light: it shows in the DEBUG line only.
  lights.handle_payload(pmdg::LED_777_REQUEST_ID, area777({396, 397}));
  EXPECT_EQ(log.messages().back(),
            "DEBUG - LED (777): 411 bytes, exec=010100 dspy=000000 fail=000000 msg=000000 ofst=000000");
  EXPECT_EQ(fx.leds().size(), 1u);
}

TEST_F(LightsTest, EveryLightByteOfBothTypesAndSides) {
  struct Case {
    std::uint32_t request;
    int byte;
    const char* name;
    const char* side;
    const char* line;
  };
  const Case cases[] = {
      {pmdg::LED_777_REQUEST_ID, 397, "EXEC", "capt", "EXEC LED: ON (777 Captain)"},
      {pmdg::LED_777_REQUEST_ID, 398, "EXEC", "fo", "EXEC LED: ON (777 FO)"},
      {pmdg::LED_777_REQUEST_ID, 400, "DSPY", "capt", "DSPY ANNUN: ON (777 Captain)"},
      {pmdg::LED_777_REQUEST_ID, 401, "DSPY", "fo", "DSPY ANNUN: ON (777 FO)"},
      {pmdg::LED_777_REQUEST_ID, 403, "FAIL", "capt", "FAIL ANNUN: ON (777 Captain)"},
      {pmdg::LED_777_REQUEST_ID, 404, "FAIL", "fo", "FAIL ANNUN: ON (777 FO)"},
      {pmdg::LED_777_REQUEST_ID, 406, "MSG", "capt", "MSG ANNUN: ON (777 Captain)"},
      {pmdg::LED_777_REQUEST_ID, 407, "MSG", "fo", "MSG ANNUN: ON (777 FO)"},
      {pmdg::LED_777_REQUEST_ID, 409, "OFST", "capt", "OFST ANNUN: ON (777 Captain)"},
      {pmdg::LED_777_REQUEST_ID, 410, "OFST", "fo", "OFST ANNUN: ON (777 FO)"},
      {pmdg::LED_737_REQUEST_ID, 543, "EXEC", "capt", "EXEC LED: ON (737 Captain via SDK)"},
      {pmdg::LED_737_REQUEST_ID, 544, "EXEC", "fo", "EXEC LED: ON (737 FO via SDK)"},
      {pmdg::LED_737_REQUEST_ID, 545, "CALL", "capt", "CALL ANNUN: ON (737 Captain)"},
      {pmdg::LED_737_REQUEST_ID, 546, "CALL", "fo", "CALL ANNUN: ON (737 FO)"},
      {pmdg::LED_737_REQUEST_ID, 547, "FAIL", "capt", "FAIL ANNUN: ON (737 Captain)"},
      {pmdg::LED_737_REQUEST_ID, 548, "FAIL", "fo", "FAIL ANNUN: ON (737 FO)"},
      {pmdg::LED_737_REQUEST_ID, 549, "MSG", "capt", "MSG ANNUN: ON (737 Captain)"},
      {pmdg::LED_737_REQUEST_ID, 550, "MSG", "fo", "MSG ANNUN: ON (737 FO)"},
      {pmdg::LED_737_REQUEST_ID, 551, "OFST", "capt", "OFST ANNUN: ON (737 Captain)"},
      {pmdg::LED_737_REQUEST_ID, 552, "OFST", "fo", "OFST ANNUN: ON (737 FO)"},
  };
  for (const auto& c : cases) {
    // Fresh state and effects for each case, so a light lit in an earlier case is not seen as
    // unchanged.
    SimConnectState fresh;
    RecordingEffects effects;
    PmdgLights l(fresh, effects);
    const bool b777 = c.request == pmdg::LED_777_REQUEST_ID;
    auto p = b777 ? area777({}) : area737({});
    p[static_cast<std::size_t>(c.byte)] = 2;  // any non-zero byte is lit
    l.handle_payload(c.request, p);
    EXPECT_EQ(effects.leds(), (std::vector<Led>{{c.name, true, c.side}})) << c.byte;
    EXPECT_EQ(log.messages().back(), std::string("INFO - ") + c.line) << c.byte;
  }
}

// After the 737 payload, captain EXEC is on. The 777 payload then reports only its own FAIL. The
// next 737 payload drops byte 543, turning captain EXEC off, and adds FO MSG. The 737 FAIL is
// unchanged and is not reported.
TEST_F(LightsTest, TypesKeepSeparateLightsButShareExecPerSide) {
  lights.handle_payload(pmdg::LED_737_REQUEST_ID, area737({543, 547}));
  fx.clear();
  // The 777 sees its own FAIL as new, but EXEC is already on for the captain.
  lights.handle_payload(pmdg::LED_777_REQUEST_ID, area777({397, 403}));
  EXPECT_EQ(fx.leds(), (std::vector<Led>{{"FAIL", true, "capt"}}));

  fx.clear();
  lights.handle_payload(pmdg::LED_737_REQUEST_ID, area737({547, 550}));
  EXPECT_EQ(fx.leds(), (std::vector<Led>{{"EXEC", false, "capt"}, {"MSG", true, "fo"}}));
  EXPECT_TRUE(log.contains("EXEC LED: OFF (737 Captain via SDK)"));
  EXPECT_TRUE(log.contains("MSG ANNUN: ON (737 FO)"));
}

// On each side, EXEC comes first, then DSPY, FAIL, MSG and OFST; all captain lights come before
// any FO light.
TEST_F(LightsTest, OrderIsExecThenTheOthersCaptainFirst) {
  lights.handle_payload(pmdg::LED_777_REQUEST_ID, area777({397, 398, 400, 404, 406, 410}));
  EXPECT_EQ(fx.leds(), (std::vector<Led>{{"EXEC", true, "capt"},
                                         {"DSPY", true, "capt"},
                                         {"MSG", true, "capt"},
                                         {"EXEC", true, "fo"},
                                         {"FAIL", true, "fo"},
                                         {"OFST", true, "fo"}}));
}

// 400 bytes is below the 777's 411 and 552 is below the 737's 553, so not even the DEBUG line is
// written and last_exec_state keeps its default.
TEST_F(LightsTest, ShortPayloadsChangeNothing) {
  lights.handle_payload(pmdg::LED_777_REQUEST_ID, std::vector<std::uint8_t>(400, 1));
  lights.handle_payload(pmdg::LED_737_REQUEST_ID, std::vector<std::uint8_t>(552, 1));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(fx.leds().empty());
  EXPECT_FALSE(st.last_exec_state);
}

}  // namespace
}  // namespace kvx
