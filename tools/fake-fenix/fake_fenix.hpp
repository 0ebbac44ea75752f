#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake-simbridge/fake_ws_server.hpp"

namespace kvx::fake {

inline constexpr std::uint16_t FAKE_FENIX_DEFAULT_PORT = 8083;

// A stand-in for the Fenix EFB's GraphQL socket (/graphql on 127.0.0.1). It
// accepts only the "graphql-ws" sub-protocol, answers connection_init with
// connection_ack and "ka", and after a subscription ("start" with a subscription
// query) sends the display XML and the MCDU lights as data messages. Key
// mutations are recorded and answered. With the demo on, keys change the screen
// (MENU, letters, digits, CLEAR) and every change is pushed to subscribers.
// Every member may be called from any thread.
class FakeFenixEfb {
 public:
  struct Mutation {
    std::string id;
    std::string key_name;
    bool operator==(const Mutation&) const = default;
  };

  // demo: react to keys by redrawing; initial display and lights set as for a
  // powered MCDU. Tests turn it off and script everything themselves.
  explicit FakeFenixEfb(bool demo = true);
  ~FakeFenixEfb();

  std::uint16_t start(std::uint16_t port = 0, bool listening = true) { return server_.start(port, listening); }
  void pause() { server_.pause(); }
  void resume() { server_.resume(); }
  void close_all() { server_.close_all(); }
  void abort_all() { server_.abort_all(); }
  void stop() { server_.stop(); }
  std::size_t peer_count() const { return server_.peer_count(); }

  // Scripted data: remembered for later subscribers and sent to the current ones.
  void push_display(const std::string& xml);
  void push_light(const std::string& dataref, bool on);
  // Any dataref change as a data message (value is JSON text); not remembered.
  void push_dataref(const std::string& name, const std::string& value_json);
  // A message of our own, unchanged, to every connected peer.
  void send_raw(const std::string& text);

  std::vector<std::string> received() const;  // every message, in order
  std::vector<Mutation> mutations() const;
  std::size_t subscriptions() const;

  // The demo's screen as display XML.
  static std::string demo_screen(const std::string& page, const std::string& scratchpad);

 private:
  void on_message(PeerId peer, const std::string& data);
  std::string data_message(const std::string& name, const std::string& value_json) const;
  void to_subscribers(const std::string& text);  // under mu_

  bool demo_;
  mutable std::mutex mu_;  // guards everything below; taken on the server thread and by callers
  std::vector<std::string> received_;
  std::vector<Mutation> mutations_;
  std::set<PeerId> subscribers_;
  std::size_t subscriptions_ = 0;
  std::optional<std::string> display_;
  std::map<std::string, bool> lights_;
  std::string page_ = "INIT";
  std::string scratchpad_;
  FakeWsServer server_;  // last: stopped before the state its handlers use
};

}  // namespace kvx::fake
