/*
 * Tests QtShell's threading and window behaviour: work posted from other threads, closing the
 * window, minimizing when no system tray exists, and opening the settings window. The fixture
 * installs a quit handler that only counts calls, so a close can be observed without ending the
 * process. pump_until processes Qt events until a condition holds, which is how posted work gets
 * to run.
 */
#include "ui/qt_shell.hpp"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <thread>

#include "app/settings.hpp"
#include "support/test_support.hpp"
#include "ui/tray.hpp"
#include "ui/ui_test_support.hpp"

namespace kvx::test {
namespace {

struct ShellFixture {
  ShellFixture() {
    qt_app();
    shell.set_resource_dir(dir.path());
    shell.set_quit_handler([this] { ++quits; });
    shell.create_window();
    shell.build_ui();
    pump_events();
  }
  TempDir dir;
  LogCapture log;
  QtShell shell;
  int quits = 0;
};

// Each poll processes at most 10 ms of events and then checks done; eventually gives up after its
// default 5 s.
bool pump_until(const std::function<bool()>& done) {
  return eventually([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  });
}

TEST(QtShell, PostsFromOtherThreadsRunOnTheGuiThreadInOrder) {
  ShellFixture f;
  const auto gui = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_gui = true;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      f.shell.post([&, i] {
        all_on_gui = all_on_gui && std::this_thread::get_id() == gui;
        order.push_back(i);
      });
    }
    // The delayed posts are queued after the immediate ones; the expected order 0, 1, 2, 10, 11
    // requires them to run afterwards and keep their own order.
    f.shell.post(std::chrono::milliseconds(5), [&] { order.push_back(10); });
    f.shell.post(std::chrono::milliseconds(5), [&] { order.push_back(11); });
  });
  // Joining first means all five posts are queued before any runs, and order and all_on_gui are
  // read only on this thread.
  worker.join();
  ASSERT_TRUE(pump_until([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 10, 11}));
  EXPECT_TRUE(all_on_gui);
}

TEST(QtShell, ClosingTheWindowQuitsInsteadOfHiding) {
  ShellFixture f;
  f.shell.main_window()->close();
  EXPECT_EQ(f.quits, 1);
  // The window stays visible because the close was turned into a quit call.
  EXPECT_TRUE(f.shell.main_window()->isVisible());
}

TEST(QtShell, WithoutATrayMinimizeKeepsTheWindowReachable) {
  ShellFixture f;
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen has none
  f.shell.create_tray_icon();
  f.shell.update_tray_icon(true);
  pump_events();
  int notices = 0;
  // Exactly one "No system tray found" notice across both create_tray_icon and update_tray_icon.
  for (const auto& m : f.log.messages()) notices += m.find("No system tray found") != std::string::npos;
  EXPECT_EQ(notices, 1);

  f.shell.minimize_to_tray();
  pump_events();
  // With no tray, minimizing leaves the window visible and minimized and does not log "Minimized
  // to tray".
  EXPECT_TRUE(f.shell.main_window()->isVisible());
  EXPECT_TRUE(f.shell.main_window()->isMinimized());
  EXPECT_FALSE(f.log.contains("Minimized to tray"));

  f.shell.show_window();
  pump_events();
  EXPECT_TRUE(f.shell.main_window()->isVisible());
  EXPECT_FALSE(f.shell.main_window()->isMinimized());
}

TEST(QtShell, SettingsOpensOnceInTheRequestedForm) {
  ShellFixture f;
  Settings settings(default_settings());
  f.shell.set_settings(&settings, f.dir.path());

  f.shell.show_settings();  // from the menus: posted, not opened in the caller
  EXPECT_EQ(f.shell.settings_window(), nullptr);
  pump_events();
  ASSERT_NE(f.shell.settings_window(), nullptr);
  EXPECT_EQ(f.shell.settings_window()->banner(), nullptr);
  EXPECT_TRUE(f.shell.settings_window()->isModal());

  auto* first = f.shell.settings_window();
  // A second request while a window is open brings that window forward instead of opening another.
  f.shell.show_settings_window(true);
  EXPECT_EQ(f.shell.settings_window(), first);  // the open one is brought forward

  first->close();
  pump_events();
  EXPECT_EQ(f.shell.settings_window(), nullptr);
  // Passing true opens the form with the banner and the taller 600x760 size.
  f.shell.show_settings_window(true);
  ASSERT_NE(f.shell.settings_window(), nullptr);
  EXPECT_NE(f.shell.settings_window()->banner(), nullptr);
  EXPECT_EQ(f.shell.settings_window()->size(), QSize(600, 760));
}

}  // namespace
}  // namespace kvx::test
