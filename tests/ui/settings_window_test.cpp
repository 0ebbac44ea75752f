/*
 * Tests the settings dialog: port validation, how unusual stored values are shown and rewritten,
 * saving and cancelling, a failed write, the folder chooser and the post-upgrade banner.
 * SettingsFixture passes recording callbacks as the window's io, so message boxes and folder
 * dialogs never block and each call can be checked afterwards. stored() reloads settings.ini from
 * the temporary folder, so assertions check what actually reached disk rather than the in-memory
 * Settings.
 */
#include "ui/settings_window.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <optional>

#include "app/settings.hpp"
#include "support/test_support.hpp"
#include "ui/ui_test_support.hpp"

namespace kvx::test {
namespace {

struct Message {
  ui::SettingsWindowIo::Kind kind;
  std::string title;
  std::string text;
};

// A settings window over a temp folder, with dialogs and the folder chooser recorded.
struct SettingsFixture {
  // The io callbacks capture this, so the fixture must not be moved after construction; dir, log
  // and settings are declared before window, so they exist when it is built and outlive it.
  explicit SettingsFixture(IniData stored = {}, bool post_upgrade = false) : settings(std::move(stored)) {
    qt_app();
    ui::SettingsWindowIo io;
    io.message = [this](QWidget*, ui::SettingsWindowIo::Kind kind, const QString& title, const QString& text) {
      messages.push_back({kind, title.toStdString(), text.toStdString()});
    };
    io.choose_folder = [this](QWidget*, const QString& title) {
      folder_titles.push_back(title.toStdString());
      // Returns folder_answer as it stands at click time, so a test can change it between clicks;
      // an empty answer acts as a cancelled chooser.
      return folder_answer;
    };
    window = std::make_unique<ui::SettingsWindow>(nullptr, settings, dir.path(), post_upgrade, QString(), io);
  }
  // What settings.ini holds now, read back the way the server reads it.
  std::optional<std::string> stored(const char* section, const char* key) {
    // A new Settings on each call, so values held only in memory cannot mask what the file
    // contains.
    Settings reread;
    load_settings(reread, dir.path());
    return reread.get(section, key);
  }
  bool file_written() const { return std::filesystem::exists(settings_path(dir.path())); }

  TempDir dir;
  LogCapture log;
  Settings settings;
  std::vector<Message> messages;
  std::vector<std::string> folder_titles;
  QString folder_answer;
  std::unique_ptr<ui::SettingsWindow> window;
};

// Starts from the defaults, sets server_version "0.4.1", which the upgrade banner quotes, then
// applies the overrides in order, so a later one for the same key wins.
IniData defaults_with(std::initializer_list<std::tuple<const char*, const char*, const char*>> overrides) {
  Settings s(default_settings());
  s.set("App", "server_version", "0.4.1");
  for (const auto& [section, key, value] : overrides) s.set(section, key, value);
  return s.snapshot();
}

TEST(SettingsWindow, PortIsCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // Non-numeric, empty and fractional text gives the number message; any whole number outside 1024
  // to 65535 gives the range message, including negative values and one too large for any integer
  // type. Surrounding spaces are accepted.
  const Case cases[] = {
      {"abc", "Port must be a number"},
      {"", "Port must be a number"},
      {"12.5", "Port must be a number"},
      {"80", "Port must be between 1024 and 65535"},
      {"1023", "Port must be between 1024 and 65535"},
      {"65536", "Port must be between 1024 and 65535"},
      {"-9000", "Port must be between 1024 and 65535"},
      {"99999999999999999999999", "Port must be between 1024 and 65535"},
      {"1024", nullptr},
      {"65535", nullptr},
      {" 9000 ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh fixture for each case, so messages and files do not carry over.
    SettingsFixture f(defaults_with({}));
    f.window->port_edit()->setText(c.text);
    f.window->save_button()->click();
    if (c.error) {
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].kind, ui::SettingsWindowIo::Kind::error);
      EXPECT_EQ(f.messages[0].title, "Invalid Port");
      EXPECT_EQ(f.messages[0].text, c.error);
      EXPECT_FALSE(f.file_written());
      EXPECT_EQ(f.window->result(), QDialog::Rejected);
      EXPECT_FALSE(f.log.contains("Settings saved"));
    } else {
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].kind, ui::SettingsWindowIo::Kind::information);
      EXPECT_EQ(f.messages[0].title, "Settings Saved");
      // The port is stored as typed; the server reads it back whole.
      EXPECT_EQ(f.settings.get("Server", "port"), c.text);
      EXPECT_FALSE(read_port_setting(f.settings).error);
      EXPECT_EQ(f.window->result(), QDialog::Accepted);
    }
  }
}

TEST(SettingsWindow, OddStoredValuesShowNeutrallyAndSaveSoundly) {
  SettingsFixture f(defaults_with({{"Server", "auto_exit_on_msfs_close", "maybe"},
                                   {"MSFS", "version", "FS2004"},
                                   {"Logging", "level", "WARNING"},
                                   {"Paths", "community_2020", "D:\\Sim\\Community"}}));
  // "maybe" shows unchecked, "FS2004" checks no radio button, "WARNING" falls back to INFO, an
  // unset path shows empty and the port shows the default 8765.
  EXPECT_FALSE(f.window->auto_exit_box()->isChecked());
  EXPECT_EQ(f.window->version_group()->checkedButton(), nullptr);
  EXPECT_EQ(f.window->level_box()->currentText().toStdString(), "INFO");
  EXPECT_EQ(f.window->path_edit(0)->text().toStdString(), "D:\\Sim\\Community");
  EXPECT_EQ(f.window->path_edit(1)->text().toStdString(), "");
  EXPECT_EQ(f.window->port_edit()->text().toStdString(), "8765");

  // The padding is trimmed on save, as the stored community_2024 value shows.
  f.window->path_edit(1)->setText("  E:\\MSFS 2024\\Community  ");
  ASSERT_TRUE(f.window->save());

  EXPECT_EQ(f.stored("Server", "auto_exit_on_msfs_close"), "false");
  EXPECT_EQ(f.stored("MSFS", "version"), "FS2004");  // unchanged: no button was chosen
  EXPECT_EQ(f.stored("Logging", "level"), "INFO");
  EXPECT_EQ(f.stored("Paths", "community_2020"), "D:\\Sim\\Community");
  EXPECT_EQ(f.stored("Paths", "community_2024"), "E:\\MSFS 2024\\Community");
  EXPECT_TRUE(f.log.contains("INFO  - Settings saved"));
  ASSERT_EQ(f.messages.size(), 1u);
  // The confirmation includes the full path of settings.ini.
  EXPECT_EQ(f.messages[0].text, "Settings saved successfully!\n\nSettings file location:\n" +
                                    settings_path(f.dir.path()).string() + "\n\nSome settings may require a restart.");
}

TEST(SettingsWindow, ChoicesAreWrittenAndCancelWritesNothing) {
  {
    SettingsFixture f(defaults_with({{"Server", "auto_exit_on_msfs_close", "yes"}}));
    // "yes" counts as checked, and the default version checks the MSFS2020 button.
    EXPECT_TRUE(f.window->auto_exit_box()->isChecked());
    EXPECT_EQ(f.window->version_group()->checkedButton()->text().toStdString(), "MSFS2020");
    f.window->auto_exit_box()->setChecked(false);
    for (auto* b : f.window->version_group()->buttons())
      if (b->text() == "MSFS2024") b->setChecked(true);
    f.window->level_box()->setCurrentText("DEBUG");
    f.window->port_edit()->setText("9100");
    ASSERT_TRUE(f.window->save());
    EXPECT_EQ(f.stored("Server", "port"), "9100");
    EXPECT_EQ(f.stored("Server", "auto_exit_on_msfs_close"), "false");
    EXPECT_EQ(f.stored("MSFS", "version"), "MSFS2024");
    EXPECT_EQ(f.stored("Logging", "level"), "DEBUG");
  }
  {
    SettingsFixture f(defaults_with({}));
    f.window->port_edit()->setText("9200");
    // Cancelling writes no file, leaves the in-memory port at the default and shows no message.
    f.window->cancel_button()->click();
    EXPECT_FALSE(f.file_written());
    EXPECT_EQ(f.settings.get("Server", "port"), "8765");
    EXPECT_TRUE(f.messages.empty());
  }
}

TEST(SettingsWindow, FailedWriteKeepsTheWindowOpenWithoutConfirmation) {
  SettingsFixture f(defaults_with({}));
  // settings.ini's place is taken by a folder, so the file cannot be replaced.
  std::filesystem::create_directory(settings_path(f.dir.path()));
  // The folder is given content, so it is not empty.
  std::filesystem::create_directory(settings_path(f.dir.path()) / "keep");
  // Shown first so isVisible can confirm the window stays open after the failure.
  f.window->show();
  EXPECT_FALSE(f.window->save());
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.log.contains("ERROR - Failed to save settings"));
  EXPECT_FALSE(f.log.contains("INFO  - Settings saved\n"));
  // messages() drops the time stamp, so no entry may read exactly "INFO - Settings saved".
  for (const auto& m : f.log.messages()) EXPECT_NE(m, "INFO - Settings saved");
}

TEST(SettingsWindow, BrowseTurnsSlashesIntoBackslashesAndCancelKeepsTheText) {
  SettingsFixture f(defaults_with({{"Paths", "community_2024", "old"}}));
  // The chooser's forward slashes are turned into backslashes in the path field.
  f.folder_answer = "C:/Games/Community";
  f.window->browse_button(0)->click();
  EXPECT_EQ(f.window->path_edit(0)->text().toStdString(), "C:\\Games\\Community");
  // An empty answer leaves the field's text unchanged.
  f.folder_answer.clear();
  f.window->browse_button(1)->click();
  EXPECT_EQ(f.window->path_edit(1)->text().toStdString(), "old");
  // Each Browse button opens the chooser with its own title, even when the chooser is cancelled.
  EXPECT_EQ(f.folder_titles,
            (std::vector<std::string>{"Select MSFS 2020: Community Folder", "Select MSFS 2024: Community Folder"}));
}

TEST(SettingsWindow, BannerAndTallerWindowOnlyAfterAnUpgrade) {
  // A normal window is 600x680 with no banner; after an upgrade it is 600x760, and its banner
  // quotes the server_version set by defaults_with.
  SettingsFixture normal(defaults_with({}), false);
  EXPECT_EQ(normal.window->size(), QSize(600, 680));
  EXPECT_EQ(normal.window->banner(), nullptr);
  EXPECT_EQ(normal.window->windowTitle().toStdString(), "Settings");

  SettingsFixture upgraded(defaults_with({}), true);
  EXPECT_EQ(upgraded.window->size(), QSize(600, 760));
  ASSERT_NE(upgraded.window->banner(), nullptr);
  EXPECT_EQ(upgraded.window->banner()->accessibleName().toStdString(),
            "⚠  Server updated to v0.4.1 — please install the matching Android APKs from this release archive.");
}

}  // namespace
}  // namespace kvx::test
