/*
 * Tests ReceiveDispatch::dispatch_proc, which takes one raw receive record with the byte count it
 * came with and routes it into SimConnectState and SimEffects. The records are built by the
 * support helpers: data_record, text_record, client_data and make_record. The tests cover routing
 * by record kind and request or event id, how titles and paths are decoded, and bounds checks
 * driven by the given byte count instead of the record's own size field. They also cover CDU
 * screen storage and posting, short payloads, quit and exception records, and effects that throw.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/pmdg_ids.hpp"
#include "sim/receive_dispatch.hpp"
#include "sim_test_support.hpp"

namespace kvx {
namespace {

namespace sc = simconnect;
using test::client_data;
using test::data_record;
using test::LogCapture;
using test::make_record;
using test::ManualClock;
using test::RecordingEffects;
using test::text_record;

struct DispatchTest : ::testing::Test {
  LogCapture log;
  ManualClock clock;
  SimConnectState st;
  RecordingEffects fx;
  ReceiveDispatch dispatch{st, clock, fx};

  void deliver(const std::vector<std::uint8_t>& r) {
    dispatch.dispatch_proc(r.data(), static_cast<std::uint32_t>(r.size()));
  }
  // The record cut to n bytes, as if the library passed a shorter byte count.
  void deliver_cut(const std::vector<std::uint8_t>& r, std::size_t n) {
    // The copy holds exactly n bytes, so any read past n runs off the end of its heap block, where
    // AddressSanitizer can see it.
    std::vector<std::uint8_t> copy(r.begin(), r.begin() + static_cast<long>(n));
    dispatch.dispatch_proc(copy.data(), static_cast<std::uint32_t>(n));
  }
};

// The title's byte 0xE9 becomes U+00E9, which matches Latin-1 decoding, and the aircraft type
// "737" comes from the title.
TEST_F(DispatchTest, RoutesTitleCameraPathAndState) {
  std::vector<std::uint8_t> title(256, 0);
  const std::string t = "PMDG 737-800 \xE9";  // Latin-1 byte
  std::copy(t.begin(), t.end(), title.begin());
  deliver(data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::TITLE_REQUEST_ID, title));
  EXPECT_EQ(st.aircraft_loaded_title.get(), "PMDG 737-800 \u00E9");
  EXPECT_EQ(st.aircraft_loaded_type.get(), "737");

  // The four bytes are read as a little-endian signed 32-bit value, FE FF FF FF, giving −2.
  deliver(data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::CAMERA_STATE_REQUEST_ID, {0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(st.camera_state.get(), -2);

  // In the path, the byte 0xFF becomes U+FFFD, the replacement character, so paths are decoded
  // differently from the title.
  deliver(
      text_record(sc::RECV_ID_EVENT_FILENAME, sc::OFF_EVENT_ID, pmdg::AIRCRAFT_EVENT_ID, "a\\pmdg-aircraft-77w\xFF"));
  EXPECT_EQ(st.aircraft_loaded_path.get(), "a\\pmdg-aircraft-77w\uFFFD");
  deliver(text_record(sc::RECV_ID_SYSTEM_STATE, sc::OFF_REQUEST_ID, pmdg::AIRCRAFT_PATH_REQUEST_ID, "b\\fnx_320"));
  EXPECT_EQ(st.aircraft_loaded_path.get(), "b\\fnx_320");
  EXPECT_TRUE(log.contains("AircraftLoaded (state): FENIXA320"));

  // Other events and requests are not ours.
  deliver(text_record(sc::RECV_ID_EVENT_FILENAME, sc::OFF_EVENT_ID, 9, "x\\pmdg 777"));
  deliver(text_record(sc::RECV_ID_SYSTEM_STATE, sc::OFF_REQUEST_ID, 101, "x\\pmdg 777"));
  deliver(data_record(sc::RECV_ID_SIMOBJECT_DATA, 77, title));
  EXPECT_EQ(st.aircraft_loaded_path.get(), "b\\fnx_320");
}

// With no zero byte, the whole 256-byte title and the whole 260-byte path are kept.
TEST_F(DispatchTest, FullLengthTextsWithoutZeroAreTakenWhole) {
  const std::string title(256, 'T');
  deliver(data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::TITLE_REQUEST_ID,
                      std::vector<std::uint8_t>(title.begin(), title.end())));
  EXPECT_EQ(st.aircraft_loaded_title.get(), title);
  const std::string path(260, 'p');
  deliver(text_record(sc::RECV_ID_EVENT_FILENAME, sc::OFF_EVENT_ID, pmdg::AIRCRAFT_EVENT_ID, path));
  EXPECT_EQ(st.aircraft_loaded_path.get(), path);
}

TEST_F(DispatchTest, ShortRecordsAreLoggedAndDroppedNeverReadPastTheEnd) {
  // Each record is cut to fewer bytes than its fields need; the dispatch must
  // report it and change nothing (AddressSanitizer catches an over-read).
  struct Case {
    std::vector<std::uint8_t> record;
    std::size_t cut;
  };
  const Case cases[] = {
      {make_record(sc::RECV_ID_OPEN, 308), 8},
      {data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::TITLE_REQUEST_ID, std::vector<std::uint8_t>(256, 'x')), 14},
      {data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::TITLE_REQUEST_ID, std::vector<std::uint8_t>(256, 'x')), 39},
      {data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::CAMERA_STATE_REQUEST_ID, {5, 0, 0, 0}), 43},
      {text_record(sc::RECV_ID_EVENT_FILENAME, sc::OFF_EVENT_ID, pmdg::AIRCRAFT_EVENT_ID, "x"), 18},
      {text_record(sc::RECV_ID_SYSTEM_STATE, sc::OFF_REQUEST_ID, pmdg::AIRCRAFT_PATH_REQUEST_ID, "x"), 23},
      {client_data(pmdg::CDU_737_REQUEST_ID, std::vector<std::uint8_t>(1008, 'A')), 39},
      {client_data(pmdg::LED_777_REQUEST_ID, std::vector<std::uint8_t>(411, 1)), 12},
  };
  // Each cut record must add exactly one log line, an error that names the cut length.
  int n = 0;
  for (const auto& c : cases) {
    deliver_cut(c.record, c.cut);
    ++n;
    EXPECT_EQ(log.messages().size(), static_cast<std::size_t>(n)) << "case " << n;
    EXPECT_EQ(
        log.messages().back().rfind("ERROR - Error in dispatch_proc: record of " + std::to_string(c.cut) + " bytes", 0),
        0u)
        << log.messages().back();
  }
  // A null record is reported whatever byte count comes with it.
  dispatch.dispatch_proc(nullptr, 100);
  EXPECT_TRUE(log.contains("Error in dispatch_proc: no record"));
  EXPECT_EQ(st.aircraft_loaded_title.get(), "");
  EXPECT_FALSE(st.camera_state.get().has_value());
  EXPECT_FALSE(st.pmdg_broadcast_ok);
  EXPECT_TRUE(fx.screens().empty());
  EXPECT_TRUE(fx.leds().empty());

  // A record whose own dwSize overstates it is read by the byte count it came with.
  auto lying = client_data(pmdg::CDU_737_REQUEST_ID, std::vector<std::uint8_t>(500, 'A'));
  test::put_u32(lying, 0, 1048);
  deliver(lying);
  EXPECT_TRUE(log.contains("737 CDU payload too short: 500"));

  // A title cut inside its text field is taken up to the record's end.
  auto title = data_record(sc::RECV_ID_SIMOBJECT_DATA, pmdg::TITLE_REQUEST_ID, std::vector<std::uint8_t>(256, 'x'));
  // The title field starts at byte 40, so a cut at 45 leaves five characters. A cut at 39, in the
  // cases above, is an error.
  deliver_cut(title, 45);
  EXPECT_EQ(st.aircraft_loaded_title.get(), "xxxxx");
}

// Only the first 1008 bytes make up the screen. A screen payload sets pmdg_broadcast_ok and posts
// the side it updated.
TEST_F(DispatchTest, ScreenPayloadsPerRequest) {
  std::vector<std::uint8_t> screen(1200, 0);
  screen[0] = 'K';
  screen[1008] = 'Z';  // beyond the screen: ignored
  deliver(client_data(pmdg::CDU_737_REQUEST_ID, screen));
  EXPECT_EQ((*st.cdu_screen.get())[0][0].symbol, "K");
  EXPECT_TRUE(st.pmdg_broadcast_ok);
  EXPECT_EQ(fx.screens(), std::vector<std::string>{"capt"});

  screen[0] = 'F';
  // FO payloads from both types go to cdu_screen_fo and leave the captain screen alone.
  deliver(client_data(pmdg::CDU_777_FO_REQUEST_ID, std::vector<std::uint8_t>(screen.begin(), screen.begin() + 1008)));
  deliver(client_data(pmdg::CDU_737_FO_REQUEST_ID, std::vector<std::uint8_t>(screen.begin(), screen.begin() + 1008)));
  EXPECT_EQ((*st.cdu_screen_fo.get())[0][0].symbol, "F");
  EXPECT_EQ((*st.cdu_screen.get())[0][0].symbol, "K");
  EXPECT_EQ(fx.screens(), (std::vector<std::string>{"capt", "fo", "fo"}));

  // The same screen twice: stored and broadcast twice.
  deliver(client_data(pmdg::CDU_777_REQUEST_ID, screen));
  deliver(client_data(pmdg::CDU_777_REQUEST_ID, screen));
  EXPECT_EQ(fx.screens().size(), 5u);
}

// A short screen payload still sets the flag, but it keeps the same captain screen pointer, leaves
// the FO screen empty and posts nothing.
TEST_F(DispatchTest, ShortScreenPayloadsSetTheFlagAndLogTheirLine) {
  struct Case {
    std::uint32_t request;
    const char* line;
  };
  const Case cases[] = {{pmdg::CDU_777_REQUEST_ID, "DEBUG - 777 unknown payload size: 500"},
                        {pmdg::CDU_737_REQUEST_ID, "DEBUG - 737 CDU payload too short: 500"},
                        {pmdg::CDU_777_FO_REQUEST_ID, "DEBUG - FO CDU payload too short: 500"},
                        {pmdg::CDU_737_FO_REQUEST_ID, "DEBUG - FO CDU payload too short: 500"}};
  const CduScreenPtr capt = st.cdu_screen.get();
  for (const auto& c : cases) {
    st.pmdg_broadcast_ok = false;
    deliver(client_data(c.request, std::vector<std::uint8_t>(500, 'A')));
    EXPECT_TRUE(st.pmdg_broadcast_ok);
    EXPECT_EQ(log.messages().back(), c.line);
  }
  EXPECT_EQ(st.cdu_screen.get(), capt);
  EXPECT_TRUE(st.cdu_screen_fo.get()->empty());
  EXPECT_TRUE(fx.screens().empty());
}

// An unknown client-data request is logged with its payload size. An EVENT record is ignored
// silently. An exception is logged and the connection is kept. A QUIT clears sc_running and posts
// status false.
TEST_F(DispatchTest, UnknownRequestsKindsQuitAndExceptions) {
  st.sc_running = true;
  deliver(client_data(7, std::vector<std::uint8_t>(12, 0)));
  deliver(make_record(sc::RECV_ID_OPEN, 308));
  deliver(make_record(sc::RECV_ID_EVENT, 24));  // not ours: silent
  deliver(make_record(sc::RECV_ID_EXCEPTION, 24));
  EXPECT_TRUE(st.sc_running);  // an exception report keeps the connection
  deliver(make_record(sc::RECV_ID_QUIT, 12));
  EXPECT_FALSE(st.sc_running);
  EXPECT_EQ(fx.statuses(), std::vector<bool>{false});
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "DEBUG - Unknown request_id=7, payload=12 bytes",
                                "INFO - SimConnect OPEN received!",
                                "INFO - SimConnect exception received",
                                "INFO - MSFS closed (QUIT received)",
                            }));
}

TEST_F(DispatchTest, AFailedPostIsLoggedAndTheNextRecordStillHandled) {
  // A real SimEffects throws when the server loop has ended.
  struct ThrowingEffects final : SimEffects {
    void screen_changed(const std::string&) override { throw LoopClosed(); }
    void led_changed(const std::string&, bool, const std::string&) override { throw LoopClosed(); }
    void msfs_status(bool) override {}
  } throwing;
  // A second dispatch shares st but posts through the throwing effects.
  ReceiveDispatch d(st, clock, throwing);
  auto r = client_data(pmdg::CDU_737_REQUEST_ID, std::vector<std::uint8_t>(1008, 'Q'));
  d.dispatch_proc(r.data(), static_cast<std::uint32_t>(r.size()));
  // The screen is stored before the post that throws, so it keeps the new content.
  EXPECT_EQ(log.messages().back(), "ERROR - Error in dispatch_proc: the server loop has ended");
  EXPECT_EQ((*st.cdu_screen.get())[0][0].symbol, "Q");  // stored before the post

  std::vector<std::uint8_t> led(411, 0);
  led[397] = 1;
  led[400] = 1;
  auto l = client_data(pmdg::LED_777_REQUEST_ID, led);
  d.dispatch_proc(l.data(), static_cast<std::uint32_t>(l.size()));
  EXPECT_EQ(log.messages().back(), "ERROR - LED parse error (777): the server loop has ended");
  EXPECT_TRUE(st.last_exec_state);  // stored before the failure stays stored
  // The throw from the captain EXEC post ends the payload, so DSPY at byte 400 is never recorded.
  EXPECT_FALSE(st.last_777_annun.get().at("DSPY"));
}

}  // namespace
}  // namespace kvx
