/*
 * Tests the tray icon: the drawn image, and the TrayController's creation, recolouring, menu and
 * activation. TrayFixture gives the controller recording callbacks, and its post callback queues
 * work instead of running it, so a test can see what an update has done before and after the
 * queued GUI-thread steps run. LogCapture checks the lines the controller logs for each colour
 * change.
 */
#include "ui/tray.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <deque>
#include <functional>

#include "support/test_support.hpp"
#include "ui/ui_test_support.hpp"

namespace kvx::test {
namespace {

TEST(TrayImage, DrawsWingsAndBodyOnTransparentInBothColours) {
  qt_app();
  for (const char* colour : {ui::TRAY_COLOUR_DISCONNECTED, ui::TRAY_COLOUR_CONNECTED}) {
    SCOPED_TRACE(colour);
    const QImage img = ui::create_tray_icon_image(QColor(colour));
    ASSERT_EQ(img.size(), QSize(64, 64));
    ASSERT_TRUE(img.hasAlphaChannel());
    const QColor c(colour);
    // These five points on the shape must be exactly the requested colour in both images.
    for (const QPoint p : {QPoint(8, 38), QPoint(56, 38), QPoint(32, 12), QPoint(32, 50), QPoint(20, 30)}) {
      EXPECT_EQ(img.pixelColor(p), c) << p.x() << "," << p.y();
    }
    // Beside the body below the wings, above the wing tips and in the corners: nothing.
    for (const QPoint p :
         {QPoint(0, 0), QPoint(63, 63), QPoint(20, 50), QPoint(6, 20), QPoint(58, 20), QPoint(32, 2), QPoint(32, 60)}) {
      // Alpha 0 at these points shows the background stays transparent.
      EXPECT_EQ(img.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    }
  }
}

struct TrayFixture {
  TrayFixture() {
    qt_app();
    ui::TrayActions actions;
    actions.show_window = [this] { calls.push_back("show"); };
    actions.minimize_to_tray = [this] { calls.push_back("hide"); };
    actions.show_settings = [this] { calls.push_back("settings"); };
    actions.quit = [this] { calls.push_back("quit"); };
    // Posted work is only queued; run_posted later runs it first in, first out.
    actions.post = [this](std::function<void()> fn) { posted.push_back(std::move(fn)); };
    tray = std::make_unique<ui::TrayController>(std::move(actions));
  }
  void run_posted() {
    // The loop re-checks the queue, so work posted while earlier work runs is also run before it
    // returns.
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  LogCapture log;
  std::vector<std::string> calls;
  std::deque<std::function<void()>> posted;
  std::unique_ptr<ui::TrayController> tray;
};

TEST(TrayIcon, UpdateRecoloursThroughTheGuiThreadAndLogs) {
  TrayFixture f;
  f.tray->update_tray_icon(true);  // before the icon exists: ignored, no log line
  EXPECT_FALSE(f.log.contains("Tray icon"));

  f.tray->create_tray_icon();
  ASSERT_TRUE(f.tray->exists());
  EXPECT_EQ(f.tray->icon()->toolTip().toStdString(), "Korvanthelix Server - MSFS Disconnected");
  // A new icon starts in the disconnected colour #d13438.
  EXPECT_EQ(f.tray->image().pixelColor(32, 30), QColor("#d13438"));

  f.tray->update_tray_icon(true);
  // Image, then tooltip, are applied by the posted calls, in that order.
  ASSERT_EQ(f.posted.size(), 2u);
  EXPECT_EQ(f.tray->icon()->toolTip().toStdString(), "Korvanthelix Server - MSFS Disconnected");
  f.run_posted();
  EXPECT_EQ(f.tray->icon()->toolTip().toStdString(), "Korvanthelix Server - MSFS Connected");
  // The icon's 64x64 pixmap shows the connected colour #107c10 at the same point.
  EXPECT_EQ(f.tray->icon()->icon().pixmap(64, 64).toImage().pixelColor(32, 30), QColor("#107c10"));
  EXPECT_TRUE(f.log.contains("INFO  - ✓ Tray icon: GREEN (Connected)"));

  f.tray->update_tray_icon(false);
  f.run_posted();
  EXPECT_EQ(f.tray->icon()->toolTip().toStdString(), "Korvanthelix Server - MSFS Disconnected");
  EXPECT_TRUE(f.log.contains("INFO  - ✓ Tray icon: RED (Disconnected)"));

  // After stop the icon no longer exists.
  f.tray->stop();
  EXPECT_FALSE(f.tray->exists());
}

TEST(TrayIcon, MenuEntriesInOrderWithShowAsDefaultAndClick) {
  TrayFixture f;
  f.tray->create_tray_icon();
  std::vector<std::string> texts;
  for (QAction* a : f.tray->menu()->actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  // Separators are listed as "-", giving two separators between the four actions.
  EXPECT_EQ(texts, (std::vector<std::string>{"🖥️  Show", "📥  Hide", "-", "⚙️  Settings", "-", "✕  Exit"}));
  EXPECT_EQ(f.tray->menu()->defaultAction(), f.tray->menu()->actions()[0]);

  // Triggering each action in menu order calls show, hide, settings and quit.
  for (QAction* a : f.tray->menu()->actions())
    if (!a->isSeparator()) a->trigger();
  // A plain click activation also calls show, which gives the fifth recorded call.
  emit f.tray->icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"show", "hide", "settings", "quit", "show"}));
}

}  // namespace
}  // namespace kvx::test
