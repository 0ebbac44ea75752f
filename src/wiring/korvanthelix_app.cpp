/*
 * Builds and runs the application. The constructor loads settings, has the shell make the window
 * and tray, creates the client handler and the channels, starts the server thread and schedules
 * repeating GUI jobs through shell_.post. The server runs io_ on server_thread_. The listen
 * callback, or a failure, sets listen_done_ under listen_mu_, which wakes wait_until_listening.
 * quit_app clears the run flags and tears down the shell. The destructor stops io_, joins the
 * thread and releases the channels while io_ still exists.
 */
#include "wiring/korvanthelix_app.hpp"

#include <chrono>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "app/constants.hpp"
#include "app/platform.hpp"
#include "server/ws_server.hpp"
#include "wiring/module_factories.hpp"

namespace kvx {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An empty app_dir option means the platform's application directory.
fs::path resolve_app_dir(const AppOptions& o) {
  return o.app_dir.empty() ? get_app_directory() : o.app_dir;
}

std::string utf8(const fs::path& p) {
  // u8string gives char8_t text, which is copied byte for byte into a std::string for fmt and the
  // shell.
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

fs::path default_resource_dir(const fs::path& app_dir) {
  return app_dir / "resources";
}

KorvanthelixApp::KorvanthelixApp(ShellPort& shell, AppOptions options)
    : shell_(shell),
      options_(std::move(options)),
      logger_(resolve_app_dir(options_)),
      ctx_{settings_,
           state_,
           shell_,
           options_.clock ? *options_.clock : steady_clock(),
           resolve_app_dir(options_),
           options_.resource_dir.empty() ? default_resource_dir(resolve_app_dir(options_)) : options_.resource_dir} {
  // Whoever holds ctx_ ends the application through quit_app.
  ctx_.request_quit = [this] { quit_app(); };
  // The logger is installed before the first log call, which is made by load_settings.
  set_global_logger(&logger_);

  // 1. Settings; their log lines wait in the start-up buffer.
  const auto loaded = load_settings(settings_, ctx_.app_dir);
  // first_run_ is kept for the delayed post-upgrade Settings window.
  first_run_ = loaded.first_run;

  // 2. The main window.
  shell_.create_window();

  // 4. Window icon (Windows).
  if constexpr (WINDOWS) {
    try {
      const fs::path icon = ctx_.resource_dir / "ico4.ico";
      // A missing icon file is only logged at debug level, and start-up goes on.
      if (!shell_.set_window_icon(utf8(icon))) log_debug(fmt::format("Icon file not found: {}", utf8(icon)));
    } catch (const std::exception& e) {
      log_debug(fmt::format("Icon setup error: {}", e.what()));
    }
  }
  // 5. DPI awareness (Windows).
  set_dpi_awareness();

  // 6-8. Window texts, the shared record and the blank captain screen.
  shell_.set_text(WindowText::msfs_text, "Not connected");
  shell_.set_text(WindowText::android_text, "Not connected");
  shell_.set_text(WindowText::server_text, "Stopped");
  shell_.set_text(WindowText::android_badge_text, "");
  shell_.set_text(WindowText::log_filter, "ALL");
  // The captain screen starts blank until a sim channel fills it.
  state_.cdu_screen.set(make_screen(SimConnectState::create_empty_screen()));

  handler_ = std::make_unique<ClientHandler>(ctx_);
  http_routes_ = make_http_routes();
  discovery_ = options_.discovery ? options_.discovery() : make_discovery(ctx_);
  bridges_ = make_bridge_channel(ctx_);
  ifly_ = make_ifly_channel(ctx_, *handler_);
  sim_ = make_sim_channel(ctx_, *handler_);
  console_ = make_console_tick(ctx_, *handler_);
  // handler_ has to exist first because the sim, iFly and console parts take it by reference. It
  // gets its channel pointers only afterwards, which breaks the circular dependency in two steps.
  handler_->set_channels({sim_.get(), ifly_.get(), bridges_.get()});

  // 10. Window contents, then the first console tick and its repetition.
  shell_.build_ui();
  // This renders once now, and console_tick then reposts itself every 500 ms.
  console_tick();
  // 11. Tray icon.
  shell_.create_tray_icon();
  // 12. The server.
  start_server();
  // 13. Taskbar button.
  shell_.show_taskbar_icon(true);
  // 14. Start-up log flush and the log view pump.
  shell_.post(50ms, [this] { logger_.flush_startup_log(); });
  // The log pump also reposts itself, moving queued lines into the window every 100 ms.
  shell_.post(100ms, [this] { process_log_queue(); });
  // 15. First start of this version: the Settings window in its post-upgrade form.
  if (first_run_) shell_.post(600ms, [this] { shell_.show_settings_window(true); });
  // 16.
  log_info(fmt::format("{} v{} started", APP_NAME, APP_VERSION));
}

KorvanthelixApp::~KorvanthelixApp() {
  // The product never gets here (the process ends after run()); tests do, and
  // need every thread of this instance ended before its members go.
  state_.sc_running = false;
  state_.ifly_thread_running = false;
  io_.stop();
  if (server_thread_.joinable()) server_thread_.join();
  state_.loop_ref.set(nullptr);
  // Connections hold timers of io_'s services: release them while io_ lives.
  state_.with_registries([](ClientRegistries& r) { r = ClientRegistries{}; });
  console_.reset();
  sim_.reset();
  ifly_.reset();
  bridges_.reset();
  discovery_.reset();
  // The global logger is cleared only if it still points at this instance.
  if (global_logger() == &logger_) set_global_logger(nullptr);
}

void KorvanthelixApp::console_tick() {
  try {
    // A throwing tick or render is logged, and the repost below still happens, so one failure does
    // not stop the console.
    shell_.render_console(console_->tick());
  } catch (const std::exception& e) {
    log_error(fmt::format("Console render error: {}", e.what()));
  }
  shell_.post(500ms, [this] { console_tick(); });
}

void KorvanthelixApp::process_log_queue() {
  for (const auto& e : logger_.drain_queue()) shell_.append_log(e.level, e.line);
  shell_.post(100ms, [this] { process_log_queue(); });
}

void KorvanthelixApp::start_server() {
  const PortSetting ps = read_port_setting(settings_);
  std::uint16_t port = static_cast<std::uint16_t>(ps.port);
  // port_override replaces the port from settings. When the setting has an error, the log reports
  // ps.port, which is the default used.
  if (options_.port_override) port = *options_.port_override;
  const std::string ip = discovery_->get_local_ip();
  if (ps.error) {
    log_error(fmt::format("settings.ini [Server] {} — using port {}", *ps.error, ps.port));
    shell_.set_text(WindowText::server_text,
                    fmt::format("Running on {}:{} (settings.ini {}, default used)", ip, port, *ps.error));
  } else {
    shell_.set_text(WindowText::server_text, fmt::format("Running on {}:{}", ip, port));
  }
  // The row shows CONNECTED before the port is bound. If binding fails, the server thread posts
  // DISCONNECTED.
  shell_.set_modern_status(STATUS_ROW_SERVER, Status::CONNECTED);
  log_info(fmt::format("Server started on {}:{}", ip, port));
  discovery_->start_mdns(ip, port);
  // The thread captures this, and the destructor joins it.
  server_thread_ = std::thread([this, port] { run_server_thread(port); });
}

void KorvanthelixApp::run_server_thread(std::uint16_t port) {
  auto loop = std::make_shared<AsioServerLoop>(io_);
  WsServer server(*handler_, http_routes_.get());
  std::exception_ptr failure;

  auto websocket_server = [&]() -> boost::asio::awaitable<void> {
    // The loop is published only once io_ is running the coroutine, and sim_ starts from inside
    // it.
    state_.loop_ref.set(loop);
    sim_->start();
    WsServerOptions opts;
    opts.address = options_.listen_address;
    opts.port = port;
    co_await server.run(opts, [this](std::uint16_t bound) {
      {
        std::lock_guard lock(listen_mu_);
        // This records the port the server actually bound.
        listening_port_ = bound;
        listen_done_ = true;
      }
      listen_cv_.notify_all();
      log_info("WebSocket server listening...");
    });
  };
  boost::asio::co_spawn(io_, websocket_server(), [&](std::exception_ptr e) {
    // e is null when the coroutine ends normally. Either way io_ stops, so io_.run returns.
    failure = e;
    io_.stop();
  });
  try {
    io_.run();
  } catch (const std::exception& e) {
    failure = std::current_exception();
  }
  // The loop is closed whether the server ended normally or failed.
  loop->close();

  if (failure) {
    std::string error;
    try {
      // The exception is rethrown to read its message; a system_error is reported by its error
      // code's message.
      std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
      error = e.code().message();
    } catch (const std::exception& e) {
      error = e.what();
    }
    log_error(fmt::format("Server thread error: {}", error));
    // The Server row must not keep claiming "Running" for a port that never opened.
    shell_.post([this, port, error] {
      shell_.set_text(WindowText::server_text, fmt::format("Port {} could not be opened: {}", port, error));
      shell_.set_modern_status(STATUS_ROW_SERVER, Status::DISCONNECTED);
    });
  }
  {
    std::lock_guard lock(listen_mu_);
    // listen_done_ is set on every exit path, so waiters wake at once instead of waiting out the
    // timeout.
    listen_done_ = true;
  }
  listen_cv_.notify_all();
}

std::optional<std::uint16_t> KorvanthelixApp::wait_until_listening(double timeout_s) {
  std::unique_lock lock(listen_mu_);
  // After a timeout, listening_port_ is returned as it stands.
  listen_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [this] { return listen_done_; });
  return listening_port_;
}

void KorvanthelixApp::quit_app() {
  log_info("Server shutting down");
  discovery_->stop_mdns();
  state_.ifly_thread_running = false;
  state_.sc_running = false;
  try {
    sim_->quit();
  } catch (...) {
  }
  shell_.stop_tray();
  // The window is destroyed on a later turn of the event loop, after this call has returned.
  shell_.post([this] { shell_.destroy_window(); });
}

}  // namespace kvx
