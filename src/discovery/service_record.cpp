#include "discovery/service_record.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "app/constants.hpp"

namespace kvx {

namespace {

// Strict dotted quad: four decimal numbers 0..255 without leading zeros. The
// system parsers differ (some take "192.168.1" or octal parts), this does not.
bool is_dotted_ipv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) value = value * 10 + (s[i++] - '0');
    const size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    if (++parts == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

}  // namespace

std::string ServiceRecord::instance_label() const {
  const std::string suffix = "." + service_type;
  if (instance_name.size() > suffix.size() && instance_name.ends_with(suffix))
    return instance_name.substr(0, instance_name.size() - suffix.size());
  return instance_name;
}

std::vector<std::string> ServiceRecord::txt_strings() const {
  std::vector<std::string> out;
  out.reserve(txt.size());
  for (const auto& [k, v] : txt) out.push_back(k + "=" + v);
  return out;
}

ServiceRecord build_service_record(const std::string& ip, int port) {
  // A malformed address or port would otherwise reach the facility and fail there
  // with a less useful text (or, on some facilities, advertise garbage).
  if (!is_dotted_ipv4(ip)) throw std::invalid_argument(fmt::format("invalid IPv4 address '{}'", ip));
  if (port < 1 || port > 65535) throw std::invalid_argument(fmt::format("invalid port {}", port));
  ServiceRecord r;
  r.service_type = std::string(MDNS_SERVICE_TYPE);
  r.instance_name = std::string(MDNS_INSTANCE_NAME);
  r.host_name = std::string(MDNS_HOST_NAME);
  r.address = ip;
  r.port = port;
  r.txt = {{"version", std::string(APP_VERSION)}};
  return r;
}

std::string without_trailing_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

}  // namespace kvx
