#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/mdns_advertiser.hpp"

namespace kvx::test {

// Records what the discovery asks of the facility; each step can be made to fail.
struct FakeMdnsLog {
  std::vector<std::string> calls;  // "start", "register", "unregister", "close"
  std::optional<ServiceRecord> registered;
  std::optional<ServiceRecord> unregistered;
};

struct FakeMdnsFailures {
  bool unavailable = false;
  std::string fail_start, fail_register, fail_unregister, fail_close;  // empty: succeed

  static FakeMdnsFailures missing() {
    FakeMdnsFailures f;
    f.unavailable = true;
    return f;
  }
  // Chooses the failing step by member pointer, so at(&FakeMdnsFailures::fail_register, "x") fails
  // only registration and leaves the other steps succeeding.
  static FakeMdnsFailures at(std::string FakeMdnsFailures::*step, std::string text) {
    FakeMdnsFailures f;
    f.*step = std::move(text);
    return f;
  }
};

class FakeResponder final : public MdnsResponder {
 public:
  FakeResponder(FakeMdnsLog& log, const FakeMdnsFailures& f) : log_(log), f_(f) {}
  void register_service(const ServiceRecord& r) override {
    log_.calls.push_back("register");
    if (!f_.fail_register.empty()) throw std::runtime_error(f_.fail_register);
    // Set only after the failure check, so a refused registration leaves registered empty.
    log_.registered = r;
  }
  void unregister_service(const ServiceRecord& r) override {
    log_.calls.push_back("unregister");
    if (!f_.fail_unregister.empty()) throw std::runtime_error(f_.fail_unregister);
    log_.unregistered = r;
  }
  void close() override {
    log_.calls.push_back("close");
    if (!f_.fail_close.empty()) throw std::runtime_error(f_.fail_close);
  }

 private:
  FakeMdnsLog& log_;
  FakeMdnsFailures f_;
};

class FakeAdvertiser final : public MdnsAdvertiser {
 public:
  FakeAdvertiser(FakeMdnsLog& log, FakeMdnsFailures f) : log_(log), f_(std::move(f)) {}
  std::unique_ptr<MdnsResponder> start() override {
    log_.calls.push_back("start");
    // Checked before fail_start, so missing() wins over any start failure text.
    if (f_.unavailable) throw MdnsUnavailable("Daemon not running");
    if (!f_.fail_start.empty()) throw std::runtime_error(f_.fail_start);
    return std::make_unique<FakeResponder>(log_, f_);
  }

 private:
  FakeMdnsLog& log_;
  FakeMdnsFailures f_;
};

}  // namespace kvx::test
