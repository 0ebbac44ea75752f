/*
 * A modal Settings dialog that loads the server port, the auto-exit flag, the MSFS version, two
 * Community folder paths and the log level from Settings into controls, and writes them back on
 * Save. The constructor stacks an optional upgrade banner, the title, four cards and a Cancel/Save
 * row. Each build_*_card method stores its controls in member pointers that save() reads later.
 * Message boxes and the folder chooser go through SettingsWindowIo; any empty member gets a
 * QMessageBox or QFileDialog default, so tests can substitute their own.
 */
#include "ui/settings_window.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"
#include "ui/ui_style.hpp"

namespace kvx::ui {

namespace {

// These are the combo box entries, in this order. A stored level must match one of them exactly,
// otherwise INFO is selected.
const char* const LEVELS[] = {"DEBUG", "INFO", "ERROR"};
// Each entry is both a radio button's text and its object name. The checked button's text is what
// save() stores as the MSFS version.
const char* const VERSIONS[] = {"MSFS2020", "MSFS2024"};

// The font is set twice, once as a QFont and once in the style sheet together with the text and
// background colours. The text goes through set_emoji_text.
QLabel* styled_label(QWidget* parent, const QString& text, const QString& family, int pt, const char* colour,
                     const char* background) {
  auto* l = new QLabel(parent);
  set_emoji_text(l, text);
  l->setFont(ui_font(family, pt));
  l->setStyleSheet(QString("QLabel { color: %1; background: %2; %3 }").arg(colour, background, css_font(family, pt)));
  return l;
}

// A width of n characters of the font, as entries and labels are measured.
int char_width(const QFont& font, int n) {
  // For example, if '0' is 7 pixels wide in the font, n = 14 gives 98 pixels.
  return QFontMetrics(font).horizontalAdvance('0') * n;
}

QString entry_css(const QString& family, int pt) {
  return QString(
             "QLineEdit { background: %1; color: %2; border: 1px solid %3; padding: 3px 4px; %4 }"
             "QLineEdit:focus { border: 1px solid %5; }")
      .arg(colors::bg_input, colors::text_primary, colors::border, css_font(family, pt), colors::accent);
}

// pady fills %3 and padx fills %4, because CSS padding lists vertical then horizontal. So padx 16
// and pady 8 give "padding: 8px 16px".
QString button_css(const QString& bg, const QString& fg, const QString& font_css, int padx, int pady) {
  return QString("QPushButton { background: %1; color: %2; border: none; padding: %3px %4px; %5 }")
      .arg(bg, fg)
      .arg(pady)
      .arg(padx)
      .arg(font_css);
}

// A settings card: a white frame with a 1-pixel border and its heading.
QWidget* make_settings_card(QWidget* parent, const QString& heading, int heading_below, QVBoxLayout** rows) {
  auto* card = new QWidget(parent);
  card->setObjectName("settings_card");
  // The object name limits the style sheet selector to the card itself, not its children.
  // WA_StyledBackground lets a plain QWidget paint that background.
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(
      QString("QWidget#settings_card { background: %1; border: 1px solid %2; }").arg(colors::bg_card, colors::border));
  auto* v = new QVBoxLayout(card);
  // The bottom margin is zero because each card's rows supply their own trailing space.
  v->setContentsMargins(16, 16, 16, 0);
  v->setSpacing(0);
  v->addWidget(styled_label(card, heading, "Segoe UI Semibold", 12, colors::text_primary, colors::bg_card), 0,
               Qt::AlignLeft);
  v->addSpacing(heading_below);
  *rows = v;
  return card;
}

QLabel* row_label(QWidget* parent, const QString& text) {
  auto* l = styled_label(parent, text, "Segoe UI", 11, colors::text_secondary, colors::bg_card);
  // Every row label is 14 characters wide, so the controls after the labels start at the same x.
  l->setFixedWidth(char_width(ui_font("Segoe UI", 11), 14));
  return l;
}

}  // namespace

std::optional<QString> check_port_text(const QString& text) {
  // A decimal whole number, blanks at either end allowed; the same form the
  // server reads at start, so a saved port is always one it can use.
  const QString t = text.trimmed();
  // The sign is split off only so that "-80" gets the range message rather than "must be a
  // number".
  const bool negative = t.startsWith('-');
  const QString digits = negative ? t.mid(1) : t;
  if (digits.isEmpty()) return QString("Port must be a number");
  for (const QChar c : digits) {
    if (c < '0' || c > '9') return QString("Port must be a number");
  }
  bool fits = false;
  const qlonglong value = digits.toLongLong(&fits);
  // Examples: " 8080 " passes; "80", "70000" and "-2000" get the range message; "", "-" and "8o80"
  // get "must be a number". A digit string too long for qlonglong leaves fits false and also gets
  // the range message.
  if (negative || !fits || value < 1024 || value > 65535) return QString("Port must be between 1024 and 65535");
  return std::nullopt;
}

QString settings_saved_text(const std::filesystem::path& settings_file) {
  // The path's UTF-8 bytes are copied into a std::string before qstr converts them.
  const auto u8 = settings_file.u8string();
  return QString("Settings saved successfully!\n\nSettings file location:\n%1\n\nSome settings may require a restart.")
      .arg(qstr(std::string(u8.begin(), u8.end())));
}

SettingsWindow::SettingsWindow(QWidget* parent, Settings& settings, std::filesystem::path app_dir, bool is_post_upgrade,
                               const QString& icon_path, SettingsWindowIo io)
    : QDialog(parent), settings_(settings), app_dir_(std::move(app_dir)), io_(std::move(io)) {
  // Errors use QMessageBox::critical; every other kind uses QMessageBox::information.
  if (!io_.message) {
    io_.message = [](QWidget* p, SettingsWindowIo::Kind kind, const QString& title, const QString& text) {
      if (kind == SettingsWindowIo::Kind::error) {
        QMessageBox::critical(p, title, text);
      } else {
        QMessageBox::information(p, title, text);
      }
    };
  }
  if (!io_.choose_folder) {
    io_.choose_folder = [](QWidget* p, const QString& title) {
      // An empty result means nothing was chosen, and browse ignores it.
      return QFileDialog::getExistingDirectory(p, title, QString(), QFileDialog::ShowDirsOnly);
    };
  }

  setWindowTitle("Settings");
  setObjectName("settings_window");
  // With the upgrade banner shown, the dialog is 80 pixels taller.
  setFixedSize(600, is_post_upgrade ? 760 : 680);
  setModal(true);
  // Application-modal, so the main window takes no input while Settings is open.
  setWindowModality(Qt::ApplicationModal);
  setStyleSheet(QString("QDialog#settings_window { background: %1; }").arg(colors::bg_main));
  if (!icon_path.isEmpty() && QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 24, 24, 24);
  v->setSpacing(0);

  if (is_post_upgrade) {
    banner_ = new QLabel(this);
    banner_->setObjectName("upgrade_banner");
    set_emoji_text(banner_,
                   QString("⚠  Server updated to v%1 — please install the matching Android APKs from this release "
                           "archive.")
                       .arg(qstr(APP_VERSION)));
    banner_->setWordWrap(true);
    banner_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner_->setFont(ui_font("Segoe UI Semibold", 10));
    banner_->setStyleSheet(QString("QLabel#upgrade_banner { background: #C62828; color: #FFFFFF; border: 1px solid "
                                   "#8E0000; padding: 10px 14px; %1 }")
                               .arg(css_font("Segoe UI Semibold", 10)));
    // 520 plus 14 pixels of padding on each side plus the 1-pixel border on each side gives 550.
    banner_->setMaximumWidth(520 + 2 * 14 + 2);
    v->addWidget(banner_);
    v->addSpacing(12);
  }

  v->addWidget(styled_label(this, "⚙️  Settings", "Segoe UI Semibold", 16, colors::text_primary, colors::bg_main),
               0, Qt::AlignLeft);
  v->addSpacing(15);
  v->addWidget(build_server_card(this));
  v->addSpacing(12);
  v->addWidget(build_msfs_card(this));
  v->addSpacing(12);
  v->addWidget(build_paths_card(this));
  v->addSpacing(12);
  v->addWidget(build_logging_card(this));
  v->addSpacing(16);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(0);
  buttons->addStretch(1);
  cancel_button_ = new QPushButton("Cancel", this);
  cancel_button_->setFont(ui_font("Segoe UI", 10));
  cancel_button_->setCursor(Qt::PointingHandCursor);
  // Auto-default is off so that pressing Enter in an entry does not click Cancel or Save.
  cancel_button_->setAutoDefault(false);
  cancel_button_->setStyleSheet(button_css(colors::bg_input, colors::text_primary, css_font("Segoe UI", 10), 16, 8));
  save_button_ = new QPushButton("Save Settings", this);
  save_button_->setFont(ui_font("Segoe UI Semibold", 11, FontStyle::bold));
  save_button_->setCursor(Qt::PointingHandCursor);
  save_button_->setAutoDefault(false);
  save_button_->setStyleSheet(
      button_css(colors::accent, "#ffffff", css_font("Segoe UI Semibold", 11, FontStyle::bold), 20, 8));
  buttons->addWidget(cancel_button_);
  buttons->addSpacing(8);
  buttons->addWidget(save_button_);
  v->addLayout(buttons);
  v->addStretch(1);

  // Cancel closes the dialog without touching settings_. Save closes it only when save() succeeds,
  // through accept().
  QObject::connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
}

QWidget* SettingsWindow::build_server_card(QWidget* parent) {
  QVBoxLayout* rows = nullptr;
  auto* card = make_settings_card(parent, "🌐  Server Settings", 8, &rows);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);
  row->addWidget(row_label(card, "WebSocket Port:"));
  row->addSpacing(8);
  port_ = new QLineEdit(card);
  port_->setObjectName("port");
  port_->setFont(ui_font("Segoe UI", 11));
  port_->setStyleSheet(entry_css("Segoe UI", 11));
  port_->setFixedWidth(char_width(port_->font(), 12) + 10);
  // The stored text is shown as it is, even if invalid; it is checked only on Save.
  port_->setText(qstr(settings_.get_or("Server", "port", "")));
  row->addWidget(port_);
  row->addStretch(1);
  rows->addLayout(row);

  auto_exit_ = new QCheckBox("Close server when MSFS exits", card);
  auto_exit_->setFont(ui_font("Segoe UI", 11));
  auto_exit_->setStyleSheet(QString("QCheckBox { color: %1; background: %2; %3 } QCheckBox:hover { color: %4; }")
                                .arg(colors::text_primary, colors::bg_card, css_font("Segoe UI", 11), colors::accent));
  // A stored value that does not read as a boolean shows the box cleared.
  auto_exit_->setChecked(settings_.get_bool("Server", "auto_exit_on_msfs_close").value_or(false));
  rows->addWidget(auto_exit_, 0, Qt::AlignLeft);
  auto* hint =
      styled_label(card, "Auto-quit ~10 s after MSFS closes.", "Segoe UI", 9, colors::text_secondary, colors::bg_card);
  hint->setContentsMargins(24, 0, 0, 0);
  rows->addWidget(hint, 0, Qt::AlignLeft);
  rows->addSpacing(12);
  return card;
}

QWidget* SettingsWindow::build_msfs_card(QWidget* parent) {
  QVBoxLayout* rows = nullptr;
  auto* card = make_settings_card(parent, "✈️  MSFS Settings", 8, &rows);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);
  row->addWidget(row_label(card, "MSFS Version:"));
  // A QButtonGroup is exclusive by default, so at most one version can be checked.
  versions_ = new QButtonGroup(card);
  const std::string stored = settings_.get_or("MSFS", "version", "");
  for (const char* version : VERSIONS) {
    auto* radio = new QRadioButton(version, card);
    radio->setObjectName(version);
    radio->setFont(ui_font("Segoe UI", 11));
    radio->setStyleSheet(QString("QRadioButton { color: %1; background: %2; %3 }")
                             .arg(colors::text_primary, colors::bg_card, css_font("Segoe UI", 11)));
    // Neither button is set for a stored value that is neither version.
    radio->setChecked(stored == version);
    versions_->addButton(radio);
    row->addSpacing(8);
    row->addWidget(radio);
    row->addSpacing(8);
  }
  row->addStretch(1);
  rows->addLayout(row);
  return card;
}

QWidget* SettingsWindow::build_paths_card(QWidget* parent) {
  QVBoxLayout* rows = nullptr;
  // The heading gets only 4 pixels below it because a hint line follows directly.
  auto* card = make_settings_card(parent, "📁  Community Folder Paths", 4, &rows);
  rows->addWidget(styled_label(card, "Used for setup health checks (read-only).", "Segoe UI", 9, colors::text_secondary,
                               colors::bg_card),
                  0, Qt::AlignLeft);
  rows->addSpacing(8);
  const char* labels[] = {"MSFS 2020:", "MSFS 2024:"};
  const char* keys[] = {"community_2020", "community_2024"};
  // Index 0 is the 2020 folder and index 1 the 2024 folder in paths_ and browse_, the same order
  // save() writes them.
  for (int i = 0; i < 2; ++i) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(0);
    auto* label = styled_label(card, labels[i], "Segoe UI", 10, colors::text_secondary, colors::bg_card);
    label->setFixedWidth(char_width(ui_font("Segoe UI", 10), 14));
    row->addWidget(label);
    row->addSpacing(8);
    paths_[i] = new QLineEdit(card);
    paths_[i]->setObjectName(keys[i]);
    paths_[i]->setFont(ui_font("Segoe UI", 10));
    paths_[i]->setStyleSheet(entry_css("Segoe UI", 10));
    paths_[i]->setFixedWidth(char_width(paths_[i]->font(), 32));
    paths_[i]->setText(qstr(settings_.get_or("Paths", keys[i], "")));
    row->addWidget(paths_[i]);
    row->addSpacing(4);
    browse_[i] = new QPushButton("Browse…", card);
    browse_[i]->setFont(ui_font("Segoe UI", 9));
    browse_[i]->setCursor(Qt::PointingHandCursor);
    browse_[i]->setAutoDefault(false);
    browse_[i]->setStyleSheet(button_css(colors::bg_input, colors::text_primary, css_font("Segoe UI", 9), 8, 2));
    const QString label_text = labels[i];
    // i and the label are captured by value, so each Browse button fills its own row.
    QObject::connect(browse_[i], &QPushButton::clicked, this, [this, i, label_text] { browse(i, label_text); });
    row->addWidget(browse_[i]);
    row->addStretch(1);
    rows->addLayout(row);
  }
  return card;
}

QWidget* SettingsWindow::build_logging_card(QWidget* parent) {
  QVBoxLayout* rows = nullptr;
  auto* card = make_settings_card(parent, "📋  Logging", 8, &rows);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);
  row->addWidget(row_label(card, "Log Level:"));
  row->addSpacing(8);
  level_ = new QComboBox(card);
  level_->setObjectName("level");
  level_->setEditable(false);
  level_->setFont(ui_font("Segoe UI", 11));
  for (const char* level : LEVELS) level_->addItem(level);
  // A missing key reads as INFO.
  const QString stored = qstr(settings_.get_or("Logging", "level", "INFO"));
  const int found = level_->findText(stored, Qt::MatchExactly);
  level_->setCurrentIndex(found >= 0 ? found : level_->findText("INFO"));
  // Ten characters wide plus 30 pixels.
  level_->setFixedWidth(char_width(level_->font(), 10) + 30);
  row->addWidget(level_);
  row->addStretch(1);
  rows->addLayout(row);
  return card;
}

void SettingsWindow::browse(int index, const QString& label) {
  // The label keeps its colon, so the title reads, for example, "Select MSFS 2020: Community
  // Folder".
  const QString chosen = io_.choose_folder(this, QString("Select %1 Community Folder").arg(label));
  if (chosen.isEmpty()) return;
  QString path = chosen;
  // For example, "C:/Games/Community" becomes "C:\Games\Community".
  path.replace('/', '\\');
  paths_[index]->setText(path);
}

bool SettingsWindow::save() {
  // An invalid port shows the error, and nothing is written to settings_ or the file.
  if (const auto problem = check_port_text(port_->text())) {
    io_.message(this, SettingsWindowIo::Kind::error, "Invalid Port", *problem);
    return false;
  }
  settings_.set("Server", "port", port_->text().toStdString());
  settings_.set("Server", "auto_exit_on_msfs_close", auto_exit_->isChecked() ? "true" : "false");
  // When neither version is checked, no version is written and the stored value stays as it was.
  if (auto* chosen = versions_->checkedButton()) settings_.set("MSFS", "version", chosen->text().toStdString());
  // Paths are trimmed of surrounding blanks before being stored.
  settings_.set("Paths", "community_2020", paths_[0]->text().trimmed().toStdString());
  settings_.set("Paths", "community_2024", paths_[1]->text().trimmed().toStdString());
  settings_.set("Logging", "level", level_->currentText().toStdString());
  try {
    // If this throws, settings_ already holds the new values even though the file does not.
    save_settings(settings_, app_dir_);
  } catch (const std::exception&) {
    // save_settings has logged why; the window stays open for another try.
    return false;
  }
  log_info("Settings saved");
  // The message shows the full settings file path. accept() then closes the dialog.
  io_.message(this, SettingsWindowIo::Kind::information, "Settings Saved",
              settings_saved_text(settings_path(app_dir_)));
  accept();
  return true;
}

}  // namespace kvx::ui
