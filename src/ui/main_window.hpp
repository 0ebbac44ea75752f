#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_port.hpp"
#include "app/status.hpp"

class QButtonGroup;
class QLabel;
class QPushButton;
class QGridLayout;

namespace kvx::ui {

class ActivityLogView;
class ConsolePanel;
class PillWidget;

// What the window's menus and buttons call; set by the shell.
struct MainWindowActions {
  std::function<void()> quit;
  std::function<void()> show_settings;
  std::function<void()> show_about;
  std::function<void()> minimize_to_tray;
};

// The main window: menus, header, Connection Status card with its pills and the
// Server Console panel, and the Activity Log card. GUI thread only.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(MainWindowActions actions);

  // Builds the contents; the images come from resource_dir.
  void build_ui(const std::filesystem::path& resource_dir);

  void set_text(WindowText which, const std::string& value);
  std::string text(WindowText which) const;
  void set_modern_status(int row, Status status);
  void append_log(const std::string& level, const std::string& line);
  // A new filter applies to lines that arrive after the change: lines already in
  // the view stay and lines dropped earlier do not come back, so there is nothing to do.
  void apply_log_filter() {}
  void clear_log();
  void render_console(const std::vector<ConsoleRow>& rows);

  // For tests and the screenshots: the parts a user looks at.
  PillWidget* pill(int row) const;
  ActivityLogView* log_view() const { return log_view_; }
  ConsolePanel* console() const { return console_; }
  QPushButton* clear_button() const { return clear_button_; }
  QButtonGroup* filter_group() const { return filter_group_; }
  QWidget* logo_widget() const { return logo_; }
  QWidget* donate_widget() const { return donate_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  QWidget* build_header(const std::filesystem::path& resource_dir);
  QWidget* build_image_column(const std::filesystem::path& resource_dir);
  QWidget* build_status_card();
  QWidget* build_log_card();
  void build_modern_status_row(QGridLayout* grid, const QString& icon, const QString& name, WindowText field, int row,
                               bool with_badge);
  void refresh_text(WindowText which);

  MainWindowActions actions_;
  std::array<std::string, 5> texts_{};
  std::array<QPointer<QLabel>, 5> text_labels_{};
  std::array<PillWidget*, 3> pills_{};
  ActivityLogView* log_view_ = nullptr;
  ConsolePanel* console_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  QButtonGroup* filter_group_ = nullptr;
  QWidget* logo_ = nullptr;
  QWidget* donate_ = nullptr;
};

// A card: a white frame whose caption sits at its top left.
QWidget* make_card(QWidget* parent, const QString& caption, QWidget** body);

}  // namespace kvx::ui
