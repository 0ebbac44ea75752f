/*
 * Tests the PMDG CDU key tables and PmdgKeys, which turns a key name and side into
 * TransmitClientEvent press and release pairs. The tables are checked against
 * fakesim::event_of_key and against pinned numbers, and CLR's press and release codes against
 * their formula. KeysFixture opens a SimConnection to the FakeSimulator and reads back each
 * transmitted event with its clock time. A ManualClock records sleeps as elapsed time, while a
 * GatedClock holds threads at their sleeps so that a CLR can be sent while a queued key is still
 * between press and release.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sim/pmdg_ids.hpp"
#include "sim/pmdg_key_tables.hpp"
#include "sim/pmdg_keys.hpp"
#include "sim/sim_connection.hpp"
#include "sim_test_support.hpp"

namespace kvx {
namespace {

using test::eventually;
using test::GatedClock;
using test::LogCapture;
using test::ManualClock;

// These are the data values sent with ordinary keys; CLR sends computed codes instead, as the
// cases below show.
constexpr std::uint32_t PRESS = 0x20000000;
constexpr std::uint32_t RELEASE = 0x40000000;

TEST(PmdgKeyTables, MatchTheAircraftKeyboardsKeyForKey) {
  struct Table {
    const pmdg::KeyTable& table;
    fakesim::PmdgType type;
    bool fo;
    std::size_t size;
  };
  // The 777 keyboards have 69 keys per side and the 737 keyboards have 70.
  const Table tables[] = {{pmdg::evt_777_cdu_l(), fakesim::PmdgType::B777, false, 69},
                          {pmdg::evt_777_cdu_r(), fakesim::PmdgType::B777, true, 69},
                          {pmdg::evt_737_cdu_l(), fakesim::PmdgType::B737, false, 70},
                          {pmdg::evt_737_cdu_r(), fakesim::PmdgType::B737, true, 70}};
  for (const auto& t : tables) {
    EXPECT_EQ(t.table.size(), t.size);
    for (const auto& k : t.table) {
      // The stand-in aircraft describes its keyboard on its own (base, order, FO distance).
      EXPECT_EQ(fakesim::event_of_key(t.type, k.name, t.fo), k.number) << k.name << (t.fo ? " FO" : "");
    }
  }
  struct Pin {
    const char* aircraft;
    const char* side;
    const char* key;
    std::optional<std::uint32_t> number;
  };
  // A key missing from a table gives an empty optional, as for "777 DEP" and "737 FMC". On the
  // 737, "DEP ARR" and "DEP" both resolve to 70185. An IFLY737MAX aircraft resolves to the 737
  // numbers.
  const Pin pins[] = {{"777", "capt", "A", 69998},
                      {"777", "fo", "FMC", 73833},
                      {"777", "capt", "FMC", 73103},
                      {"777", "fo", "A", 70071},
                      {"777", "capt", "DEP", {}},
                      {"737", "capt", "FMC", {}},
                      {"737", "capt", "DEP", 70185},
                      {"737", "capt", "DEP ARR", 70185},
                      {"737", "fo", "CLR", 70306},
                      {"737", "capt", "N1LIMIT", 70189},
                      {"IFLY737MAX", "capt", "EXEC", 70188},
                      {"777", "FO", "EXEC", 69981}};
  for (const auto& p : pins) {
    EXPECT_EQ(pmdg::find_key(pmdg::key_table_for(p.aircraft, p.side), p.key), p.number)
        << p.aircraft << " " << p.side << " " << p.key;
  }
}

// Press code = (CLR number − 69632) × 100 + 1, and release code = the same with + 4. Example: 737
// FO CLR is 70306, so 674 gives 67401 and 67404. 777 captain CLR is 70027, so 395 gives 39501 and
// 39504.
TEST(PmdgKeyTables, ClrCodesFollowTheEventNumber) {
  for (const char* aircraft : {"777", "737"}) {
    for (const char* side : {"capt", "fo"}) {
      const std::uint32_t clr = *pmdg::find_key(pmdg::key_table_for(aircraft, side), "CLR");
      const auto codes = pmdg::clr_codes_for(aircraft, side);
      EXPECT_EQ(codes.press, (clr - 69632) * 100 + 1) << aircraft << side;
      EXPECT_EQ(codes.release, (clr - 69632) * 100 + 4) << aircraft << side;
    }
  }
  EXPECT_EQ(pmdg::clr_codes_for("737", "fo").press, 67401u);
  EXPECT_EQ(pmdg::clr_codes_for("777", "capt").release, 39504u);
}

// The members are built in declaration order. The clock must exist before sim, whose time lambda
// reads it, and st, clock and conn must exist before keys, which holds all three.
template <typename C>
struct KeysFixture {
  LogCapture log;
  C clock;
  SimConnectState st;
  fakesim::FakeSimulator sim{[this] { return clock.now(); }};
  SimConnection conn;
  PmdgKeys keys{st, clock, conn};

  // Gives the connection the simulator's library and opens it; both are needed before any key can
  // be transmitted.
  void connect() {
    conn.set_library(sim.loader()->load("SimConnect.dll"));
    ASSERT_EQ(conn.open("test"), 0);
  }
  // Returns each transmitted event as a pair of (client event, data), in sending order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sent() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : sim.events()) out.emplace_back(e.client_event, e.data);
    return out;
  }
};

using ManualKeys = KeysFixture<ManualClock>;

// The client event is the low 16 bits of the event number; for example, 69998 − 65536 = 4462. CLR
// instead uses client events 36865 and 36866, with its press and release codes as the data.
TEST(PmdgKeys, TransmitsPressThenRelease20msLater) {
  struct Case {
    const char* aircraft;
    const char* side;
    const char* key;
    std::uint32_t press_event, press_data, release_event, release_data;
    const char* line;
  };
  const Case cases[] = {
      {"777", "capt", "A", 4462, PRESS, 4462, RELEASE, "Key A sent as #69998 (press+release, Captain)"},
      {"777", "fo", "FMC", 8297, PRESS, 8297, RELEASE, "Key FMC sent as #73833 (press+release, FO)"},
      {"737", "fo", "CLR", 36865, 67401, 36866, 67404, "Key CLR sent as #70306 (press+release, FO)"},
      {"777", "capt", "CLR", 36865, 39501, 36866, 39504, "Key CLR sent as #70027 (press+release, Captain)"},
      {"777", "capt", "DEL", 4489, PRESS, 4489, RELEASE, "Key DEL sent as #70025 (press+release, Captain)"},
      {"737", "capt", "DEP", 4649, PRESS, 4649, RELEASE, "Key DEP sent as #70185 (press+release, Captain)"},
      {"IFLY737MAX", "capt", "EXEC", 4652, PRESS, 4652, RELEASE, "Key EXEC sent as #70188 (press+release, Captain)"},
  };
  for (const auto& c : cases) {
    ManualKeys f;
    f.connect();
    f.st.current_aircraft.set(std::string(c.aircraft));
    f.keys.send_key_to_pmdg_actual(std::string(c.key), c.side);
    const auto ev = f.sim.events();
    ASSERT_EQ(ev.size(), 2u) << c.key;
    EXPECT_EQ(f.sent(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{c.press_event, c.press_data},
                                                                              {c.release_event, c.release_data}}))
        << c.key;
    // The release follows the press 20 ms later on the clock.
    EXPECT_NEAR(ev[1].time - ev[0].time, 0.02, 1e-9);
    for (const auto& e : ev) {
      EXPECT_EQ(e.object, 0u);  // the user's aircraft
      EXPECT_EQ(e.group, 1u);   // highest priority
      EXPECT_EQ(e.flags, 0x10u);
    }
    EXPECT_EQ(f.log.messages().back(), std::string("INFO - ") + c.line);
  }
}

// The checks run in this order: no connection gives "not ready", even for a CLR sent through the
// immediate path. Connected but with no aircraft, the key is ignored. A key missing from the
// current table is unknown. An empty key logs as "None".
TEST(PmdgKeys, DroppedKeysSendNothing) {
  ManualKeys f;
  f.keys.send_key_to_pmdg_actual(std::string("A"), "capt");
  f.keys.send_key_to_pmdg(std::string("CLR"), "capt");
  f.connect();
  f.keys.send_key_to_pmdg_actual(std::string("A"), "capt");
  f.st.current_aircraft.set(std::string("737"));
  f.keys.send_key_to_pmdg_actual(std::string("FMC"), "capt");
  f.keys.send_key_to_pmdg_actual(std::nullopt, "capt");
  f.st.current_aircraft.set(std::string("777"));
  f.keys.send_key_to_pmdg_actual(std::string("DEP"), "fo");
  EXPECT_TRUE(f.sim.events().empty());
  EXPECT_EQ(f.log.messages(), (std::vector<std::string>{
                                  "DEBUG - SimConnect not ready!",
                                  "INFO - Key CLR sending IMMEDIATELY (no queue, side=capt)",
                                  "DEBUG - SimConnect not ready!",
                                  "DEBUG - Aircraft not detected yet, ignoring key: A",
                                  "DEBUG - Unknown key: FMC",
                                  "DEBUG - Unknown key: None",
                                  "DEBUG - Unknown key: DEP",
                              }));
}

// A failed press is logged as an error with its hr and is not reported as sent. After close,
// sending fails because there is no open connection.
TEST(PmdgKeys, AFailedTransmissionIsAnErrorNotSent) {
  ManualKeys f;
  f.connect();
  f.st.current_aircraft.set(std::string("737"));
  f.sim.fail_transmissions(fakesim::E_FAIL_HR);
  f.keys.send_key_to_pmdg_actual(std::string("A"), "capt");
  EXPECT_EQ(f.log.messages().back(), "ERROR - Error sending key A: TransmitClientEvent (press) failed: hr=-2147467259");

  f.sim.fail_transmissions(0);
  f.conn.close();
  f.keys.send_key_to_pmdg_actual(std::string("B"), "capt");
  EXPECT_EQ(f.log.messages().back(), "ERROR - Error sending key B: no open SimConnect connection");
  EXPECT_FALSE(f.log.contains("sent as"));
}

// Keys other than CLR are queued, and the queue size is logged. The consumer sends them in order
// 0.22 s apart: 0.02 s between press and release plus a 0.2 s wait. The 737 captain keys "1" to
// "3" are events 70193 to 70195.
TEST(PmdgKeys, QueuedKeysLeaveInOrder220msApart) {
  ManualKeys f;
  f.connect();
  f.st.current_aircraft.set(std::string("737"));
  for (const char* k : {"1", "2", "3"}) f.keys.send_key_to_pmdg(std::string(k), "capt");
  EXPECT_EQ(f.log.messages(), (std::vector<std::string>{"DEBUG - Key 1 queued (side=capt, qsize=1)",
                                                        "DEBUG - Key 2 queued (side=capt, qsize=2)",
                                                        "DEBUG - Key 3 queued (side=capt, qsize=3)"}));
  std::atomic<bool> run{true};
  std::thread consumer([&] { f.keys.key_consumer([&] { return run.load(); }); });
  // Six events mean three keys, each with a press and a release.
  ASSERT_TRUE(eventually([&] { return f.sim.events().size() == 6; }));
  run = false;
  // The wake lets a consumer that is waiting on an empty queue see that run is now false, so
  // join() can return.
  f.keys.queue().wake();
  consumer.join();
  const auto ev = f.sim.events();
  EXPECT_EQ(ev[0].client_event, 70193u & 0xFFFF);
  EXPECT_EQ(ev[2].client_event, 70194u & 0xFFFF);
  EXPECT_EQ(ev[4].client_event, 70195u & 0xFFFF);
  EXPECT_NEAR(ev[2].time - ev[0].time, 0.22, 1e-9);
  EXPECT_NEAR(ev[4].time - ev[2].time, 0.22, 1e-9);
  EXPECT_TRUE(f.log.contains("Key consumer thread started"));
  EXPECT_TRUE(f.log.contains("Key consumer thread stopped"));
}

// Key "1" is held at its 20 ms sleep by the gated clock. A CLR sent meanwhile goes out at once, so
// the presses come out as 1, CLR, 2, 3.
TEST(PmdgKeys, ClrOvertakesQueuedKeys) {
  KeysFixture<GatedClock> f;
  f.connect();
  f.st.current_aircraft.set(std::string("777"));
  for (const char* k : {"1", "2", "3"}) f.keys.send_key_to_pmdg(std::string(k), "capt");
  std::atomic<bool> run{true};
  std::thread consumer([&] { f.keys.key_consumer([&] { return run.load(); }); });
  // "1" is pressed; the consumer waits 20 ms (the clock holds it there).
  ASSERT_TRUE(eventually([&] { return f.sim.events().size() == 1 && f.clock.blocked() == 1; }));
  // Sent from a worker thread because the CLR's own 20 ms sleep blocks on the gated clock.
  std::thread worker([&] { f.keys.send_key_to_pmdg(std::string("CLR"), "capt"); });
  ASSERT_TRUE(eventually([&] { return f.sim.events().size() == 2 && f.clock.blocked() == 2; }));
  f.clock.run_for(0.05);  // both releases; the consumer then waits its 0.2 s
  ASSERT_TRUE(eventually([&] { return f.sim.events().size() == 4; }));
  // A long step lets the consumer send keys "2" and "3"; 8 events are 4 keys, each with a press
  // and a release.
  f.clock.run_for(10);
  ASSERT_TRUE(eventually([&] { return f.sim.events().size() == 8; }));
  run = false;
  f.keys.queue().wake();
  consumer.join();
  worker.join();

  std::vector<std::uint32_t> presses;
  for (const auto& e : f.sim.events())
    if (e.data == PRESS || e.data == 39501) presses.push_back(e.client_event);
  EXPECT_EQ(presses, (std::vector<std::uint32_t>{69986 & 0xFFFF, 36865, 69987 & 0xFFFF, 69988 & 0xFFFF}));
  EXPECT_TRUE(f.log.contains("Key CLR sending IMMEDIATELY (no queue, side=capt)"));
}

// The predicate is false from the start, so the consumer returns without taking anything. The
// queued key stays queued and nothing is transmitted.
TEST(PmdgKeys, ConsumerStopsAndLeavesTheRestQueued) {
  ManualKeys f;
  f.connect();
  f.keys.send_key_to_pmdg(std::string("A"), "fo");
  std::thread consumer([&] { f.keys.key_consumer([] { return false; }); });
  consumer.join();
  EXPECT_EQ(f.keys.queue().size(), 1u);
  EXPECT_TRUE(f.sim.events().empty());
}

}  // namespace
}  // namespace kvx
