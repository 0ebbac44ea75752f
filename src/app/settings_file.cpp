/*
 * Loads, saves and first-run-initialises settings.ini, and finds simulator Community folders.
 * load_settings reads and parses the file into Settings and falls back to the defaults when the
 * file is missing or unreadable. It then fills in missing default keys. When the stored
 * server_version differs from APP_VERSION, it records the new version, auto-detects empty
 * Community paths and saves. save_settings formats a snapshot, writes it to a temporary file and
 * renames that file over settings.ini.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// Returns the path as UTF-8 bytes in a plain std::string, for log lines and error messages.
std::string path_text(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The inverse of path_text: the bytes of s are read as UTF-8 when the path is built.
fs::path from_utf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

fs::path settings_path(const fs::path& app_dir) {
  return app_dir / SETTINGS_FILE_NAME;
}

std::string expand_appdata_vars(std::string_view path) {
  std::string out(path);
  for (const char* var : {"LOCALAPPDATA", "APPDATA"}) {
    const std::string token = std::string("%") + var + "%";
    const char* value = std::getenv(var);
    // An unset variable leaves its token in the text, so that candidate path will not exist and is
    // skipped.
    if (!value) continue;
    // The search resumes after the inserted value, so a value that contains the token is not
    // expanded again. With APPDATA="C:\U", "%APPDATA%\x" becomes "C:\U\x" and the next search
    // starts at index 4.
    for (auto pos = out.find(token); pos != std::string::npos; pos = out.find(token, pos)) {
      out.replace(pos, token.size(), value);
      pos += std::string_view(value).size();
    }
  }
  return out;
}

std::string detect_community_path(std::string_view msfs_version) {
  std::vector<std::string> candidates;
  if (msfs_version == "MSFS2020") {
    candidates = {R"(%LOCALAPPDATA%\Packages\Microsoft.FlightSimulator_8wekyb3d8bbwe\LocalCache\Packages\Community)",
                  R"(%APPDATA%\Microsoft Flight Simulator\Packages\Community)"};
  } else if (msfs_version == "MSFS2024") {
    candidates = {R"(%LOCALAPPDATA%\Packages\Microsoft.Limitless_8wekyb3d8bbwe\LocalCache\Packages\Community)",
                  R"(%APPDATA%\Microsoft Flight Simulator 2024\Packages\Community)"};
  } else {
    // An unknown version has no candidates and gives the empty result.
    return "";
  }
  // Candidates are tried in order, and the first that is an existing directory is returned.
  for (const auto& c : candidates) {
    std::string expanded = expand_appdata_vars(c);
    if constexpr (!WINDOWS) {
      // Off Windows the backslashes of these Windows paths are folder separators.
      for (auto& ch : expanded)
        if (ch == '\\') ch = '/';
    }
    std::error_code ec;
    // The error_code form turns a permission or lookup error into "not a directory" instead of an
    // exception.
    if (fs::is_directory(from_utf8(expanded), ec)) return expanded;
  }
  return "";
}

void save_settings(const Settings& settings, const fs::path& app_dir) {
  const fs::path path = settings_path(app_dir);
  log_info(fmt::format("Saving settings to: {}", path_text(path)));
  try {
    // Write beside the old file and rename over it, so a failed write never
    // leaves a half-written settings.ini.
    const fs::path tmp = path.parent_path() / (path.filename().string() + ".tmp");
    {
      // trunc discards any .tmp file left by an earlier failed save.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot open " + path_text(tmp) + " for writing");
      // snapshot() returns the data by value, so formatting works on a copy; Windows builds write
      // CRLF line ends.
      out << format_ini(settings.snapshot(), WINDOWS ? "\r\n" : "\n");
      out.flush();
      // The state is checked after flush, so a write error is caught before the old file is
      // replaced.
      if (!out) throw std::runtime_error("cannot write " + path_text(tmp));
    }
    // The stream's scope has ended, so the temporary file is closed before it is renamed.
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot replace " + path_text(path) + ": " + ec.message());
    }
  } catch (const std::exception& e) {
    log_error(fmt::format("Failed to save settings: {}", e.what()));
    // The failure is logged here and rethrown; both calls in load_settings catch it and carry on.
    throw;
  }
  log_info(fmt::format("✓ Settings saved successfully to: {}", path_text(path)));
}

LoadSettingsResult load_settings(Settings& settings, const fs::path& app_dir) {
  LoadSettingsResult result;
  const fs::path path = settings_path(app_dir);
  log_info(fmt::format("Looking for settings.ini at: {}", path_text(path)));

  std::error_code ec;
  // An error while checking reads as false, so the file is treated as missing and a write of the
  // defaults is attempted.
  const bool exists = fs::exists(path, ec);
  bool can_save = true;
  if (exists) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    if (in) buf << in.rdbuf();
    std::string error;
    std::optional<IniData> data;
    // An open failure leaves the stream false, and bad() catches a failure while reading through
    // rdbuf.
    if (!in || in.bad()) {
      error = "the file cannot be read";
    } else {
      data = parse_ini(buf.str(), &error);
    }
    if (data) {
      settings.replace(std::move(*data));
      log_info(fmt::format("✓ Settings loaded from: {}", path_text(path)));
    } else {
      // Never overwrite a file we could not read: run on defaults, save nothing.
      result.read_error = error;
      // Blocks the first-run save below, so the unreadable file stays as it is.
      can_save = false;
      log_error(fmt::format("Cannot read settings file {}: {} — using defaults; the file is left unchanged",
                            path_text(path), error));
      settings.replace(default_settings());
    }
  } else {
    log_info(fmt::format("⚠ Settings file not found, creating with defaults: {}", path_text(path)));
    settings.replace(default_settings());
    try {
      save_settings(settings, app_dir);
    } catch (const std::exception&) {
      // Already logged; the server runs on the defaults in memory.
    }
  }

  // The result is ignored: keys added here reach the disk only if a first-run save follows.
  settings.complete_with_defaults();

  const std::string saved = settings.get_or("App", "server_version", "");
  // Any difference counts, including a missing key (read as "") and an older or newer stored
  // version.
  result.first_run = saved != APP_VERSION;
  if (result.first_run) {
    log_info(fmt::format("New version detected (was '{}', now '{}') — first-run setup will open", saved, APP_VERSION));
    settings.set("App", "server_version", APP_VERSION);
    // Only empty paths are auto-detected, so a folder already set is kept.
    if (settings.get_or("Paths", "community_2020", "").empty()) {
      const auto found = detect_community_path("MSFS2020");
      if (!found.empty()) {
        settings.set("Paths", "community_2020", found);
        log_info(fmt::format("Auto-detected MSFS 2020 Community folder: {}", found));
      }
    }
    if (settings.get_or("Paths", "community_2024", "").empty()) {
      const auto found = detect_community_path("MSFS2024");
      if (!found.empty()) {
        settings.set("Paths", "community_2024", found);
        log_info(fmt::format("Auto-detected MSFS 2024 Community folder: {}", found));
      }
    }
    if (can_save) {
      try {
        save_settings(settings, app_dir);
      } catch (const std::exception&) {
        // Already logged.
      }
    }
  }
  return result;
}

}  // namespace kvx
