/*
 * Reads, writes and holds INI settings. parse_ini turns text into ordered sections of ordered
 * key/value pairs, lower-casing keys and rejecting duplicates, and format_ini writes them back.
 * Settings guards one IniData with a mutex for lookup, update, snapshot, replacement and filling
 * in defaults. read_port_setting checks the port value.
 */
#include "app/settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kvx {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The returned pointer points into the vector and stops being valid once a section is pushed after
// it.
IniSection* find_section(IniData& data, std::string_view name) {
  for (auto& s : data)
    if (s.name == name) return &s;
  return nullptr;
}
const IniSection* find_section(const IniData& data, std::string_view name) {
  for (const auto& s : data)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

const IniData& default_settings() {
  // Built once on the first call; these sections and keys are what complete_with_defaults adds
  // when missing.
  static const IniData defaults = {
      {"App", {{"server_version", ""}}},
      {"Server", {{"port", "8765"}, {"auto_exit_on_msfs_close", "false"}}},
      {"MSFS", {{"version", "MSFS2020"}}},
      {"Paths", {{"community_2020", ""}, {"community_2024", ""}}},
      {"Logging", {{"level", "INFO"}, {"max_size_mb", "1"}}},
  };
  return defaults;
}

std::optional<IniData> parse_ini(std::string_view text, std::string* error) {
  IniData data;
  IniSection* current = nullptr;
  std::string* last_value = nullptr;  // for continuation lines
  int line_no = 0;
  auto fail = [&](std::string msg) -> std::optional<IniData> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + std::move(msg);
    return std::nullopt;
  };
  // A UTF-8 byte order mark is tolerated.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++line_no;
    auto nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    // With no line feed left, the rest is the last line and text becomes empty, which ends the
    // loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = trim(raw);
    // A blank line ends any continuation, so an indented line after it is not joined to the
    // previous value.
    if (line.empty()) {
      last_value = nullptr;
      continue;
    }
    // Comment lines are skipped without clearing last_value, so a value can continue past a
    // comment line.
    if (line.front() == '#' || line.front() == ';') continue;
    // Indentation is tested on the raw line before trimming: after "path = a", the line "  more"
    // makes the value "a\nmore". An indented line with no open value is parsed as a header or key.
    const bool indented = raw.front() == ' ' || raw.front() == '\t';
    if (indented && last_value) {
      *last_value += '\n';
      *last_value += line;
      continue;
    }
    if (line.front() == '[') {
      // "[]" is rejected by the size test; "[ ]" passes and gives a section with an empty name.
      if (line.back() != ']' || line.size() < 3) return fail("malformed section header");
      std::string name(trim(line.substr(1, line.size() - 2)));
      // Section names are compared exactly, so [Server] and [server] are two sections.
      if (find_section(data, name)) return fail("section [" + name + "] appears twice");
      data.push_back({name, {}});
      current = &data.back();
      last_value = nullptr;
      continue;
    }
    // The first '=' or ':' splits the line, so "url = a=b" gives key "url" and value "a=b".
    const auto sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) return fail("expected 'key = value'");
    if (!current) return fail("key before the first [section]");
    // Keys are trimmed and lower-cased; values are trimmed but keep their case.
    std::string key = lower(trim(line.substr(0, sep)));
    if (key.empty()) return fail("empty key");
    for (const auto& kv : current->keys)
      if (kv.first == key) return fail("key '" + key + "' appears twice in [" + current->name + "]");
    current->keys.emplace_back(std::move(key), std::string(trim(line.substr(sep + 1))));
    last_value = &current->keys.back().second;
  }
  return data;
}

// Writes "[name]", then "key = value" per key, each followed by the caller's eol, with an empty
// line after each section.
std::string format_ini(const IniData& data, std::string_view eol) {
  std::string out;
  for (const auto& section : data) {
    out += '[';
    out += section.name;
    out += ']';
    out += eol;
    for (const auto& [key, value] : section.keys) {
      out += key;
      out += " = ";
      // Continuation lines are written indented so they read back as one value.
      for (char c : value) {
        if (c == '\n') {
          out += eol;
          out += '\t';
        } else {
          out += c;
        }
      }
      out += eol;
    }
    out += eol;
  }
  return out;
}

std::optional<bool> parse_bool_setting(const std::optional<std::string>& value) {
  // A missing value counts as false; unrecognised text such as "maybe" gives nullopt, so callers
  // can tell absent from invalid.
  if (!value) return false;
  const std::string v = lower(*value);
  if (v == "1" || v == "yes" || v == "true" || v == "on") return true;
  if (v == "0" || v == "no" || v == "false" || v == "off") return false;
  return std::nullopt;
}

// The section name must match exactly; the key is lower-cased, so any case of the key finds it.
std::optional<std::string> Settings::get(std::string_view section, std::string_view key) const {
  std::lock_guard lock(mu_);
  const auto* s = find_section(data_, section);
  if (!s) return std::nullopt;
  const std::string k = lower(key);
  for (const auto& kv : s->keys)
    if (kv.first == k) return kv.second;
  return std::nullopt;
}

std::string Settings::get_or(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = get(section, key);
  return v ? *v : std::string(fallback);
}

std::optional<bool> Settings::get_bool(std::string_view section, std::string_view key) const {
  return parse_bool_setting(get(section, key));
}

// Creates the section if it is missing, then replaces an existing value in place or appends the
// key, keeping the order for format_ini.
void Settings::set(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(mu_);
  auto* s = find_section(data_, section);
  if (!s) {
    data_.push_back({std::string(section), {}});
    s = &data_.back();
  }
  const std::string k = lower(key);
  for (auto& kv : s->keys) {
    if (kv.first == k) {
      kv.second = std::string(value);
      return;
    }
  }
  s->keys.emplace_back(k, std::string(value));
}

IniData Settings::snapshot() const {
  std::lock_guard lock(mu_);
  return data_;
}

void Settings::replace(IniData data) {
  std::lock_guard lock(mu_);
  data_ = std::move(data);
}

// Only adds missing sections and keys and never overwrites a present value; e.g. data without
// [Logging] gains level INFO and max_size_mb 1, and the call returns true.
bool Settings::complete_with_defaults() {
  std::lock_guard lock(mu_);
  bool added = false;
  for (const auto& def : default_settings()) {
    auto* s = find_section(data_, def.name);
    if (!s) {
      data_.push_back({def.name, {}});
      s = &data_.back();
      added = true;
    }
    for (const auto& kv_default : def.keys) {
      const std::string& key = kv_default.first;
      const bool present = std::any_of(s->keys.begin(), s->keys.end(), [&](const auto& kv) { return kv.first == key; });
      if (!present) {
        s->keys.emplace_back(key, kv_default.second);
        added = true;
      }
    }
  }
  return added;
}

PortSetting read_port_setting(const Settings& settings) {
  PortSetting result;
  // An absent key falls back to "8765"; an empty value is kept and fails as not a whole number.
  const std::string raw = settings.get_or("Server", "port", "8765");
  const std::string_view v = trim(raw);
  int port = 0;
  const auto* end = v.data() + v.size();
  // The whole trimmed text must parse: " 80 " gives 80, while "80x" leaves ptr short of end and
  // "+80" fails at the sign; a value too large for int sets ec.
  auto [ptr, ec] = std::from_chars(v.data(), end, port);
  if (v.empty() || ec != std::errc{} || ptr != end) {
    result.error = "port '" + raw + "' is not a whole number";
  } else if (port < 1 || port > 65535) {
    result.error = "port " + std::string(v) + " is outside 1-65535";
  } else {
    result.port = port;
  }
  return result;
}

}  // namespace kvx
