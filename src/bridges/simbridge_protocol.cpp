/*
 * Holds the SimBridge side's key naming, the classification of connection errors and the start-up
 * check. Tablet keys pass through translate_a320_key to the peer's names, and simbridge_key_event
 * wraps them as "event:left:" frames. is_connection_refused lets the connect loop tell refusals
 * apart from other failures. check_simbridge looks for the package folder inside the configured
 * community folder and only then calls the caller's probe, for which probe_tcp is a blocking,
 * one-shot connect test.
 */
#include "bridges/simbridge_protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/log.hpp"
#include "app/settings.hpp"

namespace kvx {

namespace {

// Any key not listed here and not a line select key passes through unchanged, so "DIR" stays
// "DIR".
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> RENAMED_KEYS{{
    {"RADNAV", "RAD"},
    {"FUELPRED", "FUEL"},
    {"SECFPLN", "SEC"},
    {"ATCCOMM", "ATC"},
    {"MCDU_MENU", "MENU"},
    {"SLEW_LEFT", "PREVPAGE"},
    {"SLEW_RIGHT", "NEXTPAGE"},
    {"SLEW_UP", "UP"},
    {"SLEW_DOWN", "DOWN"},
}};

std::string trim(std::string_view s) {
  // Casting to unsigned char keeps std::isspace defined for bytes above 127.
  const auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string translate_a320_key(std::string_view key) {
  // "LSK3R" → "R3", "LSK1L" → "L1"
  if (key.size() == 5 && key.substr(0, 3) == "LSK" && key[3] >= '1' && key[3] <= '6' &&
      (key[4] == 'L' || key[4] == 'R')) {
    return std::string{key[4], key[3]};
  }
  for (const auto& [from, to] : RENAMED_KEYS) {
    // For example, "SLEW_LEFT" becomes "PREVPAGE".
    if (key == from) return std::string(to);
  }
  return std::string(key);
}

std::string simbridge_key_event(std::string_view key) {
  return "event:left:" + translate_a320_key(key);
}

bool is_connection_refused(const boost::system::error_code& ec, std::string_view text) {
  // The checks run in order: the portable error, then two listed system-category values, then the
  // error text.
  if (ec == boost::asio::error::connection_refused) return true;
  if (ec.category() == boost::system::system_category() && (ec.value() == 1225 || ec.value() == 10061)) return true;
  if (text.find("1225") != std::string_view::npos) return true;
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The comparison ignores case, so both "Connection Refused" and "refused" match.
  return lower.find("refused") != std::string::npos;
}

void check_simbridge(const Settings& settings, const std::function<bool()>& probe) {
  // A missing version counts as MSFS2020; any other value reads the community_2024 path instead.
  const bool msfs2020 = settings.get_or("MSFS", "version", "MSFS2020") == "MSFS2020";
  const std::string community = trim(settings.get_or("Paths", msfs2020 ? "community_2020" : "community_2024", ""));
  // A path made only of spaces is empty after trimming and gets the same message as an unset path.
  if (community.empty()) {
    log_error(
        "\u26a0 Community folder not set \u2014 cannot check for FlyByWire SimBridge. A320 MCDU may not work. "
        "Configure the path in Settings.");
    return;
  }
  std::error_code ec;
  // The error_code overload means a filesystem error counts as "not found" instead of throwing;
  // the setting's bytes are read as UTF-8 through u8string.
  if (!std::filesystem::is_directory(
          std::filesystem::path(std::u8string(community.begin(), community.end())) / SIMBRIDGE_PACKAGE_FOLDER, ec)) {
    log_error(
        "\u26a0 FlyByWire SimBridge not found in Community folder \u2014 A320 MCDU will not work. Install "
        "SimBridge via the FlyByWire Installer (A32NX \u2192 optional components \u2192 SimBridge) and make sure "
        "'flybywire-externaltools-simbridge' is present in your Community folder, then launch SimBridge from the "
        "Start menu.");
    return;
  }
  // probe is called only after the package folder has been found.
  if (probe()) {
    log_info("\u2713 FlyByWire SimBridge ready (package installed, tray app running on :8380)");
  } else {
    log_error(
        "\u26a0 SimBridge installed but tray app not running \u2014 start the SimBridge tray app from the Start "
        "menu. A320 MCDU will not work until it's running.");
  }
}

bool probe_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  boost::system::error_code addr_ec;
  // host has to be a numeric address; a host name fails here and returns false without any connect
  // attempt.
  const auto address = net::ip::make_address(host, addr_ec);
  if (addr_ec) return false;
  bool connected = false;
  socket.async_connect({address, port}, [&](const boost::system::error_code& ec) { connected = !ec; });
  // run_for blocks for at most timeout; if the connect has not completed by then, connected stays
  // false.
  io.run_for(timeout);
  boost::system::error_code ignored;
  socket.close(ignored);
  return connected;
}

}  // namespace kvx
