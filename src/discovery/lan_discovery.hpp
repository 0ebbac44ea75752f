#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "discovery/local_ip.hpp"
#include "discovery/mdns_advertiser.hpp"
#include "discovery/service_record.hpp"
#include "server/channels.hpp"

namespace kvx {

// LAN discovery: the local address and the mDNS advertisement of this server.
// The record is registered once, at start, and withdrawn at quit; nothing retries.
class LanDiscovery final : public Discovery {
 public:
  LanDiscovery(std::unique_ptr<MdnsAdvertiser> advertiser, LocalIpSources ip_sources);
  ~LanDiscovery() override;
  LanDiscovery(const LanDiscovery&) = delete;
  LanDiscovery& operator=(const LanDiscovery&) = delete;

  std::string get_local_ip() override;
  void start_mdns(const std::string& ip, int port) override;
  void stop_mdns() override;

  // Whether the facility runs (mdns_responder) and what it registered (mdns_info).
  bool has_mdns_responder() const;
  std::optional<ServiceRecord> mdns_info() const;

 private:
  std::unique_ptr<MdnsAdvertiser> advertiser_;
  LocalIpSources ip_sources_;

  // Thread contract: start_mdns runs on the GUI thread, stop_mdns on the GUI or the
  // tray thread; mu_ makes each of them (and the accessors) whole, so a quit racing
  // start-up sees the facility either not yet started or fully recorded.
  mutable std::mutex mu_;
  std::unique_ptr<MdnsResponder> mdns_responder_;
  std::optional<ServiceRecord> mdns_info_;
};

}  // namespace kvx
