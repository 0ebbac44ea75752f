#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "discovery/mdns_advertiser.hpp"

namespace kvx {

// The system DNS-SD API as the responder uses it: asynchronous register and
// deregister calls that return at once with a status and report completion later,
// on a system thread. The Windows adapter fills this from dnsapi.dll; tests fake it.
struct DnsSdApi {
  using Status = unsigned long;
  using Completion = std::function<void(Status)>;

  Status pending_status = 9506;  // the "request pending" status of the API
  Status success_status = 0;
  // Starts the registration of the record; `done` may be called once, on any thread,
  // also after the caller stopped waiting.
  std::function<Status(const ServiceRecord& record, Completion done)> register_service;
  std::function<Status(Completion done)> deregister_service;
  // Releases what register_service built (the service instance); called once.
  std::function<void()> release;
  std::function<std::string(Status)> error_text;
};

// A responder over DnsSdApi: each call waits (up to `wait`) for its completion and
// turns a failing status or a missing completion into an exception.
std::unique_ptr<MdnsResponder> make_dnssd_responder(DnsSdApi api,
                                                    std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace kvx
