// The simulator link's connection attempt with the real run-time loader: the fake
// SimConnect.dll found in the version's folder beside the application, the SDK's
// default path as the fallback, and the "not found" and "no simulator" paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_test_support.hpp"
#include "windows/win_test_support.hpp"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The fake DLL placed at app_dir/folder, with its recording files beside it.
fs::path place_dll(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(fakes_dir() / "SimConnect.dll", folder / "SimConnect.dll", fs::copy_options::overwrite_existing);
  return folder / "SimConnect.dll";
}

struct RealLoaderLink : LinkFixture {
  RealLoaderLink() : LinkFixture() {
    link = std::make_unique<SimLink>(ctx, broadcasts, simconnect::make_platform_loader());
  }
  bool has(const std::string& message) const {
    for (const auto& m : messages()) {
      if (m == message) return true;
    }
    return false;
  }
};

TEST(SimConnectLoaderWin, VersionPicksTheFolderAndTheDllServesTheConnection) {
  const struct {
    const char* version;
    const char* folder;
  } cases[] = {{"MSFS2020", "SDK2020"}, {"MSFS2024", "SDK2024"}, {"msfs2020", "SDK2024"}, {"", "SDK2024"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    RealLoaderLink f;
    f.settings.set("MSFS", "version", c.version);
    const fs::path dll = place_dll(f.dir.path() / c.folder);

    ASSERT_TRUE(f.link->connect_simconnect());
    EXPECT_TRUE(f.has(std::string("INFO - Loading SimConnect DLL (") + c.version + "): " + text(dll)));
    EXPECT_TRUE(f.has("INFO - SimConnect DLL loaded!"));
    EXPECT_TRUE(f.has("INFO - SimConnect opened successfully!"));
    EXPECT_TRUE(f.has("INFO - 737 RequestClientData (CDU): hr=0"));

    // Records come back through the DLL's callback into our dispatch procedure:
    // the OPEN record and the 737's captain screen (request 9, 1008 bytes).
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> client_data_requests;
    f.link->connection().dispatch([&](const std::uint8_t* r, std::uint32_t size) {
      ASSERT_GE(size, 16u);
      const std::uint32_t id = r[8] | r[9] << 8;
      ids.push_back(id);
      if (id != simconnect::RECV_ID_CLIENT_DATA) return;
      const std::uint32_t request = r[12] | r[13] << 8;
      client_data_requests.push_back(request);
      if (request == 9) {
        EXPECT_EQ(size, simconnect::OFF_DATA + 1008);
      }
    });
    EXPECT_NE(std::find(ids.begin(), ids.end(), simconnect::RECV_ID_OPEN), ids.end());
    EXPECT_NE(std::find(client_data_requests.begin(), client_data_requests.end(), 9u), client_data_requests.end());

    const auto recorded = read_lines(dll.parent_path() / "fake_simconnect_events.txt");
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "open name=Korvanthelix hr=0"), recorded.end());
    f.link->quit();
  }
}

TEST(SimConnectLoaderWin, MissingDllIsReportedWithTheVersionedPath) {
  if (fs::exists(SDK_DEFAULT_DLL)) GTEST_SKIP() << "the SDK's own SimConnect.dll is installed here";
  RealLoaderLink f;
  // The DLL in the other version's folder does not count.
  place_dll(f.dir.path() / "SDK2024");
  EXPECT_FALSE(f.link->connect_simconnect());
  EXPECT_TRUE(f.has("ERROR - SimConnect.dll not found for MSFS2020. Expected: " +
                    text(f.dir.path() / "SDK2020" / "SimConnect.dll")));
  EXPECT_EQ(f.count("Loading SimConnect DLL"), 0);
}

TEST(SimConnectLoaderWin, FallsBackToTheSdkPath) {
  // Only where the SDK's folder is ours to create and remove: a wine prefix.
  if (!running_under_wine() || fs::exists(SDK_DEFAULT_DLL)) GTEST_SKIP() << "needs a wine prefix without the SDK";
  const fs::path sdk_root = "C:\\MSFS SDK";
  const fs::path dll = place_dll(fs::path(SDK_DEFAULT_DLL).parent_path());
  {
    RealLoaderLink f;
    f.settings.set("MSFS", "version", "MSFS2024");
    EXPECT_TRUE(f.link->connect_simconnect());
    EXPECT_TRUE(f.has(std::string("INFO - Versioned DLL not found, falling back to SDK path: ") + SDK_DEFAULT_DLL));
    EXPECT_TRUE(f.has(std::string("INFO - Loading SimConnect DLL (MSFS2024): ") + SDK_DEFAULT_DLL));
    f.link->quit();
  }
  std::error_code ec;
  fs::remove_all(sdk_root, ec);
}

TEST(SimConnectLoaderWin, SimulatorNotRunningFailsTheOpen) {
  RealLoaderLink f;
  const fs::path dll = place_dll(f.dir.path() / "SDK2020");
  append_line(dll.parent_path() / "fake_simconnect_control.txt", "running 0");
  EXPECT_FALSE(f.link->connect_simconnect());
  EXPECT_TRUE(f.has("INFO - SimConnect DLL loaded!"));
  EXPECT_TRUE(f.has("DEBUG - SimConnect_Open failed: -2147467259"));
  EXPECT_FALSE(f.has("INFO - SimConnect opened successfully!"));
}

}  // namespace
}  // namespace kvx::test
