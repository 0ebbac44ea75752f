#pragma once

#include <memory>
#include <string>

#include "bridges/bridge_channel.hpp"
#include "support/test_server.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {

// The product's schedules scaled down; nothing asserts on them.
inline BridgeTimings fast_timings() {
  using std::chrono::milliseconds;
  BridgeTimings t;
  t.simbridge_retry = milliseconds(40);
  t.fenix_retry = milliseconds(40);
  t.fenix_reconnect = milliseconds(20);
  t.menu_delay = milliseconds(20);
  t.a320_key_spacing = milliseconds(2);
  t.fenix_key_spacing = milliseconds(2);
  return t;
}

// A tablet server with the real bridge channel pointed at substitute peers.
struct BridgeRig {
  explicit BridgeRig(BridgeEndpoints endpoints, BridgeTimings timings = fast_timings()) {
    channel = std::make_unique<A320BridgeChannel>(srv.ctx(), endpoints, timings, srv.io().get_executor());
    srv.set_channels({nullptr, nullptr, channel.get()});
    port = srv.start();
  }

  // A tablet that has identified as aircraft.
  std::unique_ptr<WsTestClient> tablet(const std::string& aircraft) {
    auto t = std::make_unique<WsTestClient>();
    if (!t->connect("127.0.0.1", port)) return nullptr;
    t->send_text(R"({"type": "identify", "aircraft": ")" + aircraft + R"(", "version": "0.4.1"})");
    return t;
  }

  // Sends keys and waits until the handler has queued them all.
  void press(WsTestClient& t, const std::vector<std::string>& keys, const std::string& aircraft) {
    for (const auto& k : keys) t.send_text(R"({"type": "key_press", "key": ")" + k + R"("})");
    const std::string last = "Key press: " + keys.back() + " (aircraft=" + aircraft + ")";
    const int target = ++presses[last];
    eventually([&] { return count(last) >= target; });
  }

  int count(const std::string& fragment) {
    int n = 0;
    for (const auto& m : srv.log().messages()) n += m.find(fragment) != std::string::npos;
    return n;
  }

  std::string window_text() {
    srv.sync_gui();
    return srv.shell().text(WindowText::android_text);
  }

  TestServer srv;
  std::unique_ptr<A320BridgeChannel> channel;
  std::uint16_t port = 0;
  std::map<std::string, int> presses;
};

}  // namespace kvx::test
