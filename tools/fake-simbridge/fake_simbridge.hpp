#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fake-simbridge/fake_ws_server.hpp"

namespace kvx::fake {

inline constexpr std::uint16_t FAKE_SIMBRIDGE_DEFAULT_PORT = 8380;

// A stand-in for SimBridge's MCDU socket (/interfaces/v1/mcdu on 127.0.0.1):
// sends FlyByWire-form "update:" messages of a small demo MCDU and records the
// keys of every "event:left:{key}" it receives. Keys change the demo screen:
// MENU shows the MCDU MENU page, letters and digits go to the scratchpad, CLR
// deletes. Every member may be called from any thread.
class FakeSimBridge {
 public:
  FakeSimBridge();
  ~FakeSimBridge();

  std::uint16_t start(std::uint16_t port = 0, bool listening = true) { return server_.start(port, listening); }
  void pause() { server_.pause(); }
  void resume() { server_.resume(); }
  void close_all() { server_.close_all(); }
  void abort_all() { server_.abort_all(); }
  void stop() { server_.stop(); }
  std::size_t peer_count() const { return server_.peer_count(); }

  // Sends a message of our own to every connected peer.
  void broadcast(std::string data, bool binary = false) { server_.broadcast(std::move(data), binary); }

  // The {key} of each "event:left:{key}", in arrival order, and every message.
  std::vector<std::string> keys() const;
  std::vector<std::string> messages() const;
  // The update message of the current demo screen.
  std::string current_update() const;

 private:
  void on_message(PeerId peer, const std::string& data);
  std::string render() const;  // under mu_

  mutable std::mutex mu_;  // guards everything below; taken on the server thread and by callers
  std::vector<std::string> keys_;
  std::vector<std::string> messages_;
  std::string page_ = "INIT";
  std::string scratchpad_;
  FakeWsServer server_;  // last: stopped before the state its handlers use
};

}  // namespace kvx::fake
