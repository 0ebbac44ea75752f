#include "discovery/lan_discovery.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "app/log.hpp"

namespace kvx {

LanDiscovery::LanDiscovery(std::unique_ptr<MdnsAdvertiser> advertiser, LocalIpSources ip_sources)
    : advertiser_(std::move(advertiser)), ip_sources_(std::move(ip_sources)) {}

LanDiscovery::~LanDiscovery() {
  // The product ends the process without getting here. Tests and embedders do, and
  // a facility left behind by a failed registration must still be released.
  std::lock_guard lock(mu_);
  if (!mdns_responder_) return;
  try {
    if (mdns_info_) mdns_responder_->unregister_service(*mdns_info_);
  } catch (...) {
  }
  try {
    mdns_responder_->close();
  } catch (...) {
  }
}

std::string LanDiscovery::get_local_ip() {
  return kvx::get_local_ip(ip_sources_);
}

void LanDiscovery::start_mdns(const std::string& ip, int port) {
  std::lock_guard lock(mu_);
  if (mdns_responder_) return;  // registered once per run
  if (!advertiser_) {
    log_error("mDNS not available — auto-discovery disabled");
    return;
  }
  try {
    const ServiceRecord record = build_service_record(ip, port);
    try {
      mdns_responder_ = advertiser_->start();
    } catch (const MdnsUnavailable& e) {
      log_error(fmt::format("mDNS not available — auto-discovery disabled ({})", e.what()));
      return;
    }
    if (!mdns_responder_) throw std::runtime_error("the mDNS facility did not start");
    mdns_responder_->register_service(record);
    mdns_info_ = record;
    log_info("mDNS service registered (Auto-discovery enabled)");
  } catch (const std::exception& e) {
    log_error(fmt::format("Failed to start mDNS: {}", e.what()));
  } catch (...) {
    log_error("Failed to start mDNS: unknown error");
  }
}

void LanDiscovery::stop_mdns() {
  std::lock_guard lock(mu_);
  if (!mdns_responder_) return;
  try {
    // A failed registration leaves the facility without a record: stopping then
    // fails at its first step, silently, like any other failure at quit.
    if (!mdns_info_) throw std::runtime_error("no service registered");
    mdns_responder_->unregister_service(*mdns_info_);
    mdns_info_.reset();
    mdns_responder_->close();
    mdns_responder_.reset();
    log_info("mDNS service unregistered");
  } catch (...) {
  }
}

bool LanDiscovery::has_mdns_responder() const {
  std::lock_guard lock(mu_);
  return mdns_responder_ != nullptr;
}

std::optional<ServiceRecord> LanDiscovery::mdns_info() const {
  std::lock_guard lock(mu_);
  return mdns_info_;
}

}  // namespace kvx
