/*
 * Decides whether a tablet's app version is below the minimum set for its aircraft type tag. The
 * client's version and aircraft entries are read from the registries, and the minimum comes from a
 * fixed table or the default. Both texts are turned into integer sequences, which are then
 * compared element by element. A version that fails to parse becomes the empty sequence, which
 * sorts below every minimum, so it counts as outdated.
 */
#include "diagnostics/version_gate.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "app/sim_connect_state.hpp"

namespace kvx {

namespace {

// Matched by exact, case-sensitive comparison; a tag not listed here, the empty tag included, gets
// DEFAULT_MIN_APP_VERSION.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> MIN_APP_VERSION = {{
    {"777", "0.4.1"},
    {"737", "0.4.1"},
    {"A320", "0.4.0"},
    {"FENIXA320", "0.4.0"},
    {"IFLY737MAX", "0.4.0"},
}};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One part as a decimal number; false when it is empty, holds anything but
// digits, or does not fit.
bool read_part(std::string_view part, std::uint64_t& out) {
  if (part.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying when value * 10 + digit would pass the 64-bit maximum: at value
    // 1844674407370955161, digit 5 still fits and gives the maximum, while digit 6 fails because
    // (max - 6) / 10 is 1844674407370955160.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

}  // namespace

std::string_view min_app_version(std::string_view aircraft_type) {
  for (const auto& [type, version] : MIN_APP_VERSION) {
    if (type == aircraft_type) return version;
  }
  return DEFAULT_MIN_APP_VERSION;
}

std::vector<std::uint64_t> version_tuple(std::string_view version) {
  while (!version.empty() && is_blank(version.front())) version.remove_prefix(1);
  while (!version.empty() && is_blank(version.back())) version.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  for (;;) {
    // When there is no dot, npos makes substr take the rest; e.g. "0.4.1" gives {0, 4, 1}, while
    // "0..4" and "1." fail at their empty part.
    const auto dot = version.find('.');
    std::uint64_t value = 0;
    if (!read_part(version.substr(0, dot), value)) return {};
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool app_version_outdated(std::string_view version, std::string_view aircraft_type) {
  if (version.empty()) return true;
  // std::vector compares element by element, a prefix being lower.
  return version_tuple(version) < version_tuple(min_app_version(aircraft_type));
}

// A missing version entry makes the tablet outdated; a missing aircraft entry falls back to the
// default minimum.
bool client_version_outdated(const ClientRegistries& registries, const ClientPtr& client) {
  const auto v = registries.client_versions.find(client);
  const auto a = registries.client_aircraft.find(client);
  return app_version_outdated(v == registries.client_versions.end() ? std::string_view{} : v->second,
                              a == registries.client_aircraft.end() ? std::string_view{} : a->second);
}

}  // namespace kvx
