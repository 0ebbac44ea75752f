#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "app/app_context.hpp"
#include "app/clock.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"
#include "app/shell_port.hpp"
#include "app/sim_connect_state.hpp"
#include "server/channels.hpp"
#include "server/client_handler.hpp"
#include "server/http_routes.hpp"

namespace kvx {

// How the application is placed; the product uses the defaults (the folder of the
// executable, resources/ beside it, the port from settings.ini, all interfaces).
// Tests point it at a temporary folder, loopback and an ephemeral port.
struct AppOptions {
  std::filesystem::path app_dir;       // empty: the executable's folder
  std::filesystem::path resource_dir;  // empty: app_dir / "resources"
  std::string listen_address = "0.0.0.0";
  std::optional<std::uint16_t> port_override;  // tests only; 0 = ephemeral
  Clock* clock = nullptr;                      // null: the steady clock
  // Tests replace the LAN discovery so they never advertise on a real network.
  std::function<std::unique_ptr<Discovery>()> discovery;
};

// The application object: owns the settings, the log, the shared record, the
// server loop thread and every channel. Constructed and driven on the GUI thread.
class KorvanthelixApp {
 public:
  KorvanthelixApp(ShellPort& shell, AppOptions options = {});
  ~KorvanthelixApp();
  KorvanthelixApp(const KorvanthelixApp&) = delete;
  KorvanthelixApp& operator=(const KorvanthelixApp&) = delete;

  // Orderly shutdown; GUI thread or tray thread.
  void quit_app();

  Settings& settings() { return settings_; }
  SimConnectState& state() { return state_; }
  Logger& logger() { return logger_; }
  ClientHandler& client_handler() { return *handler_; }
  const AppContext& context() const { return ctx_; }
  bool first_run() const { return first_run_; }
  const std::filesystem::path& app_dir() const { return ctx_.app_dir; }

  // The port the server listens on once it does, or nullopt after waiting
  // timeout_s (or when the listening socket could not be opened).
  std::optional<std::uint16_t> wait_until_listening(double timeout_s);

 private:
  void start_server();
  void run_server_thread(std::uint16_t port);
  void console_tick();
  void process_log_queue();

  ShellPort& shell_;
  AppOptions options_;
  Logger logger_;
  Settings settings_;
  SimConnectState state_;
  AppContext ctx_;
  bool first_run_ = false;

  std::unique_ptr<ClientHandler> handler_;
  std::unique_ptr<HttpRoutes> http_routes_;
  std::unique_ptr<Discovery> discovery_;
  std::unique_ptr<BridgeChannel> bridges_;
  std::unique_ptr<IflyChannel> ifly_;
  std::unique_ptr<SimChannel> sim_;
  std::unique_ptr<ConsoleTick> console_;

  boost::asio::io_context io_;
  std::thread server_thread_;

  std::mutex listen_mu_;
  std::condition_variable listen_cv_;
  std::optional<std::uint16_t> listening_port_;
  bool listen_done_ = false;
};

std::filesystem::path default_resource_dir(const std::filesystem::path& app_dir);

}  // namespace kvx
