#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/tablet_connection.hpp"

namespace kvx {

using OptKey = std::optional<std::string>;

// The simulator link (SimConnect and the PMDG channels).
class SimChannel {
 public:
  virtual ~SimChannel() = default;
  // Starts the SimConnect thread (called on the server loop once loop_ref is set).
  virtual void start() = 0;
  // The SimConnect step of quit: close an open connection (errors ignored).
  virtual void quit() = 0;
  // Logs a mismatch between a tablet's claimed type and the loaded aircraft.
  virtual void check_identify_matches_msfs(const std::string& aircraft_type) = 0;
  // Queues (or for CLR/DEL sends at once) one PMDG key. May block; never called
  // on the server loop.
  virtual void send_key_to_pmdg(const OptKey& key, const std::string& side) = 0;
};

// The iFly link.
class IflyChannel {
 public:
  virtual ~IflyChannel() = default;
  virtual void ensure_ifly_loop_started() = 0;
  // Blocks until the plug-in has taken the key; never called on the server loop.
  virtual void send_key_to_ifly(const OptKey& key) = 0;
};

// A tablet's bridge to SimBridge or the Fenix EFB, living on the server loop.
class TabletBridge {
 public:
  virtual ~TabletBridge() = default;
  // Appends one key to the bridge's queue (server loop).
  virtual void push_key(const OptKey& key) = 0;
  // Clean-up: cancel the tasks, close the socket and wait for the close (errors
  // ignored), clear the connected flag.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

// The A320 bridges.
class BridgeChannel {
 public:
  virtual ~BridgeChannel() = default;
  // Diagnoses the SimBridge set-up in the log (blocking probe of at most 50 ms).
  virtual void check_simbridge() = 0;
  // Starts the SimBridge relay / Fenix link for one tablet (server loop).
  virtual std::shared_ptr<TabletBridge> start_simbridge(ClientPtr tablet) = 0;
  virtual std::shared_ptr<TabletBridge> start_fenix(ClientPtr tablet) = 0;
  // The tablet identified again as a family without a bridge: close its bridge.
  virtual void release(const ClientPtr& tablet) { (void)tablet; }
};

// Placeholders that only log, for channels a build does not provide.
class LoggingSimChannel final : public SimChannel {
 public:
  void start() override;
  void quit() override {}
  void check_identify_matches_msfs(const std::string&) override {}
  void send_key_to_pmdg(const OptKey& key, const std::string& side) override;
};

class LoggingIflyChannel final : public IflyChannel {
 public:
  void ensure_ifly_loop_started() override;
  void send_key_to_ifly(const OptKey& key) override;
};

class LoggingBridgeChannel final : public BridgeChannel {
 public:
  void check_simbridge() override {}
  std::shared_ptr<TabletBridge> start_simbridge(ClientPtr tablet) override;
  std::shared_ptr<TabletBridge> start_fenix(ClientPtr tablet) override;
};

}  // namespace kvx

#include <vector>

#include "app/shell_port.hpp"

namespace kvx {

// The Server Console tick (GUI thread, every 500 ms): computes the rows, logs
// their changes and pushes the tablets' status overlays; the shell renders the rows.
class ConsoleTick {
 public:
  virtual ~ConsoleTick() = default;
  virtual std::vector<ConsoleRow> tick() = 0;
};

// LAN discovery: the local address and the mDNS advertisement.
class Discovery {
 public:
  virtual ~Discovery() = default;
  virtual std::string get_local_ip() = 0;
  virtual void start_mdns(const std::string& ip, int port) = 0;
  virtual void stop_mdns() = 0;
};

}  // namespace kvx
