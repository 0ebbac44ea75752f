/*
 * Exercises the INI reader and writer, the typed readers for bool and port settings, load_settings
 * on missing, partial, unreadable and unwritable files, and community-folder detection. parse_ini
 * returns nothing and fills the error text when it rejects input. Settings wraps the parsed data
 * and answers get() with an optional. LogCapture records the logged messages so tests can compare
 * them line by line.
 */
#include "app/settings.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace kvx::test {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

TEST(IniReader, ToleratesTheHandEditedForms) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
  };
  // In order, the cases cover: a colon separator; keys matched without regard to case and trimmed;
  // CRLF endings; comment lines starting with # or ;; indented continuation lines joined by
  // newlines with their indent removed; an empty value; a leading UTF-8 byte order mark; and only
  // the first = splitting key from value.
  const Case cases[] = {
      {"[Server]\nPort: 9000\n", "Server", "port", "9000"},
      {"[Server]\n  PORT   =   9001  \n", "Server", "port", "9001"},
      {"[Server]\r\nport=9002\r\n", "Server", "port", "9002"},
      {"# comment\n; other\n[Server]\n# port = 1\nport = 9003\n", "Server", "port", "9003"},
      {"[Paths]\ncommunity_2020 = C:\\a\n  b c\n\tand d\n", "Paths", "community_2020", "C:\\a\nb c\nand d"},
      {"[Server]\nport =\n", "Server", "port", ""},
      {"\xEF\xBB\xBF[App]\nserver_version = 0.4.1\n", "App", "server_version", "0.4.1"},
      {"[Custom]\nX = y = z\n", "Custom", "x", "y = z"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto data = parse_ini(c.text, &error);
    ASSERT_TRUE(data) << c.text << ": " << error;
    Settings s(*data);
    EXPECT_EQ(s.get(c.section, c.key).value_or("<missing>"), c.expected) << c.text;
  }
}

TEST(IniReader, RejectsWhatItCannotRead) {
  // Each is rejected: a key before any section, the same key twice differing only in case, a line
  // with no separator, an unclosed header and a repeated section.
  for (const char* bad :
       {"port = 1\n", "[Server]\nport = 1\nPORT = 2\n", "[Server]\njust words\n", "[Server\n", "[A]\n[A]\n"}) {
    std::string error;
    EXPECT_FALSE(parse_ini(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(IniWriter, RoundTripKeepsUnknownSectionsKeysAndOrder) {
  const std::string text =
      "[App]\nserver_version = 0.4.1\n\n[Mine]\nzeta = 1\nalpha = two words\n\n[Paths]\ncommunity_2020 = "
      "/x/Flugsimulator Gemeinschaft \xC3\xA9\xC3\xB8\n\tsecond line\n\n";
  std::string error;
  auto data = parse_ini(text, &error);
  ASSERT_TRUE(data) << error;
  // format_ini with a newline ending reproduces the text byte for byte. The unknown [Mine]
  // section, zeta before alpha, the blank line after each section and the tab-indented
  // continuation all survive.
  EXPECT_EQ(format_ini(*data, "\n"), text);
}

TEST(BoolSetting, ReadsTheAcceptedWordsInAnyCase) {
  // Words match in any case. A missing value reads as false, while an empty or unknown word gives
  // nullopt, which is distinct from false.
  const std::pair<std::optional<std::string>, std::optional<bool>> cases[] = {
      {"Yes", true},      {"on", true},        {"TRUE", true}, {"1", true},           {"no", false},
      {"OFF", false},     {"False", false},    {"0", false},   {std::nullopt, false}, {"maybe", std::nullopt},
      {"", std::nullopt}, {"2", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_bool_setting(in), out) << in.value_or("<missing>");
}

TEST(PortSetting, AcceptsOnlyWholeNumbersInRange) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"8765", 8765},        {" 9000 ", 9000},      {"1", 1},
      {"65535", 65535},      {"0", std::nullopt},   {"65536", std::nullopt},
      {"abc", std::nullopt}, {"80x", std::nullopt}, {"", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    // Each case starts from the defaults, so rejected text leaves the default 8765 in r.port with
    // r.error set. Surrounding spaces are trimmed, and only 1 to 65535 passes.
    Settings s(default_settings());
    s.set("Server", "port", text);
    const auto r = read_port_setting(s);
    if (port) {
      EXPECT_EQ(r.port, *port) << text;
      EXPECT_FALSE(r.error) << text;
    } else {
      EXPECT_EQ(r.port, 8765) << text;
      EXPECT_TRUE(r.error) << text;
    }
  }
}

TEST(LoadSettings, FirstRunInAnEmptyFolderWritesTheDefaultsTwice) {
  LogCapture log;
  TempDir dir;
  Settings s;
  // The empty folder has no file, so defaults are written once on creation. They are written again
  // because the stored version, read as empty, differs from 0.4.1, which also marks the first run.
  const auto r = load_settings(s, dir.path());
  EXPECT_TRUE(r.first_run);
  EXPECT_FALSE(r.read_error);
  const std::string eol = "\n";
  EXPECT_EQ(read_file(settings_path(dir.path())),
            "[App]\nserver_version = 0.4.1\n\n[Server]\nport = 8765\nauto_exit_on_msfs_close = false\n\n[MSFS]\n"
            "version = MSFS2020\n\n[Paths]\ncommunity_2020 = \ncommunity_2024 = \n\n[Logging]\nlevel = INFO\n"
            "max_size_mb = 1\n\n");
  const std::string path = settings_path(dir.path()).string();
  const std::vector<std::string> expected = {
      "INFO - Looking for settings.ini at: " + path,
      "INFO - \u26a0 Settings file not found, creating with defaults: " + path,
      "INFO - Saving settings to: " + path,
      "INFO - \u2713 Settings saved successfully to: " + path,
      "INFO - New version detected (was '', now '0.4.1') \u2014 first-run setup will open",
      "INFO - Saving settings to: " + path,
      "INFO - \u2713 Settings saved successfully to: " + path,
  };
  EXPECT_EQ(log.messages(), expected);
}

TEST(LoadSettings, CurrentVersionWithoutLoggingSectionIsCompletedInMemoryOnly) {
  LogCapture log;
  TempDir dir;
  const std::string text = "[App]\nserver_version = 0.4.1\n\n[Server]\nPort: 9000\n";
  write_file(settings_path(dir.path()), text);
  Settings s;
  // The file's version is current, so the missing [Logging] keys are filled in memory only. The
  // file text stays as written and no save is logged.
  const auto r = load_settings(s, dir.path());
  EXPECT_FALSE(r.first_run);
  EXPECT_EQ(s.get("Logging", "level"), "INFO");
  EXPECT_EQ(s.get("Logging", "max_size_mb"), "1");
  EXPECT_EQ(read_port_setting(s).port, 9000);
  EXPECT_EQ(read_file(settings_path(dir.path())), text);
  EXPECT_FALSE(log.contains("Saving settings"));
}

TEST(LoadSettings, UnreadableFileIsReportedAndNeverOverwritten) {
  LogCapture log;
  TempDir dir;
  const std::string text = "port = 1\n[Server]\nport = 2\n";
  write_file(settings_path(dir.path()), text);
  Settings s;
  // The key before any section makes parsing fail. Defaults are used in memory and the file is
  // left untouched.
  const auto r = load_settings(s, dir.path());
  ASSERT_TRUE(r.read_error);
  EXPECT_TRUE(r.first_run);  // no version could be read
  EXPECT_EQ(s.get("Server", "port"), "8765");
  EXPECT_EQ(read_file(settings_path(dir.path())), text);
  EXPECT_TRUE(log.contains("ERROR - Cannot read settings file " + settings_path(dir.path()).string()));
}

TEST(LoadSettings, UnwritableFolderKeepsRunningOnDefaults) {
  LogCapture log;
  TempDir dir;
  // A "folder" that is a file: nothing can be created in it, not even by root.
  const auto not_a_folder = dir.path() / "plain-file";
  write_file(not_a_folder, "x");
  Settings s;
  // Saving into a path that is a plain file fails. The error is logged, and loading still returns
  // defaults with first_run set.
  const auto r = load_settings(s, not_a_folder);
  EXPECT_TRUE(r.first_run);
  EXPECT_EQ(s.get("Server", "port"), "8765");
  EXPECT_TRUE(log.contains("ERROR - Failed to save settings: "));
}

TEST(LoadSettings, NonAsciiCommunityFolderRoundTrips) {
  LogCapture log;
  TempDir dir;
  Settings s;
  load_settings(s, dir.path());
  const std::string folder = "D:\\Sim\\Gemeinschaftsordner \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x9C\x88";
  s.set("Paths", "community_2020", folder);
  // Non-ASCII UTF-8 bytes in the value come back unchanged through save_settings and a fresh load.
  save_settings(s, dir.path());
  Settings again;
  load_settings(again, dir.path());
  EXPECT_EQ(again.get("Paths", "community_2020"), folder);
}

TEST(CommunityPath, ExpandsAppDataFoldersAndTakesTheFirstExisting) {
  TempDir dir;
  const auto local = dir.path() / "local";
  const auto roaming = dir.path() / "roaming";
  // At first only the roaming candidate for the 2024 version exists; both environment variables
  // point into the TempDir.
  std::filesystem::create_directories(roaming / "Microsoft Flight Simulator 2024/Packages/Community");
  ::setenv("LOCALAPPDATA", local.c_str(), 1);
  ::setenv("APPDATA", roaming.c_str(), 1);
  // No candidate folder exists for the 2020 version, so detection yields an empty string.
  EXPECT_EQ(detect_community_path("MSFS2020"), "");
  EXPECT_EQ(detect_community_path("MSFS2024"),
            roaming.string() + "/Microsoft Flight Simulator 2024/Packages/Community");
  // Once the local candidate exists it is returned instead, so local candidates are checked before
  // roaming ones.
  std::filesystem::create_directories(local /
                                      "Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/Packages/Community");
  EXPECT_EQ(detect_community_path("MSFS2024"),
            local.string() + "/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/Packages/Community");
  // An unknown version string yields an empty string.
  EXPECT_EQ(detect_community_path("FS9"), "");
  ::unsetenv("LOCALAPPDATA");
  // With LOCALAPPDATA unset, the placeholder is left verbatim rather than expanded to nothing.
  EXPECT_EQ(expand_appdata_vars("%LOCALAPPDATA%\\x"), "%LOCALAPPDATA%\\x");
  ::unsetenv("APPDATA");
}

}  // namespace
}  // namespace kvx::test
