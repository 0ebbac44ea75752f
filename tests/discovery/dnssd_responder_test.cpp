/*
 * Tests the DNS-SD responder from make_dnssd_responder against a scripted fake of the system API.
 * FakeDnsSd hands out a DnsSdApi whose register and deregister calls log their name and answer as
 * set per call: completion at once, completion with an error status, an immediate error status, no
 * completion, or completion 20 ms later from another thread. The tests expect the responder to
 * wait for each completion up to its timeout, turn failure statuses into runtime_error messages
 * through error_text, and call release once however often it is closed. The last test drives the
 * same fake through LanDiscovery to check its log lines.
 */
#include "discovery/dnssd_responder.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "discovery/lan_discovery.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

using namespace std::chrono_literals;
// What the fake returns whenever the outcome is reported through the completion rather than the
// return value.
constexpr DnsSdApi::Status PENDING = 9506;

// How the fake system API answers one call.
enum class Answer { complete_ok, complete_error, immediate_error, never, complete_later_on_other_thread };

// The api() lambdas capture this, so the fake must outlive any responder built from it; the
// destructor joins late-completion threads so none calls done after the fake is gone.
struct FakeDnsSd {
  Answer on_register = Answer::complete_ok;
  Answer on_deregister = Answer::complete_ok;
  std::vector<std::string> calls;
  std::optional<ServiceRecord> record;
  std::vector<std::thread> threads;

  ~FakeDnsSd() {
    for (auto& t : threads) t.join();
  }

  // immediate_error returns a status without calling done; never returns PENDING and never calls
  // done, which leaves the responder to its timeout.
  DnsSdApi::Status answer(Answer a, DnsSdApi::Completion done) {
    switch (a) {
      case Answer::complete_ok:
        done(0);
        return PENDING;
      case Answer::complete_error:
        done(1460);
        return PENDING;
      case Answer::immediate_error:
        return 87;
      case Answer::never:
        return PENDING;
      case Answer::complete_later_on_other_thread:
        // done is copied into the thread, which completes 20 ms later, well within the 5 s wait
        // the first test gives.
        threads.emplace_back([done] {
          std::this_thread::sleep_for(20ms);
          done(0);
        });
        return PENDING;
    }
    // Reached only for a value outside the enum.
    return PENDING;
  }

  DnsSdApi api() {
    DnsSdApi a;
    a.register_service = [this](const ServiceRecord& r, DnsSdApi::Completion done) {
      calls.push_back("register");
      // Stored so a test can compare the record the system API was given with the one built.
      record = r;
      return answer(on_register, std::move(done));
    };
    a.deregister_service = [this](DnsSdApi::Completion done) {
      calls.push_back("deregister");
      return answer(on_deregister, std::move(done));
    };
    a.release = [this] { calls.push_back("release"); };
    // The "status N" form lets tests see which status became an error message, for example "status
    // 1460".
    a.error_text = [](DnsSdApi::Status s) { return "status " + std::to_string(s); };
    return a;
  }
};

class FakeDnsSdAdvertiser final : public MdnsAdvertiser {
 public:
  explicit FakeDnsSdAdvertiser(FakeDnsSd& api) : api_(api) {}
  // Each start builds a new responder over the same fake, with a 200 ms wait for completions.
  std::unique_ptr<MdnsResponder> start() override { return make_dnssd_responder(api_.api(), 200ms); }

 private:
  FakeDnsSd& api_;
};

TEST(DnsSdResponder, WaitsForEachCompletion) {
  for (Answer a : {Answer::complete_ok, Answer::complete_later_on_other_thread}) {
    FakeDnsSd fake;
    fake.on_register = fake.on_deregister = a;
    auto r = make_dnssd_responder(fake.api(), 5s);
    const auto record = build_service_record("10.0.0.2", 8765);
    r->register_service(record);
    EXPECT_EQ(fake.record, record);
    r->unregister_service(record);
    // Closed twice, yet the expected calls hold one release.
    r->close();
    r->close();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"register", "deregister", "release"}));
  }
}

TEST(DnsSdResponder, FailuresOfTheSystemApiBecomeErrors) {
  struct Case {
    Answer answer;
    const char* text;
  };
  const Case cases[] = {
      {Answer::immediate_error, "status 87"},
      {Answer::complete_error, "status 1460"},
      {Answer::never, "no answer to the registration from the DNS-SD service"},
  };
  for (const auto& c : cases) {
    FakeDnsSd fake;
    fake.on_register = c.answer;
    // A 20 ms wait keeps the never-answering case short.
    auto r = make_dnssd_responder(fake.api(), 20ms);
    const auto record = build_service_record("10.0.0.2", 8765);
    try {
      r->register_service(record);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // After a failed registration nothing is registered, so withdrawal throws too.
    EXPECT_THROW(r->unregister_service(record), std::runtime_error);  // nothing registered
  }
}

TEST(DnsSdResponder, ThroughTheDiscoveryLogsTheProductLines) {
  test::LogCapture log;
  {
    FakeDnsSd fake;
    LanDiscovery d(std::make_unique<FakeDnsSdAdvertiser>(fake), {});
    d.start_mdns("10.0.0.2", 8765);
    d.stop_mdns();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"register", "deregister", "release"}));
  }
  {
    FakeDnsSd fake;
    fake.on_register = Answer::complete_error;
    LanDiscovery d(std::make_unique<FakeDnsSdAdvertiser>(fake), {});
    d.start_mdns("10.0.0.2", 8765);
    d.stop_mdns();
  }
  // A successful run logs the two INFO lines; the failed registration adds a single ERROR line and
  // its stop logs nothing.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"INFO - mDNS service registered (Auto-discovery enabled)",
                                                      "INFO - mDNS service unregistered",
                                                      "ERROR - Failed to start mDNS: status 1460"}));
}

}  // namespace
}  // namespace kvx
