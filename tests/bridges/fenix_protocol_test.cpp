/*
 * Pins the exact text of the GraphQL-over-WebSocket messages sent to the EFB, the map from tablet
 * keys to switch names, and how handle_fenix_message treats incoming frames. FenixLinkState
 * carries the latest display text and lights across calls, so the cases within one test depend on
 * their order. Each result is a kind (skip, update, efb_error or build_failed) plus text. Frames
 * whose JSON has the wrong shape throw FenixProtocolError.
 */
#include "bridges/fenix_protocol.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace kvx {
namespace {

TEST(FenixMessages, SubscriptionAndMutationComeOutExactly) {
  EXPECT_EQ(std::string(APOLLO_INIT_MSG), R"({"type":"connection_init","payload":{}})");
  // The subscription uses id 1 and names the display dataref followed by the seven CDU1
  // indicators.
  EXPECT_EQ(apollo_subscribe_msg(),
            R"({"id": "1", "type": "start", "payload": {"operationName": "OnDataRefChanged", "variables": )"
            R"({"names": ["aircraft.mcdu1.display", "system.indicators.I_CDU1_FM1", "system.indicators.I_CDU1_FM2", )"
            R"("system.indicators.I_CDU1_FM", "system.indicators.I_CDU1_IND", "system.indicators.I_CDU1_RDY", )"
            R"("system.indicators.I_CDU1_FAIL", "system.indicators.I_CDU1_MCDU_MENU"]}, "query": "subscription )"
            R"(OnDataRefChanged($names:[String!]!){dataRefs(names:$names){name value __typename}}"}})");
  // A mutation's id is the operation number as text, and the mutation writes 1 to the mapped
  // switch.
  EXPECT_EQ(make_key_mutation("MCDU_MENU", 100),
            R"({"id": "100", "type": "start", "payload": {"variables": {"keyName": )"
            R"("system.switches.S_CDU1_KEY_MENU"}, "query": "mutation ($keyName: String!) {\n  dataRef {\n    )"
            R"(writeInt(name: $keyName, value: 1)\n    __typename\n  }\n}"}})");
}

TEST(FenixMessages, KeyMapHasSeventyKeysAndNothingElse) {
  // Each tablet name on the left maps to the suffix after S_CDU1_KEY_; most names differ from
  // their suffix, and some are kept as they are.
  const std::vector<std::pair<std::string, std::string>> renamed = {
      {"RADNAV", "RAD_NAV"},
      {"FUELPRED", "FUEL_PRED"},
      {"SECFPLN", "SEC_FPLN"},
      {"ATCCOMM", "ATC_COM"},
      {"MCDU_MENU", "MENU"},
      {"SLEW_LEFT", "ARROW_LEFT"},
      {"SLEW_RIGHT", "ARROW_RIGHT"},
      {"SLEW_UP", "ARROW_UP"},
      {"SLEW_DOWN", "ARROW_DOWN"},
      {"PLUSMINUS", "MINUS"},
      {"DIV", "SLASH"},
      {"SP", "SPACE"},
      {"OVFY", "OVFLY"},
      {"CLR", "CLEAR"},
      {"LSK1L", "LSK1L"},
      {"LSK6R", "LSK6R"},
      {"0", "0"},
      {"Z", "Z"},
      {"AIRPORT", "AIRPORT"},
      {"DOT", "DOT"},
  };
  for (const auto& [key, suffix] : renamed) EXPECT_EQ(fenix_key_suffix(key), suffix) << key;
  // Suffix names such as MENU and RAD_NAV are not tablet names, LSK7L is out of range and lower
  // case does not match, so each gives nullopt and no mutation.
  for (const std::string unknown : {"EXEC", "MENU", "LSK7L", "LSK1", "a", "AB", "RAD_NAV", "", "BRT", "OVERFLY"}) {
    EXPECT_EQ(fenix_key_suffix(unknown), std::nullopt) << unknown;
    EXPECT_EQ(make_key_mutation(unknown, 100), std::nullopt) << unknown;
  }
  // Every tablet key name of one or five characters plus the named ones.
  int mapped = 0;
  // Worked count: 10 digits, 26 letters, 12 LSK keys, 8 named keys and 14 renamed keys make 70.
  // The punctuation between 9 and A in the char loop maps to nothing.
  std::vector<std::string> names = {"DIR", "PROG", "PERF", "INIT", "DATA", "FPLN", "AIRPORT", "DOT"};
  for (const auto& [k, s] : renamed) names.push_back(k);
  for (char c = '0'; c <= 'Z'; ++c) names.push_back(std::string(1, c));
  for (int n = 1; n <= 6; ++n) {
    names.push_back("LSK" + std::to_string(n) + "L");
    names.push_back("LSK" + std::to_string(n) + "R");
  }
  std::sort(names.begin(), names.end());
  // Duplicates from the renamed list are removed, so each key is counted once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& n : names) mapped += fenix_key_suffix(n).has_value();
  EXPECT_EQ(mapped, 70);
}

// value_json is inserted raw, so callers pass JSON literals such as a quoted string, null or 2.5.
std::string data_msg(const std::string& name, const std::string& value_json) {
  return R"({"id": "1", "type": "data", "payload": {"data": {"dataRefs": {"name": ")" + name + R"(", "value": )" +
         value_json + "}}}}";
}

// Light data before the first display send nothing; then every accepted message
// sends the whole update with the current lights.
TEST(FenixInboundRules, LightsWaitForTheFirstDisplayThenEveryChangeSendsAll) {
  FenixLinkState st;
  // Light data before the first display is stored but skipped; the non-empty string x counts as
  // on, as the first update shows.
  EXPECT_EQ(handle_fenix_message(st, data_msg("system.indicators.I_CDU1_FM1", "1")).kind, FenixInbound::skip);
  EXPECT_EQ(handle_fenix_message(st, data_msg("system.indicators.I_CDU1_RDY", "\"x\"")).kind, FenixInbound::skip);
  auto first = handle_fenix_message(st, data_msg("aircraft.mcdu1.display", R"("<s><title>T</title></s>")"));
  ASSERT_EQ(first.kind, FenixInbound::update);
  EXPECT_EQ(first.text, build_fenix_message("<s><title>T</title></s>", {{"fm1", true}, {"rdy", true}}));

  struct Case {
    std::string msg;
    FenixInbound::Kind kind;
    FenixLedState leds;  // the lights the update must carry
  };
  // For values, 0, null and an empty string are off, while true, 2.5 and a non-empty string are
  // on. An unknown indicator name resends the current update unchanged. These are skipped: a
  // switch name, keepalives, acks, completions, mutation results, a data frame without dataRefs or
  // with dataRefs as an array, and non-JSON text.
  const std::vector<Case> cases = {
      {data_msg("system.indicators.I_CDU1_FM1", "0"), FenixInbound::update, {{"rdy", true}}},
      {data_msg("system.indicators.I_CDU1_FAIL", "true"), FenixInbound::update, {{"rdy", true}, {"fail", true}}},
      {data_msg("system.indicators.I_CDU1_MCDU_MENU", "2.5"),
       FenixInbound::update,
       {{"rdy", true}, {"fail", true}, {"mcdu_menu", true}}},
      {data_msg("system.indicators.I_CDU1_RDY", "\"\""), FenixInbound::update, {{"fail", true}, {"mcdu_menu", true}}},
      {data_msg("system.indicators.I_CDU1_XYZ", "1"), FenixInbound::update, {{"fail", true}, {"mcdu_menu", true}}},
      {data_msg("system.indicators.I_CDU1_FAIL", "null"), FenixInbound::update, {{"mcdu_menu", true}}},
      {data_msg("system.switches.S_CDU1_KEY_CLEAR", "1"), FenixInbound::skip, {}},
      {R"({"type": "ka"})", FenixInbound::skip, {}},
      {R"({"type": "connection_ack"})", FenixInbound::skip, {}},
      {R"({"type": "complete", "id": "100"})", FenixInbound::skip, {}},
      {R"({"id": "100", "type": "data", "payload": {"data": {"dataRef": {"writeInt": true}}}})",
       FenixInbound::skip,
       {}},
      {R"({"type": "data"})", FenixInbound::skip, {}},
      {R"({"type": "data", "payload": {"data": {"dataRefs": [1]}}})", FenixInbound::skip, {}},
      {"not json", FenixInbound::skip, {}},
  };
  for (const auto& c : cases) {
    const auto in = handle_fenix_message(st, c.msg);
    EXPECT_EQ(in.kind, c.kind) << c.msg;
    if (c.kind == FenixInbound::update) {
      EXPECT_EQ(in.text, build_fenix_message("<s><title>T</title></s>", c.leds)) << c.msg;
    }
  }
}

TEST(FenixInboundRules, ErrorsAreReportedAndBadShapesEndTheLink) {
  FenixLinkState st;
  const std::string err = R"({"type":"error","id":"1","payload":{"message":"bad"}})";
  // An error frame is reported with its raw text after the prefix, not thrown.
  const auto in = handle_fenix_message(st, err);
  EXPECT_EQ(in.kind, FenixInbound::efb_error);
  EXPECT_EQ(in.text, "Fenix WS error: " + err);

  // A top-level array or string, a number payload or a string data field throws, which ends the
  // link.
  for (const std::string bad : {R"([1, 2])", R"("text")", R"({"type": "data", "payload": 3})",
                                R"({"type": "data", "payload": {"data": "x"}})"}) {
    EXPECT_THROW(handle_fenix_message(st, bad), FenixProtocolError) << bad;
  }

  // A display that is not XML fails every accepted message until a good one comes.
  const auto broken = handle_fenix_message(st, data_msg("aircraft.mcdu1.display", R"("<broken")"));
  EXPECT_EQ(broken.kind, FenixInbound::build_failed);
  EXPECT_TRUE(broken.text.starts_with("Fenix \u2192 Android send failed: ")) << broken.text;
  EXPECT_EQ(handle_fenix_message(st, data_msg("system.indicators.I_CDU1_FM", "1")).kind, FenixInbound::build_failed);
  // A non-string display value does not clear the failure; only the well-formed <ok/> display
  // restores updates.
  EXPECT_EQ(handle_fenix_message(st, data_msg("aircraft.mcdu1.display", "42")).kind, FenixInbound::build_failed);
  EXPECT_EQ(handle_fenix_message(st, data_msg("aircraft.mcdu1.display", R"("<ok/>")")).kind, FenixInbound::update);
}

TEST(FenixInboundRules, OnlyTheAcknowledgementEndsTheHandshakeWait) {
  // Only a frame whose type is connection_ack ends the wait; a keepalive, an array, junk, a
  // numeric type and a missing type do not.
  EXPECT_TRUE(is_connection_ack(R"({"type": "connection_ack"})"));
  for (const std::string other : {R"({"type": "ka"})", "[1]", "junk", R"({"type": 1})", R"({"payload": {}})"}) {
    EXPECT_FALSE(is_connection_ack(other)) << other;
  }
}

}  // namespace
}  // namespace kvx
