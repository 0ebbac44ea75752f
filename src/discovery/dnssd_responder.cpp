#include "discovery/dnssd_responder.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

namespace kvx {

namespace {

// One completion of one asynchronous call. Shared with the callback, which may run
// after the waiter has given up and gone.
//
// Thread contract: the system thread sets `status` once; the calling thread waits
// for it. mu is held only to read or write it.
struct Outcome {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<DnsSdApi::Status> status;
};

class DnsSdResponder final : public MdnsResponder {
 public:
  DnsSdResponder(DnsSdApi api, std::chrono::milliseconds wait) : api_(std::move(api)), wait_(wait) {}

  ~DnsSdResponder() override {
    try {
      close();
    } catch (...) {
    }
  }

  void register_service(const ServiceRecord& record) override {
    if (closed_) throw std::runtime_error("the mDNS facility is closed");
    if (built_) throw std::runtime_error("a service is already registered");
    built_ = true;
    run("registration", [&](DnsSdApi::Completion done) { return api_.register_service(record, std::move(done)); });
    registered_ = true;
  }

  void unregister_service(const ServiceRecord&) override {
    if (!registered_) throw std::runtime_error("no service registered");
    registered_ = false;
    run("deregistration", [&](DnsSdApi::Completion done) { return api_.deregister_service(std::move(done)); });
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    // The instance may be released only once no completion can still use it; a
    // registration left pending is abandoned with it (the process is ending).
    if (built_ && api_.release) api_.release();
  }

 private:
  template <typename Call>
  void run(const char* what, Call&& call) {
    auto outcome = std::make_shared<Outcome>();
    auto done = [outcome](DnsSdApi::Status s) {
      {
        std::lock_guard lock(outcome->mu);
        if (!outcome->status) outcome->status = s;
      }
      outcome->cv.notify_all();
    };
    const DnsSdApi::Status immediate = call(done);
    if (immediate != api_.pending_status) throw std::runtime_error(text(immediate));
    std::unique_lock lock(outcome->mu);
    if (!outcome->cv.wait_for(lock, wait_, [&] { return outcome->status.has_value(); }))
      throw std::runtime_error(fmt::format("no answer to the {} from the DNS-SD service", what));
    if (*outcome->status != api_.success_status) throw std::runtime_error(text(*outcome->status));
  }

  std::string text(DnsSdApi::Status s) const {
    if (api_.error_text) return api_.error_text(s);
    return fmt::format("error {}", s);
  }

  DnsSdApi api_;
  std::chrono::milliseconds wait_;
  bool built_ = false;
  bool registered_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<MdnsResponder> make_dnssd_responder(DnsSdApi api, std::chrono::milliseconds wait) {
  return std::make_unique<DnsSdResponder>(std::move(api), wait);
}

}  // namespace kvx
