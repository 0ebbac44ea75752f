// The advertiser over the system's Avahi daemon (D-Bus client, threaded poll).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <fmt/format.h>

#include "discovery/mdns_advertiser.hpp"

namespace kvx {

namespace {

// How long register_service waits for the daemon to finish probing the names. On
// time-out the record stays with the daemon, which goes on probing and announcing.
constexpr auto ESTABLISH_WAIT = std::chrono::seconds(5);

std::string avahi_error_text(int error) {
  return avahi_strerror(error);
}

class AvahiResponder final : public MdnsResponder {
 public:
  AvahiResponder() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) throw std::runtime_error("could not create the Avahi event loop");
    int error = 0;
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiResponder::on_client, this, &error);
    if (!client_) {
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
      // No daemon, or no system bus to reach it through: the facility is missing.
      if (error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DBUS_ERROR || error == AVAHI_ERR_DISCONNECTED)
        throw MdnsUnavailable(avahi_error_text(error));
      throw std::runtime_error(avahi_error_text(error));
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
      avahi_client_free(client_);
      avahi_threaded_poll_free(poll_);
      client_ = nullptr;
      poll_ = nullptr;
      throw std::runtime_error("could not start the Avahi event loop thread");
    }
  }

  ~AvahiResponder() override {
    try {
      close();
    } catch (...) {
    }
  }

  void register_service(const ServiceRecord& record) override {
    AvahiAddress address;
    if (!avahi_address_parse(record.address.c_str(), AVAHI_PROTO_INET, &address))
      throw std::runtime_error(fmt::format("invalid IPv4 address '{}'", record.address));
    const std::string host = without_trailing_dot(record.host_name);
    const std::string type = without_trailing_dot(record.service_type);
    const std::string domain_suffix = ".local";
    if (!type.ends_with(domain_suffix)) throw std::runtime_error("service type outside .local");
    const std::string bare_type = type.substr(0, type.size() - domain_suffix.size());

    AvahiStringList* list = nullptr;
    for (const auto& s : record.txt_strings()) list = avahi_string_list_add(list, s.c_str());
    // avahi_string_list_add prepends; the wire order must be ours.
    const std::unique_ptr<AvahiStringList, void (*)(AvahiStringList*)> txt(avahi_string_list_reverse(list),
                                                                           &avahi_string_list_free);

    {
      Lock poll_lock(poll_);
      if (!client_) throw std::runtime_error("the mDNS facility is closed");
      if (group_) throw std::runtime_error("a service is already registered");
      group_ = avahi_entry_group_new(client_, &AvahiResponder::on_group, this);
      int rc = group_ ? 0 : avahi_client_errno(client_);
      // IPv4 only: every entry is published for the INET protocol alone.
      if (rc == 0)
        rc = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                  record.instance_label().c_str(), bare_type.c_str(), nullptr,
                                                  host.c_str(), static_cast<uint16_t>(record.port), txt.get());
      // Our own host name; no reverse entry, since the daemon already publishes
      // one for this address under the machine's name.
      if (rc == 0)
        rc = avahi_entry_group_add_address(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE,
                                           host.c_str(), &address);
      if (rc == 0) rc = avahi_entry_group_commit(group_);
      if (rc < 0) {
        if (group_) avahi_entry_group_free(group_);
        group_ = nullptr;
        throw std::runtime_error(avahi_error_text(rc));
      }
    }

    std::unique_lock lock(mu_);
    cv_.wait_for(lock, ESTABLISH_WAIT, [this] {
      return group_state_ != AVAHI_ENTRY_GROUP_UNCOMMITED && group_state_ != AVAHI_ENTRY_GROUP_REGISTERING;
    });
    if (group_state_ == AVAHI_ENTRY_GROUP_COLLISION || group_state_ == AVAHI_ENTRY_GROUP_FAILURE) {
      const int error = group_error_;
      lock.unlock();
      Lock poll_lock(poll_);
      if (group_) avahi_entry_group_free(group_);
      group_ = nullptr;
      throw std::runtime_error(avahi_error_text(error));
    }
  }

  void unregister_service(const ServiceRecord&) override {
    Lock poll_lock(poll_);
    if (!group_) throw std::runtime_error("no service registered");
    // Freeing the group removes its entries at the daemon, which sends the goodbyes.
    const int rc = avahi_entry_group_free(group_);
    group_ = nullptr;
    if (rc < 0) throw std::runtime_error(avahi_error_text(rc));
  }

  void close() override {
    if (!poll_) return;
    // Stop the poll thread first: afterwards no callback can run while the client
    // (and with it any group still open) is freed.
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    group_ = nullptr;
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
  }

 private:
  // The threaded poll's own lock: held around every client call made from outside
  // the poll thread (Avahi's rule); callbacks run on the poll thread with it held.
  class Lock {
   public:
    explicit Lock(AvahiThreadedPoll* p) : p_(p) {
      if (p_) avahi_threaded_poll_lock(p_);
    }
    ~Lock() {
      if (p_) avahi_threaded_poll_unlock(p_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AvahiThreadedPoll* p_;
  };

  static void on_client(AvahiClient*, AvahiClientState, void*) {
    // A daemon that goes away later takes the record with it; there is no retry.
  }

  static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self_ptr) {
    auto* self = static_cast<AvahiResponder*>(self_ptr);
    int error = 0;
    if (state == AVAHI_ENTRY_GROUP_COLLISION) error = AVAHI_ERR_COLLISION;
    if (state == AVAHI_ENTRY_GROUP_FAILURE) error = avahi_client_errno(avahi_entry_group_get_client(g));
    {
      std::lock_guard lock(self->mu_);
      self->group_state_ = state;
      self->group_error_ = error;
    }
    self->cv_.notify_all();
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;

  // Thread contract: the group callback (poll thread) writes the state, the caller
  // of register_service waits for it; mu_ guards both fields, never nested inside
  // the poll lock by the waiting side.
  std::mutex mu_;
  std::condition_variable cv_;
  AvahiEntryGroupState group_state_ = AVAHI_ENTRY_GROUP_UNCOMMITED;
  int group_error_ = 0;
};

class AvahiAdvertiser final : public MdnsAdvertiser {
 public:
  std::unique_ptr<MdnsResponder> start() override { return std::make_unique<AvahiResponder>(); }
};

}  // namespace

std::unique_ptr<MdnsAdvertiser> make_platform_advertiser() {
  return std::make_unique<AvahiAdvertiser>();
}

}  // namespace kvx
