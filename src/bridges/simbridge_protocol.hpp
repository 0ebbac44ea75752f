#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace kvx {

class Settings;

inline constexpr const char* SIMBRIDGE_MCDU_PATH = "/interfaces/v1/mcdu";
inline constexpr const char* SIMBRIDGE_PACKAGE_FOLDER = "flybywire-externaltools-simbridge";

// The SimBridge name of a tablet key; names outside the table pass unchanged.
std::string translate_a320_key(std::string_view key);

// "event:left:{key}" after translation.
std::string simbridge_key_event(std::string_view key);

// Whether a failed connect means that nothing listens on the port (as opposed to
// a peer that answered badly).
bool is_connection_refused(const boost::system::error_code& ec, std::string_view text);

// The set-up diagnosis logged when an "A320" tablet identifies. probe opens (and
// closes) a TCP connection to the SimBridge port and says whether it succeeded.
void check_simbridge(const Settings& settings, const std::function<bool()>& probe);

// A TCP connect with a time-out; blocks for at most timeout. Nothing is sent.
bool probe_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace kvx
