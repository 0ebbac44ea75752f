#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.ini";

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // key in lower case, value
};
using IniData = std::vector<IniSection>;

// The defaults, in their order.
const IniData& default_settings();

// Reads the INI form: "=" or ":" between key and value, white space trimmed,
// keys in any case (stored in lower case), "#" / ";" comment lines, indented
// continuation lines. Unknown sections and keys are kept. On a malformed file
// returns std::nullopt and sets *error.
std::optional<IniData> parse_ini(std::string_view text, std::string* error);

// The written form: [Section], "key = value" lines, an empty line after each section.
std::string format_ini(const IniData& data, std::string_view eol);

// Reads a boolean: 1/yes/true/on and 0/no/false/off in any case; missing reads as
// false; any other text gives std::nullopt (each reader handles that itself).
std::optional<bool> parse_bool_setting(const std::optional<std::string>& value);

// The settings in memory. Thread contract: read on any thread, changed on the
// GUI thread; every access takes mu_.
class Settings {
 public:
  Settings() = default;
  explicit Settings(IniData data) : data_(std::move(data)) {}

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string get_or(std::string_view section, std::string_view key, std::string_view fallback) const;
  // false for a missing key, std::nullopt for a text that is not a boolean.
  std::optional<bool> get_bool(std::string_view section, std::string_view key) const;
  void set(std::string_view section, std::string_view key, std::string_view value);

  IniData snapshot() const;
  void replace(IniData data);

  // Adds missing default sections and keys at the end; returns true if any was added.
  bool complete_with_defaults();

 private:
  mutable std::mutex mu_;
  IniData data_;
};

struct LoadSettingsResult {
  bool first_run = false;
  // Set when settings.ini exists but could not be read or parsed; the file is then
  // never written by load_settings and the defaults are used.
  std::optional<std::string> read_error;
};

std::filesystem::path settings_path(const std::filesystem::path& app_dir);

// Loads settings.ini from app_dir (creating it with defaults when missing) and runs
// the first-run step. Never throws.
LoadSettingsResult load_settings(Settings& settings, const std::filesystem::path& app_dir);

// Writes the whole file; logs and throws std::runtime_error on failure.
void save_settings(const Settings& settings, const std::filesystem::path& app_dir);

// The first existing Community folder for "MSFS2020" or "MSFS2024", or "".
std::string detect_community_path(std::string_view msfs_version);

// Replaces %LOCALAPPDATA% and %APPDATA% by the environment's values (unset stays).
std::string expand_appdata_vars(std::string_view path);

// The [Server] port read as a whole number in 1..65535.
struct PortSetting {
  int port = 8765;
  std::optional<std::string> error;  // why the stored value was not usable
};
PortSetting read_port_setting(const Settings& settings);

}  // namespace kvx
