/*
 * Tests SimLink's connect routine and its reconnect loop against the FakeSimulator held in
 * LinkFixture, checking the exact order of recorded simulator calls and log lines. The loop runs
 * on its own thread under a gated clock that starts at T0. Each test moves the clock forward with
 * run_until and then waits, through eventually, until the loop is asleep past the target, so every
 * assertion sees a settled state. The cases cover subscription order, picking the library by
 * configured version, load and open failures, phantom-connect back-off, the lost-time stamp,
 * periodic aircraft requests, auto-exit, and quitting while a dispatch is running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "sim/pmdg_ids.hpp"
#include "sim_test_support.hpp"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::LinkFixture;

// Every timed expectation below is an offset from this value; for example, T0 + 0.40 is a
// connection that ended 0.40 s after opening at T0.
constexpr double T0 = 1000.0;  // the gated clock's start

// This is a prefix match, since rfind(prefix, 0) only looks at position 0. So
// "MapClientEventToSimEvent" counts every mapping whatever its arguments.
int count_calls(const fakesim::FakeSimulator& sim, const std::string& prefix) {
  // Takes one local copy of the recorded calls so that begin() and end() belong to the same list.
  const auto calls = sim.calls();
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Each TEST_F gets a fresh LinkFixture, so call counts and log lines start empty.
struct LoopTest : ::testing::Test {
  LinkFixture f;
  // Lets the loop run until t and waits until it sleeps beyond t.
  void run_until(double t) {
    f.clock.run_until(t);
    // A fatal ASSERT inside this helper only leaves run_until, not the calling test. A later check
    // can still run on an unsettled loop.
    ASSERT_TRUE(eventually([&] { return f.clock.settled(); }));
  }
};

// The aircraft and the broadcast flag are set before connecting to prove that connect_simconnect
// clears both.
TEST(SubscriptionSequence, EveryCallWithItsArgumentsAndLogLine) {
  LinkFixture f;
  f.state.current_aircraft.set(std::string("737"));
  f.state.pmdg_broadcast_ok = true;
  ASSERT_TRUE(f.link->connect_simconnect());
  EXPECT_TRUE(f.state.sc_running);
  EXPECT_FALSE(f.state.current_aircraft.get().has_value());
  EXPECT_FALSE(f.state.pmdg_broadcast_ok);

  const auto calls = f.sim.calls();
  const std::vector<std::string> head{
      "Open Korvanthelix",
      "SubscribeToSystemEvent 8 AircraftLoaded",
      "RequestSystemState 100 AircraftLoaded",
      "AddToDataDefinition 200 TITLE [] 9",
      "RequestDataOnSimObject 201 200 0 4 1",
      "AddToDataDefinition 202 CAMERA STATE [Number] 1",
      "RequestDataOnSimObject 203 202 0 4 1",
      "MapClientDataNameToID PMDG_777X_CDU_0 1313306677",
      "AddToClientDataDefinition 1313306680 0 1008",
      "RequestClientData 1313306677 1 1313306680 3 1",
      "MapClientDataNameToID PMDG_777X_CDU_1 1313306678",
      "AddToClientDataDefinition 1313306681 0 1008",
      "RequestClientData 1313306678 21 1313306681 3 1",
      "MapClientDataNameToID PMDG_777X_Data 1347241031",
      "AddToClientDataDefinition 1347241032 0 411",
      "RequestClientData 1347241031 3 1347241032 3 1",
      "MapClientDataNameToID PMDG_NG3_CDU_0 1313289013",
      "AddToClientDataDefinition 1313289016 0 1008",
      "RequestClientData 1313289013 9 1313289016 3 1",
      "MapClientDataNameToID PMDG_NG3_CDU_1 1313289014",
      "AddToClientDataDefinition 1313289017 0 1008",
      "RequestClientData 1313289014 29 1313289017 3 1",
      "MapClientDataNameToID PMDG_NG3_Data 1313289009",
      "AddToClientDataDefinition 5 0 553",
      "RequestClientData 1313289009 10 5 3 1",
      "MapClientEventToSimEvent 4424 #69960",
  };
  // Guards the slice below, so begin() + head.size() stays inside the call list.
  ASSERT_GE(calls.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(head.size())), head);
  // 69 + 70 captain keys for 777 and 737, plus 69 + 70 FO keys, plus 2 ROTOR_BRAKE mappings for
  // CLR press and release, make 280 mappings in total.
  EXPECT_EQ(count_calls(f.sim, "MapClientEventToSimEvent"), 69 + 70 + 69 + 70 + 2);
  // The CLR release mapping comes last; the press mapping, 36865, is checked through the set
  // below.
  EXPECT_EQ(calls.back(), "MapClientEventToSimEvent 36866 ROTOR_BRAKE");
  // A set is used so that each mapping is checked for presence regardless of its position.
  const std::set<std::string> mapped(calls.begin(), calls.end());
  for (const char* c : {"MapClientEventToSimEvent 8297 #73833", "MapClientEventToSimEvent 4649 #70185",
                        "MapClientEventToSimEvent 4770 #70306", "MapClientEventToSimEvent 36865 ROTOR_BRAKE"}) {
    EXPECT_TRUE(mapped.count(c)) << c;
  }

  const auto m = f.messages();
  const std::vector<std::string> lines{
      "INFO - Loading SimConnect DLL (MSFS2020): " + (f.dir.path() / "SDK2020" / "SimConnect.dll").string(),
      "INFO - SimConnect DLL loaded!",
      "INFO - SimConnect opened successfully!",
      "INFO - SubscribeToSystemEvent (AircraftLoaded): hr=0",
      "INFO - RequestSystemState (AircraftLoaded): hr=0",
      "INFO - AddToDataDefinition (TITLE): hr=0",
      "INFO - RequestDataOnSimObject (TITLE): hr=0",
      "INFO - AddToDataDefinition (CAMERA STATE): hr=0",
      "INFO - RequestDataOnSimObject (CAMERA STATE): hr=0",
      "INFO - 777 MapClientDataNameToID (CDU): hr=0",
      "INFO - 777 AddToClientDataDefinition (CDU): hr=0",
      "INFO - 777 RequestClientData (CDU): hr=0",
      "INFO - 777 MapClientDataNameToID (FO CDU): hr=0",
      "INFO - 777 AddToClientDataDefinition (FO CDU): hr=0",
      "INFO - 777 RequestClientData (FO CDU): hr=0",
      "INFO - 777 MapClientDataNameToID (LED): hr=0",
      "INFO - 777 AddToClientDataDefinition (LED): hr=0, size=411 bytes",
      "INFO - 777 RequestClientData (LED): hr=0",
      "INFO - 737 MapClientDataNameToID (CDU): hr=0",
      "INFO - 737 AddToClientDataDefinition (CDU): hr=0",
      "INFO - 737 RequestClientData (CDU): hr=0",
      "INFO - 737 MapClientDataNameToID (FO CDU): hr=0",
      "INFO - 737 AddToClientDataDefinition (FO CDU): hr=0",
      "INFO - 737 RequestClientData (FO CDU): hr=0",
      "INFO - 737 MapClientDataNameToID (LED): hr=0",
      "INFO - 737 AddToClientDataDefinition (LED): hr=0, size=553 bytes",
      "INFO - 737 RequestClientData (LED): hr=0",
      "INFO - Pre-mapping key events for 777 and 737...",
      "INFO - Pre-mapped 69 key events for 777",
      "INFO - Pre-mapped 70 key events for 737",
      "INFO - Pre-mapped 139 FO key events for 777 + 737",
      "INFO - Pre-mapped CLR press+release (K:ROTOR_BRAKE)",
  };
  // DEBUG lines are left out, so only the INFO sequence is compared.
  std::vector<std::string> info;
  for (const auto& l : m)
    if (l.rfind("DEBUG", 0) != 0) info.push_back(l);
  // The + 1 leaves room for the closing "subscriptions active" line checked right after the list.
  ASSERT_GE(info.size(), lines.size() + 1);
  EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + static_cast<long>(lines.size())), lines);
  EXPECT_EQ(info[lines.size()],
            "INFO - PMDG 777 + 737 CDU subscriptions active \u2014 aircraft will be auto-detected!");
  // Clears the running flag set by connect_simconnect once the checks are done.
  f.state.sc_running = false;
}

// A loader that answers "exists" only for the files given.
class ListedFiles final : public simconnect::Loader {
 public:
  // Wraps another loader; only the existence check is answered from the given set.
  ListedFiles(std::shared_ptr<simconnect::Loader> inner, std::set<fs::path> files)
      : inner_(std::move(inner)), files_(std::move(files)) {}
  // Reports the loader as available on every platform, so connect_simconnect goes on to the file
  // checks.
  bool available() const override { return true; }
  // A file exists only if its exact path is in the set.
  bool exists(const fs::path& file) const override { return files_.count(file) > 0; }
  // Loading goes to the wrapped loader whether or not the file was listed.
  std::shared_ptr<simconnect::Library> load(const fs::path& file) override { return inner_->load(file); }

 private:
  std::shared_ptr<simconnect::Loader> inner_;
  std::set<fs::path> files_;
};

TEST(LibraryChoice, VersionFolderFallbackAndMissingLibrary) {
  struct Case {
    const char* version;
    std::vector<std::string> present;  // "SDK2020", "SDK2024", "default"
    std::string expected;              // the line about the library
  };
  const fs::path sdk_default(SDK_DEFAULT_DLL);
  // "MSFS2020" takes the SDK2020 library and "MSFS2024" takes SDK2024. The lowercase "msfs2020"
  // and the empty version both get SDK2024. If the versioned file is missing, the SDK default is
  // used when present. With neither present, the attempt fails with an ERROR line.
  const Case cases[] = {
      {"MSFS2020", {"SDK2020", "SDK2024"}, "INFO - Loading SimConnect DLL (MSFS2020): {SDK2020}"},
      {"MSFS2024", {"SDK2020", "SDK2024"}, "INFO - Loading SimConnect DLL (MSFS2024): {SDK2024}"},
      {"msfs2020", {"SDK2020", "SDK2024"}, "INFO - Loading SimConnect DLL (msfs2020): {SDK2024}"},
      {"", {"SDK2024"}, "INFO - Loading SimConnect DLL (): {SDK2024}"},
      {"MSFS2020",
       {"SDK2024", "default"},
       "INFO - Versioned DLL not found, falling back to SDK path: " + sdk_default.string()},
      {"MSFS2020", {"SDK2024"}, "ERROR - SimConnect.dll not found for MSFS2020. Expected: {SDK2020}"},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    // Maps a case's folder name to the file path the link checks; "default" stands for
    // SDK_DEFAULT_DLL.
    auto path_of = [&](const std::string& what) {
      return what == "default" ? sdk_default : f.dir.path() / what / "SimConnect.dll";
    };
    std::set<fs::path> files;
    for (const auto& p : c.present) files.insert(path_of(p));
    SimLink link(f.ctx, f.broadcasts, std::make_shared<ListedFiles>(f.sim.loader(false), files));
    f.settings.set("MSFS", "version", c.version);
    // The temporary folder is only known at run time, so the {SDK2020} and {SDK2024} tokens in the
    // expected line are replaced with real paths here.
    std::string expected = c.expected;
    for (const char* k : {"SDK2020", "SDK2024"}) {
      const std::string token = std::string("{") + k + "}";
      if (auto at = expected.find(token); at != std::string::npos)
        expected.replace(at, token.size(), path_of(k).string());
    }
    const bool ok = link.connect_simconnect();
    // The connection is expected to succeed unless the expected line is an ERROR.
    EXPECT_EQ(ok, c.expected.rfind("ERROR", 0) != 0) << c.version;
    // The library line is the first message of each attempt.
    EXPECT_EQ(f.messages().front(), expected) << c.version;
    f.state.sc_running = false;
  }
}

TEST(LibraryChoice, LoadAndOpenFailuresFailTheAttempt) {
  LinkFixture f;
  // With loads failing, the attempt ends on an ERROR line.
  f.sim.fail_loads(true);
  EXPECT_FALSE(f.link->connect_simconnect());
  EXPECT_EQ(f.messages().back(), "ERROR - SimConnect connection error: the library could not be loaded");
  f.sim.fail_loads(false);
  // With loads working again but the simulator not running, Open fails. That failure is logged
  // only as DEBUG with the returned hr, and sc_running stays false.
  f.sim.set_running(false);
  EXPECT_FALSE(f.link->connect_simconnect());
  EXPECT_EQ(f.messages().back(), "DEBUG - SimConnect_Open failed: -2147467259");
  EXPECT_FALSE(f.state.sc_running);
}

#ifndef _WIN32
// Checks every 5 s: attempts at T0, T0+5 and T0+10 give three "not available" lines by T0+12. The
// clock reads T0+10 because the next wake, at T0+15, lies past the target.
TEST_F(LoopTest, WithoutSimConnectEveryAttemptSaysSoEveryFiveSeconds) {
  SimLink link(f.ctx, f.broadcasts, simconnect::make_platform_loader());
  link.start();
  run_until(T0 + 12);
  EXPECT_EQ(f.count("SimConnect not available"), 3);
  EXPECT_DOUBLE_EQ(f.clock.now(), T0 + 10);
  EXPECT_EQ(f.messages().front(), "INFO - Waiting for MSFS to start...");
  EXPECT_EQ(f.messages().back(), "DEBUG - SimConnect not available (Windows only)");
  f.clock.close();
}
#endif

// The connection opens at T0 and ends at T0+0.40, which counts as a phantom connect. The second
// open falls between T0+6.35 and T0+6.45, about 6 s after the loss.
TEST_F(LoopTest, PhantomConnectBacksOffSixSeconds) {
  f.sim.set_connection_lifetime(40);  // ends on the 41st poll, 0.40 s after opening
  f.link->start();
  run_until(T0 + 6.35);
  EXPECT_TRUE(f.logged("INFO - SimConnect disconnected (hr=0x80004005)"));
  EXPECT_TRUE(f.logged("INFO - MSFS Disconnected - phantom connect (0.40s), backing off 5s"));
  // The loss is stamped at the moment the connection ended, not at the next attempt.
  EXPECT_NEAR(*f.state.msfs_lost_at.get(), T0 + 0.40, 1e-6);
  EXPECT_EQ(f.sim.open_count(), 1);
  EXPECT_EQ(f.sim.close_count(), 1);  // the ended connection's handle is released

  // A step of 0.10 s past the first check is enough to see the reopen.
  run_until(T0 + 6.45);
  EXPECT_EQ(f.sim.open_count(), 2);
  // The GUI heard of both changes.
  ASSERT_TRUE(eventually(
      [&] { return f.log.contains("MSFS Connected (MSFS 2020)") && f.log.contains("- MSFS Disconnected"); }));
}

// Each connection lasts 2 s (200 polls), and a reopen follows 1 s after each loss: opens at T0,
// T0+3 and T0+6. msfs_lost_at keeps the first loss, T0+2, until a connection has held for 3 s.
TEST_F(LoopTest, LostTimeSurvivesShortConnectionsAndClearsAfterThreeSeconds) {
  f.sim.set_connection_lifetime(200);  // 2 s
  f.link->start();
  run_until(T0 + 3.5);
  EXPECT_EQ(f.sim.open_count(), 2);
  EXPECT_TRUE(f.log.contains("MSFS Disconnected - retrying..."));
  EXPECT_NEAR(*f.state.msfs_lost_at.get(), T0 + 2.0, 1e-6);

  // Only connections opened after this line are unlimited; the one already open since T0+3 still
  // ends at T0+5.
  f.sim.set_connection_lifetime(-1);
  // The second connection (opened at 1003) also ends after 2 s: the first loss stays.
  run_until(T0 + 8.9);
  EXPECT_EQ(f.sim.open_count(), 3);
  EXPECT_NEAR(*f.state.msfs_lost_at.get(), T0 + 2.0, 1e-6);
  // The third, opened at 1006, holds: 3 s later the loss is forgotten.
  run_until(T0 + 9.05);
  // The third connection opened at T0+6, so the stamp clears at T0+9, just before this check.
  EXPECT_FALSE(f.state.msfs_lost_at.get().has_value());
}

// Request 100 is sent once on connecting at T0 and again every 5 s, so there is 1 call by T0+4.99,
// 2 by T0+5.02 and 3 by T0+10.02.
TEST_F(LoopTest, AircraftIsRequestedAgainEveryFiveSeconds) {
  f.link->start();
  run_until(T0 + 4.99);
  EXPECT_EQ(count_calls(f.sim, "RequestSystemState 100"), 1);
  run_until(T0 + 5.02);
  EXPECT_EQ(count_calls(f.sim, "RequestSystemState 100"), 2);
  run_until(T0 + 10.02);
  EXPECT_EQ(count_calls(f.sim, "RequestSystemState 100"), 3);
}

// The simulator quits 2 s after the link connected; where the loop then stands.
struct AutoExitCase {
  const char* setting;
  bool quits;
  const char* line;
};

// The loss happens at T0+2. With "true", the exit is logged at T0+14 as 12.0 s down, and one quit
// goes to the GUI. With "false", the loop keeps retrying past T0+24. A value that is not a boolean
// is logged as a loop error and causes no quit.
TEST(AutoExit, QuitsOnlyWhenOnAndTenSecondsAfterTheLoss) {
  const AutoExitCase cases[] = {
      {"true", true,
       "INFO - Auto-exit: MSFS still down after 12.0s \u2014 closing server (auto_exit_on_msfs_close=true)."},
      {"false", false, nullptr},
      {"maybe", false, "ERROR - SimConnect loop error: Not a boolean: maybe"},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    f.settings.set("Server", "auto_exit_on_msfs_close", c.setting);
    f.link->start();
    // Settling at T0+2 makes sure the link is connected before the simulator quits.
    f.clock.run_until(T0 + 2.0);
    ASSERT_TRUE(eventually([&] { return f.clock.settled(); }));
    f.sim.quit();
    f.clock.run_until(T0 + 30);
    ASSERT_TRUE(eventually([&] { return f.logged("INFO - MSFS closed (QUIT received)"); }));
    if (c.quits) {
      // The loop ends; the quit goes to the GUI thread.
      ASSERT_TRUE(eventually([&] { return f.quits == 1; })) << c.setting;
      EXPECT_TRUE(f.logged(c.line)) << c.setting;
      EXPECT_NEAR(f.clock.now(), T0 + 14.0, 0.05);  // the check after the second failed attempt
    } else {
      ASSERT_TRUE(eventually([&] { return f.clock.settled(); }));
      EXPECT_GT(f.clock.now(), T0 + 24);
      EXPECT_EQ(f.quits, 0) << c.setting;
      EXPECT_FALSE(f.log.contains("Auto-exit"));
      if (c.line) {
        EXPECT_TRUE(f.logged(c.line)) << c.setting;
      }
    }
  }
}

// Auto-exit depends on a recorded loss. With no connection ever made, msfs_lost_at stays empty and
// no quit happens even after 60 s.
TEST(AutoExit, NeverWhenTheSimulatorWasNeverConnected) {
  LinkFixture f;
  f.settings.set("Server", "auto_exit_on_msfs_close", "true");
  f.sim.set_running(false);
  f.link->start();
  f.clock.run_until(T0 + 60);
  ASSERT_TRUE(eventually([&] { return f.clock.settled(); }));
  EXPECT_EQ(f.quits, 0);
  EXPECT_FALSE(f.state.msfs_lost_at.get().has_value());
}

TEST(Quit, ClosesAfterADispatchInProgressNeverDuringIt) {
  LinkFixture f;
  std::atomic<bool> in_dispatch{false}, release{false};
  // The hook holds the loop inside a dispatch until release is set, for 5 s at most.
  f.sim.set_dispatch_hook([&] {
    in_dispatch = true;
    eventually([&] { return release.load(); }, 5.0);
  });
  f.link->start();
  f.clock.run_until(T0 + 100);
  ASSERT_TRUE(eventually([&] { return in_dispatch.load(); }));
  // quit() is called on its own thread because it has to wait for the running dispatch to return.
  std::thread quitter([&] { f.link->quit(); });
  // The close waits for the dispatch: within a short wait it has not happened.
  EXPECT_FALSE(eventually([&] { return f.sim.close_count() > 0; }, 0.2));
  release = true;
  quitter.join();
  // Clears the hook so that later dispatches do not wait on release.
  f.sim.set_dispatch_hook({});
  EXPECT_EQ(f.sim.close_count(), 1);
  // No two simulator calls ran at the same time, so the close did not happen during the dispatch.
  EXPECT_FALSE(f.sim.calls_overlapped());
  EXPECT_TRUE(f.logged("INFO - SimConnect closed"));
  EXPECT_FALSE(f.state.sc_running);
  // No new connection after quit: the loop ends.
  f.clock.run_until(T0 + 200);
  // Exactly one disconnect line and no thread sleeping on the clock show that the loop has ended.
  EXPECT_TRUE(eventually([&] { return f.count("MSFS Disconnected - ") == 1 && f.clock.blocked() == 0; }));
  EXPECT_EQ(f.sim.open_count(), 1);
}

}  // namespace
}  // namespace kvx
