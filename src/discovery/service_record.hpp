#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

inline constexpr std::string_view MDNS_SERVICE_TYPE = "_korvanthelix._tcp.local.";
inline constexpr std::string_view MDNS_INSTANCE_NAME = "Korvanthelix Server._korvanthelix._tcp.local.";
inline constexpr std::string_view MDNS_HOST_NAME = "korvanthelix.local.";

// The DNS-SD record the server advertises: PTR type -> instance, SRV instance ->
// host:port, TXT with the properties, A host -> one IPv4 address.
struct ServiceRecord {
  std::string service_type;   // "_korvanthelix._tcp.local."
  std::string instance_name;  // "<label>.<service_type>"
  std::string host_name;      // "korvanthelix.local."
  std::string address;        // dotted IPv4
  int port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // key, value

  // "Korvanthelix Server": the instance name without its service type.
  std::string instance_label() const;
  // "key=value" strings, in order.
  std::vector<std::string> txt_strings() const;

  bool operator==(const ServiceRecord&) const = default;
};

// The advertised record for this server: one address, the port, version=APP_VERSION.
ServiceRecord build_service_record(const std::string& ip, int port);

// "a.b.c." -> "a.b.c" (the form most mDNS interfaces take names in).
std::string without_trailing_dot(std::string_view name);

}  // namespace kvx
