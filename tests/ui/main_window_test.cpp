/*
 * Tests the main window that QtShell builds: status pills and the rounded path they use, the
 * activity log with its level filter, the console panel, the header images and the connected label
 * driven by the version setting. Most tests build a ShellFixture over a temporary resource folder,
 * so the test decides which header images exist, and then check widget state, rendered pixels or
 * both. The LogCapture inside the fixture records every log line, so tests can assert on the exact
 * messages the shell writes while it builds and updates the window.
 */
#include "ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>

#include <fstream>

#include "app/settings.hpp"
#include "diagnostics/console_colours.hpp"
#include "support/test_support.hpp"
#include "ui/console_panel.hpp"
#include "ui/links.hpp"
#include "ui/log_view.hpp"
#include "ui/qt_shell.hpp"
#include "ui/rounded_rect.hpp"
#include "ui/ui_test_support.hpp"

namespace kvx::test {
namespace {

// A shell whose window is built from a resource folder of the test's choosing.
struct ShellFixture {
  // Order matters: the resource folder is set before the window is built, because the header
  // images are looked up in it, and the filter is set to "ALL" before build_ui so every level
  // shows at first; pump_events then lets queued layout and paint events run.
  explicit ShellFixture(const std::filesystem::path& resources) {
    qt_app();
    shell.set_resource_dir(resources);
    shell.create_window();
    shell.set_text(WindowText::log_filter, "ALL");
    shell.build_ui();
    pump_events();
  }
  ui::MainWindow& window() { return *shell.main_window(); }

  // log is declared before shell, so its logger is installed before the shell logs anything and is
  // destroyed only after the shell.
  LogCapture log;
  QtShell shell;
};

// Both edges are inclusive: QRect(25, 8, 70, 12) scans x 25 to 94 and y 8 to 19. Returns at the
// first match.
bool has_pixel_of(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

TEST(StatusPill, EachStatusPaintsItsFillAndText) {
  TempDir resources;
  ShellFixture f(resources.path());
  struct Case {
    Status status;
    const char* fill;
    const char* text;
  };
  const Case cases[] = {
      {Status::CONNECTED, "#0d6b0d", "Connected"},
      {Status::CONNECTING, "#ff8c00", "Connecting..."},
      {Status::DISCONNECTED, "#c50f1f", "Disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    f.shell.set_modern_status(STATUS_ROW_ANDROID, c.status);
    ui::PillWidget* pill = f.window().pill(STATUS_ROW_ANDROID);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->look().text.toStdString(), c.text);
    // The 120x28 canvas leaves a 5-pixel margin around the box (5,5)-(115,23); x = 2 falls in the
    // margin, while (5,5) and (114,22) lie in cut corners.
    const QImage img = render(pill);
    ASSERT_EQ(img.size(), QSize(120, 28));
    // Inside the rounded shape, left of the text: the fill.
    EXPECT_EQ(img.pixelColor(8, 14), QColor(c.fill));
    // Outside it (the canvas margin and a rounded corner): the card colour.
    EXPECT_EQ(img.pixelColor(2, 14), QColor("#ffffff"));
    EXPECT_EQ(img.pixelColor(5, 5), QColor("#ffffff"));
    EXPECT_EQ(img.pixelColor(114, 22), QColor("#ffffff"));
    // The straight runs reach the edges of the box (5,5)-(115,23).
    EXPECT_EQ(img.pixelColor(60, 5), QColor(c.fill));
    EXPECT_EQ(img.pixelColor(60, 22), QColor(c.fill));
    // The text is drawn in white in the middle of the pill.
    EXPECT_TRUE(has_pixel_of(img, QRect(25, 8, 70, 12), QColor("#ffffff")));
  }
  // The other rows keep their own state; a row that does not exist is ignored.
  EXPECT_EQ(f.window().pill(STATUS_ROW_MSFS)->look().text.toStdString(), "Disconnected");
  // Rows 7 and -1 do not exist; these calls only need to return without failing or disturbing the
  // rows checked above.
  f.shell.set_modern_status(7, Status::CONNECTED);
  f.shell.set_modern_status(-1, Status::CONNECTED);
}

TEST(RoundedRect, CornersCurveWhileStraightRunsStayStraight) {
  // With corners (1,1) and (379,159) the bounding box is 378 by 158, so the third and fourth
  // arguments are corner coordinates. With radius 10 the corner arc centre is (11,11): (2,2) lies
  // about 12.7 away and is cut, while (6,6) lies about 7.1 away and is inside.
  const QPainterPath path = ui::create_rounded_rect(1, 1, 379, 159, 10);
  EXPECT_TRUE(path.contains(QPointF(190, 2)));  // top run reaches the edge
  EXPECT_TRUE(path.contains(QPointF(2, 80)));   // so does the left run
  EXPECT_FALSE(path.contains(QPointF(2, 2)));   // the corner is cut
  EXPECT_TRUE(path.contains(QPointF(6, 6)));    // but only near its tip
  EXPECT_EQ(path.boundingRect(), QRectF(1, 1, 378, 158));
}

TEST(ActivityLog, FilterDropsLinesForGoodAndClearOnlyEmptiesTheView) {
  TempDir resources;
  ShellFixture f(resources.path());
  auto view_text = [&] { return f.window().log_view()->toPlainText().toStdString(); };
  // Clicks the radio button whose label matches level, as a user would; a name with no button
  // clicks nothing.
  auto choose = [&](const char* level) {
    for (auto* b : f.window().filter_group()->buttons())
      if (b->text() == level) b->click();
  };

  f.shell.append_log("INFO", "[t] INFO  - one");
  choose("ERROR");
  // Clicking a radio button writes the bound log_filter text.
  EXPECT_EQ(f.shell.text(WindowText::log_filter), "ERROR");
  // The filter is applied when a line is appended, so these lines never reach the view.
  f.shell.append_log("INFO", "[t] INFO  - dropped");
  f.shell.append_log("DEBUG", "[t] DEBUG - dropped too");
  f.shell.append_log("ERROR", "[t] ERROR - two");
  // Lines already shown stay under the new filter.
  EXPECT_EQ(view_text(), "[t] INFO  - one\n[t] ERROR - two\n");

  choose("ALL");
  // Widening the filter does not restore dropped lines, because they were never kept.
  EXPECT_EQ(view_text(), "[t] INFO  - one\n[t] ERROR - two\n");  // dropped lines do not come back
  f.shell.append_log("DEBUG", "[t] DEBUG - three");
  EXPECT_EQ(view_text(), "[t] INFO  - one\n[t] ERROR - two\n[t] DEBUG - three\n");

  // The filter set from outside (the bound text) moves the radio buttons too.
  f.shell.set_text(WindowText::log_filter, "INFO");
  // Setting the bound text from outside checks the matching radio button.
  EXPECT_TRUE(f.window().findChild<QRadioButton*>("filter_INFO")->isChecked());
  f.shell.append_log("ERROR", "[t] ERROR - dropped");
  f.shell.append_log("INFO", "[t] INFO  - four");
  EXPECT_EQ(view_text(), "[t] INFO  - one\n[t] ERROR - two\n[t] DEBUG - three\n[t] INFO  - four\n");

  // Clearing empties the view but leaves the filter and the read-only state as they were, and
  // later lines are appended normally.
  f.window().clear_button()->click();
  EXPECT_EQ(view_text(), "");
  EXPECT_TRUE(f.window().log_view()->isReadOnly());
  f.shell.append_log("INFO", "[t] INFO  - five");
  EXPECT_EQ(view_text(), "[t] INFO  - five\n");
}

TEST(ActivityLog, LevelsAreStyled) {
  qt_app();
  ui::ActivityLogView view;
  view.append_log("INFO", "i");
  view.append_log("DEBUG", "d");
  view.append_log("ERROR", "e");
  struct Case {
    int block;
    const char* colour;
    bool bold;
  };
  for (const Case& c : {Case{0, "#0066cc", true}, Case{1, "#424242", false}, Case{2, "#c50f1f", true}}) {
    // A cursor at the start of a block reports the format before its first character, so it moves
    // one character forward to read that character's format.
    QTextCursor cursor(view.document()->findBlockByNumber(c.block));
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(c.colour)) << c.block;
    EXPECT_EQ(cursor.charFormat().font().bold(), c.bold) << c.block;
  }
}

TEST(ConsolePanel, RowsReplaceThePreviousTickAndEmptyShowsIdle) {
  qt_app();
  ui::ConsolePanel panel;
  // Only the second row sets the third field; it comes out centred and in a larger font than the
  // left-aligned first row.
  panel.render_rows({{"Aircraft: PMDG 777", std::string(CONSOLE_COL_GREEN), false},
                     {"✈ Blue Sky Captain", std::string(CONSOLE_COL_BLUE), true}});
  pump_events();
  auto labels = panel.row_labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->accessibleName().toStdString(), "Aircraft: PMDG 777");
  EXPECT_TRUE(labels[0]->styleSheet().contains("color: #22c55e"));
  EXPECT_TRUE(labels[0]->alignment() & Qt::AlignLeft);
  EXPECT_TRUE(labels[1]->alignment() & Qt::AlignHCenter);
  EXPECT_GT(labels[1]->font().pointSize(), labels[0]->font().pointSize());

  // An empty list replaces every earlier row with a single grey, italic idle label.
  panel.render_rows({});
  pump_events();
  labels = panel.row_labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->accessibleName().toStdString(), "Server idle");
  EXPECT_TRUE(labels[0]->styleSheet().contains("color: #6b7280"));
  EXPECT_TRUE(labels[0]->font().italic());
}

TEST(Header, MissingOrBrokenImagesFallBackAndSayWhy) {
  std::vector<QString> opened;
  // The URL opener is replaced, so clicking Donate records the URL instead of opening a browser;
  // it is reset at the end.
  ui::set_url_opener([&](const QString& url) { opened.push_back(url); });

  TempDir empty;
  {
    // Each fixture lives in its own scope, so its shell and log capture are gone before the next
    // one installs a new logger.
    ShellFixture f(empty.path());
    auto* logo = qobject_cast<QLabel*>(f.window().logo_widget());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->text().toStdString(), "[Logo]");
    EXPECT_TRUE(f.log.contains("DEBUG - Logo not found: " + (empty.path() / "LogoQuen.jpg").string()));
    EXPECT_TRUE(f.log.contains("DEBUG - Donate image not found: " + (empty.path() / "Donate.jpeg").string()));
    auto* donate = qobject_cast<QPushButton*>(f.window().donate_widget());
    ASSERT_NE(donate, nullptr);
    EXPECT_EQ(donate->text().toStdString(), "💙 Donate");
    donate->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ui::url_donate());
  }

  TempDir broken;
  // The temporary streams are flushed and closed at the end of each statement, so the files exist
  // before the fixture is built.
  std::ofstream(broken.path() / "LogoQuen.jpg") << "not a picture";
  std::ofstream(broken.path() / "Donate.jpeg") << "not a picture";
  {
    ShellFixture f(broken.path());
    auto* logo = qobject_cast<QLabel*>(f.window().logo_widget());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->text().toStdString(), "[Logo Error]");
    EXPECT_TRUE(f.log.contains("DEBUG - Logo load error: "));
    EXPECT_TRUE(f.log.contains("DEBUG - Donate button load error: "));
    EXPECT_NE(qobject_cast<QPushButton*>(f.window().donate_widget()), nullptr);
  }

  TempDir good;
  write_jpeg(good.path() / "LogoQuen.jpg", 400, 180, QColor("#2050a0"));
  write_jpeg(good.path() / "Donate.jpeg", 300, 90, QColor("#f0c020"));
  {
    ShellFixture f(good.path());
    auto* logo = qobject_cast<QLabel*>(f.window().logo_widget());
    auto* donate = qobject_cast<QLabel*>(f.window().donate_widget());
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(donate, nullptr);
    // 400x180 and 300x90 source images end up at fixed sizes of 150x70 and 150x40.
    EXPECT_EQ(logo->pixmap().size(), QSize(150, 70));
    EXPECT_EQ(donate->pixmap().size(), QSize(150, 40));
    // A one-colour picture stays that colour after resampling.
    const QColor mid = logo->pixmap().toImage().pixelColor(75, 35);
    EXPECT_NEAR(mid.red(), 0x20, 3);
    EXPECT_NEAR(mid.blue(), 0xa0, 3);
    EXPECT_FALSE(f.log.contains("Logo"));
  }
  ui::set_url_opener({});
}

TEST(MsfsStatus, ConnectedLabelFollowsTheVersionSetting) {
  TempDir resources;
  ShellFixture f(resources.path());
  // The tray icon is created so each status update also writes the tray colour log line checked
  // below.
  f.shell.create_tray_icon();
  struct Case {
    const char* stored;  // nullptr: no such key
    const char* text;
  };
  // Only the stored 2024 value selects the 2024 label; any other value, or no key at all, gives
  // the 2020 label. The pill reads "Connected" in every case.
  for (const Case& c : {Case{"MSFS2024", "Connected MSFS 2024"}, Case{"MSFS2020", "Connected MSFS 2020"},
                        Case{"FS2004", "Connected MSFS 2020"}, Case{nullptr, "Connected MSFS 2020"}}) {
    Settings settings;
    if (c.stored) settings.set("MSFS", "version", c.stored);
    update_msfs_status(f.shell, settings, true);
    EXPECT_EQ(f.shell.text(WindowText::msfs_text), c.text);
    auto* label = f.window().findChild<QLabel*>("status_text_0");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.text);
    EXPECT_EQ(f.window().pill(STATUS_ROW_MSFS)->look().text.toStdString(), "Connected");
  }
  EXPECT_TRUE(f.log.contains("INFO  - MSFS Connected (MSFS 2024)"));
  EXPECT_TRUE(f.log.contains("INFO  - ✓ Tray icon: GREEN (Connected)"));

  // A disconnect uses default settings, because the label no longer depends on the version.
  update_msfs_status(f.shell, Settings{}, false);
  EXPECT_EQ(f.shell.text(WindowText::msfs_text), "Not connected");
  EXPECT_EQ(f.window().pill(STATUS_ROW_MSFS)->look().text.toStdString(), "Disconnected");
  EXPECT_TRUE(f.log.contains("INFO  - MSFS Disconnected"));
  EXPECT_TRUE(f.log.contains("INFO  - ✓ Tray icon: RED (Disconnected)"));
}

}  // namespace
}  // namespace kvx::test
