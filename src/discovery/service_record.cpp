#include "discovery/service_record.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "app/constants.hpp"

namespace kvx {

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
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address_v4(ip, ec);
  if (ec) throw std::invalid_argument(fmt::format("invalid IPv4 address '{}'", ip));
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
