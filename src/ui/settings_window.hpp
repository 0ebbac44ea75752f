#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace kvx {
class Settings;
}

namespace kvx::ui {

// Checks the port text of the Settings window: nullopt when it is accepted, else
// the message of the "Invalid Port" dialog.
std::optional<QString> check_port_text(const QString& text);

// The text of the confirmation shown after a save.
QString settings_saved_text(const std::filesystem::path& settings_file);

// How the window talks to the user outside itself; tests replace both.
struct SettingsWindowIo {
  enum class Kind { error, information };
  // Shows a message dialog (modal); default: QMessageBox.
  std::function<void(QWidget* parent, Kind, const QString& title, const QString& text)> message;
  // Asks for an existing folder; an empty result means cancelled. Default: QFileDialog.
  std::function<QString(QWidget* parent, const QString& title)> choose_folder;
};

// The Settings window, normal or post-upgrade form. Modal; built from the settings
// in memory at every opening; Save writes through save_settings.
class SettingsWindow final : public QDialog {
 public:
  SettingsWindow(QWidget* parent, Settings& settings, std::filesystem::path app_dir, bool is_post_upgrade,
                 const QString& icon_path, SettingsWindowIo io = {});

  // Save as the button does; true when the file was written and the window closed.
  bool save();

  QLineEdit* port_edit() const { return port_; }
  QCheckBox* auto_exit_box() const { return auto_exit_; }
  QButtonGroup* version_group() const { return versions_; }
  QLineEdit* path_edit(int index) const { return paths_[index]; }
  QPushButton* browse_button(int index) const { return browse_[index]; }
  QComboBox* level_box() const { return level_; }
  QLabel* banner() const { return banner_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

 private:
  QWidget* build_server_card(QWidget* parent);
  QWidget* build_msfs_card(QWidget* parent);
  QWidget* build_paths_card(QWidget* parent);
  QWidget* build_logging_card(QWidget* parent);
  void browse(int index, const QString& label);

  Settings& settings_;
  std::filesystem::path app_dir_;
  SettingsWindowIo io_;
  QLabel* banner_ = nullptr;
  QLineEdit* port_ = nullptr;
  QCheckBox* auto_exit_ = nullptr;
  QButtonGroup* versions_ = nullptr;
  QLineEdit* paths_[2] = {nullptr, nullptr};
  QPushButton* browse_[2] = {nullptr, nullptr};
  QComboBox* level_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};

}  // namespace kvx::ui
