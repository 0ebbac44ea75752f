/*
 * Tests LanDiscovery over the fake advertiser and the fixed record from build_service_record. The
 * fake's calls and the captured log lines show the order start, register, unregister, close, and
 * which failure produces which single line. A responder that started but whose registration was
 * refused is kept until the object is destroyed; a failed withdrawal ends stop_mdns there without
 * logging.
 */
#include "discovery/lan_discovery.hpp"

#include <gtest/gtest.h>

#include "discovery/fake_advertiser.hpp"
#include "support/test_support.hpp"

namespace kvx {
namespace {

using test::FakeAdvertiser;
using test::FakeMdnsFailures;
using test::FakeMdnsLog;
using Calls = std::vector<std::string>;

std::unique_ptr<LanDiscovery> make(FakeMdnsLog& log, FakeMdnsFailures f = {}) {
  // Local address sources stay empty because start_mdns is handed the address directly.
  return std::make_unique<LanDiscovery>(std::make_unique<FakeAdvertiser>(log, std::move(f)), LocalIpSources{});
}

TEST(ServiceRecord, IsTheAdvertisedRecord) {
  const ServiceRecord r = build_service_record("192.168.1.20", 8765);
  EXPECT_EQ(r.service_type, "_korvanthelix._tcp.local.");
  EXPECT_EQ(r.instance_name, "Korvanthelix Server._korvanthelix._tcp.local.");
  EXPECT_EQ(r.instance_label(), "Korvanthelix Server");
  EXPECT_EQ(r.host_name, "korvanthelix.local.");
  EXPECT_EQ(r.address, "192.168.1.20");
  EXPECT_EQ(r.port, 8765);
  EXPECT_EQ(r.txt_strings(), std::vector<std::string>{"version=0.4.1"});
  for (auto [ip, port] : {std::pair{"fe80::1", 8765},
                          {"192.168.1", 8765},
                          {"", 8765},
                          {"10.0.0.256", 8765},
                          {"10.0.0.01", 8765},
                          {"1.2.3.4.5", 8765},
                          {"1.2.3.4 ", 8765},
                          {"10.0.0.1", 0},
                          {"10.0.0.1", 65536}}) {
    EXPECT_THROW(build_service_record(ip, port), std::invalid_argument) << ip << ":" << port;
  }
  for (const char* ip : {"0.0.0.0", "255.255.255.255", "10.0.0.100"})
    EXPECT_EQ(build_service_record(ip, 65535).address, ip);
}

TEST(LanDiscovery, RegistersOnceAndWithdrawsBeforeClosing) {
  test::LogCapture log;
  FakeMdnsLog fake;
  auto d = make(fake);
  d->start_mdns("10.77.0.1", 8765);
  EXPECT_TRUE(d->has_mdns_responder());
  ASSERT_TRUE(d->mdns_info());
  EXPECT_EQ(*d->mdns_info(), build_service_record("10.77.0.1", 8765));
  EXPECT_EQ(fake.registered, d->mdns_info());
  // Ignored because a registration already exists: neither start nor register appears a second
  // time.
  d->start_mdns("10.77.0.9", 1);  // already registered: no second facility
  d->stop_mdns();
  d->stop_mdns();  // nothing left: no second withdrawal, no second line
  EXPECT_EQ(fake.calls, (Calls{"start", "register", "unregister", "close"}));
  EXPECT_EQ(fake.unregistered, fake.registered);
  EXPECT_FALSE(d->has_mdns_responder());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"INFO - mDNS service registered (Auto-discovery enabled)",
                                                      "INFO - mDNS service unregistered"}));
}

TEST(LanDiscovery, StartFailuresLogOneErrorAndLeaveNothingRegistered) {
  struct Case {
    const char* name;
    FakeMdnsFailures f;
    const char* line;
    Calls calls;
  };
  const Case cases[] = {
      {"facility missing",
       FakeMdnsFailures::missing(),
       "ERROR - mDNS not available — auto-discovery disabled (Daemon not running)",
       {"start"}},
      {"facility fails to start",
       FakeMdnsFailures::at(&FakeMdnsFailures::fail_start, "Access denied"),
       "ERROR - Failed to start mDNS: Access denied",
       {"start"}},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    FakeMdnsLog fake;
    auto d = make(fake, c.f);
    d->start_mdns("10.77.0.1", 8765);
    EXPECT_FALSE(d->has_mdns_responder()) << c.name;
    EXPECT_FALSE(d->mdns_info()) << c.name;
    // No responder exists, so neither stop_mdns nor destruction adds a close to the calls.
    d->stop_mdns();
    d.reset();
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(fake.calls, c.calls) << c.name;
  }
}

TEST(LanDiscovery, BadAddressIsAFailedStartWithoutTouchingTheFacility) {
  test::LogCapture log;
  FakeMdnsLog fake;
  auto d = make(fake);
  d->start_mdns("not-an-ip", 8765);
  // The address is checked before the advertiser is started, so the fake sees no call.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ERROR - Failed to start mDNS: invalid IPv4 address 'not-an-ip'"});
}

TEST(LanDiscovery, RefusedRegistrationKeepsTheFacilityAndQuitDropsTheFailure) {
  test::LogCapture log;
  FakeMdnsLog fake;
  auto d = make(fake, FakeMdnsFailures::at(&FakeMdnsFailures::fail_register, "Local name collision"));
  d->start_mdns("10.77.0.1", 8765);
  EXPECT_TRUE(d->has_mdns_responder());
  EXPECT_FALSE(d->mdns_info());
  d->stop_mdns();  // fails at its first step: nothing withdrawn, no line
  EXPECT_TRUE(d->has_mdns_responder());
  EXPECT_EQ(fake.calls, (Calls{"start", "register"}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ERROR - Failed to start mDNS: Local name collision"});
  d.reset();  // the facility is still released when the object goes
  // Closing on destruction logs no line, as the single expected message above shows.
  EXPECT_EQ(fake.calls.back(), "close");
}

TEST(LanDiscovery, FailedWithdrawalIsSilentAndSkipsTheRest) {
  test::LogCapture log;
  FakeMdnsLog fake;
  auto d = make(fake, FakeMdnsFailures::at(&FakeMdnsFailures::fail_unregister, "Disconnected"));
  d->start_mdns("10.77.0.1", 8765);
  // The refused withdrawal skips close and keeps the responder, and no line is logged for it.
  d->stop_mdns();
  EXPECT_EQ(fake.calls, (Calls{"start", "register", "unregister"}));
  EXPECT_TRUE(d->has_mdns_responder());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"INFO - mDNS service registered (Auto-discovery enabled)"});
}

}  // namespace
}  // namespace kvx
