#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "discovery/service_record.hpp"

namespace kvx {

// Thrown by MdnsAdvertiser::start when the installation has no usable mDNS
// facility at all (no daemon, no system bus, no DNS-SD API in the system library).
class MdnsUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A running mDNS facility. Each call throws std::exception with the facility's own
// text on failure. Called from one thread at a time (the owner serialises).
class MdnsResponder {
 public:
  virtual ~MdnsResponder() = default;
  // Publishes the record; returns once the facility has accepted it.
  virtual void register_service(const ServiceRecord& record) = 0;
  // Withdraws the record (the facility sends its goodbye).
  virtual void unregister_service(const ServiceRecord& record) = 0;
  // Stops the facility; the object is then only destroyed.
  virtual void close() = 0;
};

// The advertiser port: starts the platform's mDNS facility restricted to IPv4.
class MdnsAdvertiser {
 public:
  virtual ~MdnsAdvertiser() = default;
  // Throws MdnsUnavailable when there is no facility, std::exception on any other failure.
  virtual std::unique_ptr<MdnsResponder> start() = 0;
};

// Avahi on Linux, DNS-SD from dnsapi.dll on Windows.
std::unique_ptr<MdnsAdvertiser> make_platform_advertiser();

}  // namespace kvx
