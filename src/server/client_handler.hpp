#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_context.hpp"
#include "server/broadcasts.hpp"
#include "server/channels.hpp"
#include "server/key_worker.hpp"

namespace kvx {

struct Member;

// What handle_client keeps for one tablet connection (server loop only).
struct ClientSession {
  ClientPtr conn;
  std::string aircraft_type = "Unknown";
  std::shared_ptr<TabletBridge> simbridge;
  std::shared_ptr<TabletBridge> fenix;
  std::shared_ptr<KeyWorker> key_worker;
};

// The channels a tablet's messages lead into; absent ones only log.
struct TabletChannels {
  SimChannel* sim = nullptr;
  IflyChannel* ifly = nullptr;
  BridgeChannel* bridges = nullptr;
};

// The server side of the tablet protocol: handle_client's open, message and
// clean-up steps, and the broadcasts. Every member runs on the server loop.
class ClientHandler final : public Broadcasts {
 public:
  explicit ClientHandler(AppContext ctx);
  ~ClientHandler() override;

  void set_channels(TabletChannels channels);

  std::shared_ptr<ClientSession> on_open(ClientPtr conn);
  // One WebSocket message, text or binary alike.
  void on_message(ClientSession& session, std::string_view data);
  boost::asio::awaitable<void> on_close(std::shared_ptr<ClientSession> session);

  void send_screen_to_clients(const std::string& side = "capt", const ClientPtr& only_client = {}) override;
  void send_led_to_clients_named(const std::string& name, bool led_on, const std::string& side = "capt",
                                 const ClientPtr& only_client = {}) override;
  void send_status_message(const ClientPtr& connection, const std::string& text) override;
  void replay_annunciator_state(const std::string& aircraft_type, const std::string& side = "capt",
                                const ClientPtr& only_client = {}) override;

 private:
  void handle_identify(ClientSession& s, const Member& aircraft, const Member& version);
  void handle_key_press(ClientSession& s, const OptKey& key);
  void handle_select_side(ClientSession& s, const std::string& side);
  std::vector<ClientPtr> targets(const std::string& side, const ClientPtr& only_client);
  void drop_from_connected(const std::vector<ClientPtr>& failed);
  KeyWorker& key_worker(ClientSession& s);

  AppContext ctx_;
  TabletChannels channels_;
  LoggingSimChannel log_sim_;
  LoggingIflyChannel log_ifly_;
  LoggingBridgeChannel log_bridges_;
  // Workers of departed tablets finish their queued keys; joined when done.
  std::vector<std::shared_ptr<KeyWorker>> retired_workers_;
};

}  // namespace kvx
