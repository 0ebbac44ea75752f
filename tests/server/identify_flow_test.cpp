/*
 * Checks character for character what a freshly connected 737 tablet receives after identify with
 * no sim data: a blank captain screen_update of 14 rows by 24 cells with led false, followed by
 * the five 737 lights, all off.
 */
#include <gtest/gtest.h>

#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {
namespace {

TEST(IdentifyFlow, Pmdg737ReceivesBlankCaptainScreenThenLightReplay) {
  TestServer srv;
  const auto port = srv.start();
  WsTestClient tablet;
  ASSERT_TRUE(tablet.connect("127.0.0.1", port));
  ASSERT_TRUE(tablet.send_text(R"({"type": "identify", "aircraft": "737", "version": "0.4.1"})"));
  auto screen = tablet.receive();
  ASSERT_TRUE(screen);
  std::string blank_row = "[";
  // A blank cell is a space with colour 0 and flags 0; cells after the first are preceded by ", ".
  for (int i = 0; i < 24; ++i) blank_row += std::string(i ? ", " : "") + R"({"s": " ", "c": 0, "f": 0})";
  blank_row += "]";
  std::string rows;
  for (int r = 0; r < 14; ++r) rows += (r ? ", " : "") + blank_row;
  // The whole message is compared, so key order, spacing and number formatting all have to match.
  EXPECT_EQ(screen->data, R"({"type": "screen_update", "aircraft": "737", "rows": 14, "cols": 24, "led": false, )"
                          R"("side": "capt", "screen": [)" +
                              rows + "]}");
  const std::vector<std::string> lights = tablet.drain();
  const std::vector<std::string> expected = {
      R"({"type": "led_update", "name": "EXEC", "led_on": false})",
      R"({"type": "led_update", "name": "MSG", "led_on": false})",
      R"({"type": "led_update", "name": "OFST", "led_on": false})",
      R"({"type": "led_update", "name": "CALL", "led_on": false})",
      R"({"type": "led_update", "name": "FAIL", "led_on": false})",
  };
  EXPECT_EQ(lights, expected);
}

}  // namespace
}  // namespace kvx::test
