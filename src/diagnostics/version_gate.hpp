#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/tablet_connection.hpp"

namespace kvx {

struct ClientRegistries;

// Lowest tablet-app version accepted for a type tag without an entry of its own.
inline constexpr std::string_view DEFAULT_MIN_APP_VERSION = "0.4.0";

// The lowest tablet-app version accepted for each aircraft type tag.
std::string_view min_app_version(std::string_view aircraft_type);

// A version text as integers: blanks at both ends removed, split at ".", each part
// a decimal number. Any part that does not read (an empty one included, or one too
// large for 64 bits) gives the empty sequence, which is lower than every version.
std::vector<std::uint64_t> version_tuple(std::string_view version);

// True when an app of this version is below the minimum for the type tag; the
// empty version (a tablet that sent none) is always outdated.
bool app_version_outdated(std::string_view version, std::string_view aircraft_type);

// The gate for one tablet, from its identify entries (absent entries read as "").
// Call under the registry lock.
bool client_version_outdated(const ClientRegistries& registries, const ClientPtr& client);

}  // namespace kvx
