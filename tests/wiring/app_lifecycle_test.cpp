#include "wiring/korvanthelix_app.hpp"

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "headless/headless_shell.hpp"
#include "support/test_support.hpp"
#include "support/ws_test_client.hpp"

namespace kvx::test {
namespace {

// Discovery that shows the loopback address and advertises nothing.
struct LoopbackDiscovery final : Discovery {
  std::string get_local_ip() override { return "127.0.0.1"; }
  void start_mdns(const std::string&, int) override {}
  void stop_mdns() override {}
};

// The headless application in a temp folder, with its GUI loop on a thread of
// its own (the constructor runs there too, as on the real GUI thread).
class RunningApp {
 public:
  explicit RunningApp(const std::filesystem::path& dir, std::optional<std::uint16_t> port = 0) {
    std::promise<void> built;
    gui_ = std::thread([&, dir, port] {
      AppOptions o;
      o.app_dir = dir;
      o.listen_address = "127.0.0.1";
      o.port_override = port;
      o.discovery = [] { return std::make_unique<LoopbackDiscovery>(); };
      app_ = std::make_unique<KorvanthelixApp>(shell_, o);
      built.set_value();
      shell_.run();
    });
    built.get_future().wait();
  }
  ~RunningApp() {
    shell_.destroy_window();
    gui_.join();
    app_.reset();
  }
  KorvanthelixApp& app() { return *app_; }
  HeadlessShell& shell() { return shell_; }
  void quit() {
    shell_.post([this] { app_->quit_app(); });
  }

 private:
  HeadlessShell shell_;
  std::unique_ptr<KorvanthelixApp> app_;
  std::thread gui_;
};

TEST(AppLifecycle, StartsServesAndQuitsInOrder) {
  TempDir dir;
  RunningApp run(dir.path());
  auto& app = run.app();
  const auto port = app.wait_until_listening(5.0);
  ASSERT_TRUE(port);
  EXPECT_TRUE(app.first_run());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.ini"));
  EXPECT_TRUE(eventually([&] { return run.shell().settings_window_opened() == 1; }));
  // Announced before the socket exists, so it shows the port asked for (0 here).
  EXPECT_EQ(run.shell().text(WindowText::server_text), "Running on 127.0.0.1:0");
  EXPECT_EQ(run.shell().status(STATUS_ROW_SERVER), Status::CONNECTED);

  WsTestClient tablet;
  ASSERT_TRUE(tablet.connect("127.0.0.1", *port));
  EXPECT_TRUE(eventually([&] { return run.shell().text(WindowText::android_text) == "Connected 127.0.0.1"; }));
  EXPECT_EQ(run.shell().status(STATUS_ROW_ANDROID), Status::CONNECTED);

  // The start-up lines reach the view once, in order, after the flush.
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : run.shell().log_view())
      if (l.find("WebSocket server listening...") != std::string::npos) return true;
    return false;
  }));
  const auto view = run.shell().log_view();
  ASSERT_FALSE(view.empty());
  EXPECT_NE(view.front().find("Looking for settings.ini at: "), std::string::npos);

  run.quit();
  EXPECT_TRUE(eventually([&] { return run.shell().window_destroyed(); }));
  std::ifstream log(dir.path() / "Korvanthelix_log.txt");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const auto started = all.find("Korvanthelix Server v0.4.1 started");
  const auto shutting = all.find("Server shutting down");
  ASSERT_NE(started, std::string::npos);
  ASSERT_NE(shutting, std::string::npos);
  EXPECT_LT(started, shutting);
}

TEST(AppLifecycle, PortInUseIsShownAsAFailure) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor blocker(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto taken = blocker.local_endpoint().port();
  TempDir dir;
  RunningApp run(dir.path(), taken);
  EXPECT_FALSE(run.app().wait_until_listening(5.0));
  EXPECT_TRUE(eventually([&] { return run.shell().status(STATUS_ROW_SERVER) == Status::DISCONNECTED; }));
  const std::string text = run.shell().text(WindowText::server_text);
  EXPECT_EQ(text.rfind("Port " + std::to_string(taken) + " could not be opened: ", 0), 0u) << text;
}

TEST(AppLifecycle, BadPortSettingRunsOnTheDefaultAndSaysSo) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / "settings.ini");
    out << "[App]\nserver_version = 0.4.1\n[Server]\nport = abc\n";
  }
  RunningApp run(dir.path(), std::nullopt);
  // The Server row says so at once; the default port itself may be taken on this
  // machine, which the row would then report instead.
  const std::string text = run.shell().text(WindowText::server_text);
  if (text.rfind("Port 8765 could not be opened", 0) != 0) {
    EXPECT_EQ(text, "Running on 127.0.0.1:8765 (settings.ini port 'abc' is not a whole number, default used)");
  }
  run.app().wait_until_listening(5.0);
  std::ifstream log(dir.path() / "Korvanthelix_log.txt");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("ERROR - settings.ini [Server] port 'abc' is not a whole number \u2014 using port 8765"),
            std::string::npos);
}

}  // namespace
}  // namespace kvx::test
