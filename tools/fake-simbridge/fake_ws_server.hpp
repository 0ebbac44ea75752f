#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvx::fake {

using PeerId = std::uint64_t;

// A small WebSocket server on 127.0.0.1 that stands in for a local peer program
// (SimBridge, the Fenix EFB). It runs its own thread; the handlers run there.
// Every public member may be called from any thread.
class FakeWsServer {
 public:
  struct Config {
    std::string path;                  // other request paths are answered 404
    std::string required_subprotocol;  // when set, a handshake that does not offer it is answered 400
  };
  struct Handlers {
    std::function<void(PeerId)> on_open;
    std::function<void(PeerId, const std::string& data, bool binary)> on_message;
    std::function<void(PeerId)> on_close;
  };

  FakeWsServer(Config config, Handlers handlers);
  ~FakeWsServer();
  FakeWsServer(const FakeWsServer&) = delete;
  FakeWsServer& operator=(const FakeWsServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and returns the bound port. With
  // listening false the port is held but connections are refused until resume().
  // Throws std::runtime_error when the port cannot be bound.
  std::uint16_t start(std::uint16_t port = 0, bool listening = true);
  // Refuses new connections (open ones stay) / accepts them again on the same port.
  void pause();
  void resume();
  // Queued behind what was already sent to the peer.
  void send(PeerId peer, std::string data, bool binary = false);
  void broadcast(std::string data, bool binary = false);
  // Closes every open connection with a normal closing handshake / drops it.
  void close_all();
  void abort_all();
  void stop();

  std::size_t peer_count() const;
  std::uint16_t port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvx::fake
