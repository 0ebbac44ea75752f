/*
 * Builds and updates the main window. The constructor only sets the size and style. build_ui must
 * then run once to create, from top to bottom, the menus, the header with its site link and
 * images, the connection-status card and the activity-log card. texts_ holds the current string of
 * each WindowText field and is the single store for them. Labels are created from texts_, set_text
 * writes it and pushes the value to the matching label or filter button, and the log view reads
 * its filter from it on every append. append_log, clear_log, render_console and refresh_text check
 * their widget pointers first, so calls made before build_ui only update texts_.
 */
#include "ui/main_window.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/constants.hpp"
#include "app/log.hpp"
#include "ui/clickable_label.hpp"
#include "ui/console_panel.hpp"
#include "ui/lanczos.hpp"
#include "ui/links.hpp"
#include "ui/log_view.hpp"
#include "ui/rounded_rect.hpp"
#include "ui/ui_style.hpp"

namespace kvx::ui {

namespace {

// Turns a WindowText value into its index in texts_ and text_labels_.
std::size_t idx(WindowText w) {
  return static_cast<std::size_t>(w);
}

// u8string yields UTF-8 code units of a separate char type. Copying them byte for byte gives a
// std::string that qstr and fmt accept, so non-ASCII resource paths survive the conversion.
std::string utf8_path(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Makes a label on the given background with its font set both as a QFont and in its stylesheet.
QLabel* plain_label(QWidget* parent, const QString& text, const QString& family, int pt, const char* colour,
                    const char* background, FontStyle style = FontStyle::normal) {
  auto* l = new QLabel(text, parent);
  l->setFont(ui_font(family, pt, style));
  l->setStyleSheet(
      QString("QLabel { color: %1; background: %2; %3 }").arg(colour, background, css_font(family, pt, style)));
  return l;
}

// CSS padding takes the vertical value before the horizontal one, so pady comes first: padx 10 and
// pady 4 give "padding: 4px 10px". A hover rule is appended only when hover_bg is given.
QString flat_button_css(const QString& bg, const QString& fg, const QString& font_css, int padx, int pady,
                        const QString& hover_bg = {}) {
  QString css = QString("QPushButton { background: %1; color: %2; border: none; padding: %3px %4px; %5 }")
                    .arg(bg, fg)
                    .arg(pady)
                    .arg(padx)
                    .arg(font_css);
  if (!hover_bg.isEmpty()) css += QString(" QPushButton:hover { background: %1; }").arg(hover_bg);
  return css;
}

// Loads an image file and scales it to exactly w x h; on failure error holds why.
QPixmap load_scaled(const QString& path, int w, int h, QString* error) {
  // QImageReader is used so that a failed read can report its errorString. The result is stretched
  // to exactly w x h, without keeping the aspect ratio.
  QImageReader reader(path);
  const QImage image = reader.read();
  // error must point to a QString; it is written only on failure.
  if (image.isNull()) {
    *error = reader.errorString();
    return {};
  }
  return QPixmap::fromImage(lanczos_resize(image, w, h));
}

}  // namespace

// Builds a titled card: a caption at the top left, an 8 px gap, then a body widget that takes the
// remaining height. The body is handed back through body without a layout, and the caller gives it
// one.
QWidget* make_card(QWidget* parent, const QString& caption, QWidget** body) {
  auto* card = new QWidget(parent);
  card->setObjectName("card");
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QString("QWidget#card { background: %1; }").arg(colors::bg_card));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 4, 16, 16);
  layout->setSpacing(0);
  auto* cap = plain_label(card, caption, "Segoe UI Semibold", 12, colors::text_secondary, colors::bg_card);
  cap->setObjectName("card_caption");
  layout->addWidget(cap, 0, Qt::AlignLeft);
  layout->addSpacing(8);
  *body = new QWidget(card);
  (*body)->setObjectName("card_body");
  (*body)->setAttribute(Qt::WA_StyledBackground, true);
  (*body)->setStyleSheet(QString("QWidget#card_body { background: %1; }").arg(colors::bg_card));
  layout->addWidget(*body, 1);
  return card;
}

// actions_ holds the callbacks for quit, settings, tray and about. Every use checks a callback
// before calling it, so an empty one does nothing.
MainWindow::MainWindow(MainWindowActions actions) : actions_(std::move(actions)) {
  setWindowTitle(qstr(APP_NAME));
  resize(1100, 680);
  setMinimumSize(900, 580);
  setObjectName("main_window");
  setStyleSheet(QString("QMainWindow#main_window { background: %1; }").arg(colors::bg_main));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the window ends the server, exactly as File > Exit does.
  event->ignore();
  if (actions_.quit) actions_.quit();
}

void MainWindow::build_menus() {
  auto* bar = menuBar();
  bar->setFont(ui_font("Segoe UI", 11));
  const QString menu_css = QString(
                               "QMenuBar { background: #ffffff; color: #1a1a1a; %1 }"
                               "QMenuBar::item { background: #ffffff; color: #1a1a1a; padding: 4px 10px; }"
                               "QMenuBar::item:selected { background: #e6f3ff; color: #0078d4; }"
                               "QMenu { background: #ffffff; color: #1a1a1a; border: 1px solid #d0d0d0; %1 }"
                               "QMenu::item { padding: 5px 24px 5px 16px; }"
                               "QMenu::item:selected { background: #e6f3ff; color: #0078d4; }"
                               "QMenu::separator { height: 1px; background: #d0d0d0; margin: 4px 8px; }")
                               .arg(css_font("Segoe UI", 11));
  bar->setStyleSheet(menu_css);

  // Each entry calls fn only when it is non-empty. The connection's context is the menu, so the
  // connection ends when the menu is destroyed.
  auto add = [](QMenu* menu, const QString& text, std::function<void()> fn) {
    auto* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, menu, [fn = std::move(fn)] {
      if (fn) fn();
    });
    return action;
  };

  auto* file = bar->addMenu("File");
  add(file, "⚙️  Settings", [this] {
    if (actions_.show_settings) actions_.show_settings();
  });
  file->addSeparator();
  add(file, "✕  Exit", [this] {
    if (actions_.quit) actions_.quit();
  });

  auto* view = bar->addMenu("View");
  add(view, "📥 Minimize to Tray", [this] {
    if (actions_.minimize_to_tray) actions_.minimize_to_tray();
  });

  auto* help = bar->addMenu("Help");
  add(help, "🌐 Website", open_merrowvane);
  add(help, "💬 Discord", open_discord);
  add(help, "📄 GitHub", open_github);
  add(help, "✈️  " + addon_site_name(), open_flightsim);
  help->addSeparator();
  add(help, "💙 Donate to Merrowvane FMC", open_donate);
  help->addSeparator();
  add(help, "ℹ️  About", [this] {
    if (actions_.show_about) actions_.show_about();
  });

  // Each popup menu gets the same stylesheet and font as the bar, and tear-off is turned off for
  // all three.
  for (auto* menu : {file, view, help}) {
    menu->setTearOffEnabled(false);
    menu->setFont(ui_font("Segoe UI", 11));
    menu->setStyleSheet(menu_css);
  }
}

// build_menus runs first. The log card gets stretch factor 1, so extra window height goes to the
// log while the header and status card keep their size.
void MainWindow::build_ui(const std::filesystem::path& resource_dir) {
  build_menus();
  auto* central = new QWidget(this);
  central->setObjectName("central");
  central->setAttribute(Qt::WA_StyledBackground, true);
  central->setStyleSheet(QString("QWidget#central { background: %1; }").arg(colors::bg_main));
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(0);
  layout->addWidget(build_header(resource_dir));
  layout->addSpacing(15);
  layout->addWidget(build_status_card());
  layout->addSpacing(16);
  layout->addWidget(build_log_card(), 1);
  setCentralWidget(central);
}

// Lays out the header in one row: the plane emoji; a title block that takes the spare width, with
// the site link, application name and version line centred; and the image column, with 30 px
// before it and 20 px after it.
QWidget* MainWindow::build_header(const std::filesystem::path& resource_dir) {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* plane = new QLabel(header);
  set_emoji_text(plane, "✈️");
  plane->setFont(ui_font("Segoe UI", 40));
  plane->setStyleSheet(QString("QLabel { background: %1; %2 }").arg(colors::bg_main, css_font("Segoe UI", 40)));
  row->addWidget(plane, 0, Qt::AlignVCenter);
  row->addSpacing(12);

  auto* title_block = new QWidget(header);
  auto* lines = new QVBoxLayout(title_block);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  auto* link = new ClickableLabel(title_block);
  link->setObjectName("site_link");
  link->setText(site_label());
  link->setFont(ui_font("Segoe UI", 16));
  link->setStyleSheet(QString("QLabel { color: %1; background: %2; %3 }")
                          .arg(colors::accent, colors::bg_main, css_font("Segoe UI", 16)));
  link->set_action(open_merrowvane);
  lines->addWidget(link, 0, Qt::AlignHCenter);
  lines->addWidget(
      plain_label(title_block, qstr(APP_NAME), "Segoe UI Semibold", 24, colors::text_primary, colors::bg_main), 0,
      Qt::AlignHCenter);
  const QString version = QString("Version %1  •  PMDG 737 & 777  •  iFly 737 MAX  •  FlyByWire A320  •  Fenix A320")
                              .arg(qstr(APP_VERSION));
  lines->addWidget(plain_label(title_block, version, "Segoe UI", 12, colors::text_secondary, colors::bg_main), 0,
                   Qt::AlignHCenter);
  row->addWidget(title_block, 1, Qt::AlignVCenter);

  row->addSpacing(30);
  row->addWidget(build_image_column(resource_dir), 0, Qt::AlignVCenter);
  row->addSpacing(20);
  return header;
}

// Builds the logo and the donate widget from files in resource_dir, each with a fallback. The logo
// is a clickable 150x70 picture, or "[Logo]" text if the file is missing, or red "[Logo Error]"
// text if it cannot be read. The donate widget is a clickable 150x40 picture, or a flat button if
// the file is missing or unreadable. Both failures are logged at debug level only.
QWidget* MainWindow::build_image_column(const std::filesystem::path& resource_dir) {
  auto* column = new QWidget(this);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  const std::filesystem::path logo_path = resource_dir / "LogoQuen.jpg";
  const QString logo_q = qstr(utf8_path(logo_path));
  if (!QFileInfo::exists(logo_q)) {
    log_debug(fmt::format("Logo not found: {}", utf8_path(logo_path)));
    logo_ = plain_label(column, "[Logo]", "Segoe UI", 10, colors::text_secondary, colors::bg_main);
  } else {
    QString error;
    const QPixmap pix = load_scaled(logo_q, 150, 70, &error);
    if (pix.isNull()) {
      log_debug(fmt::format("Logo load error: {}", error.toStdString()));
      logo_ = plain_label(column, "[Logo Error]", "Segoe UI", 9, "red", colors::bg_main);
    } else {
      auto* logo = new ClickableLabel(column);
      logo->setPixmap(pix);
      logo->setFixedSize(150, 70);
      logo->set_action(open_video_channel);
      logo_ = logo;
    }
  }
  // The object name is set after the branch, so whichever widget was chosen can be found under the
  // same name; the same holds for the donate widget below.
  logo_->setObjectName("logo");
  v->addWidget(logo_, 0, Qt::AlignHCenter);
  v->addSpacing(4);

  const std::filesystem::path donate_path = resource_dir / "Donate.jpeg";
  const QString donate_q = qstr(utf8_path(donate_path));
  QPixmap donate_pix;
  if (!QFileInfo::exists(donate_q)) {
    log_debug(fmt::format("Donate image not found: {}", utf8_path(donate_path)));
  } else {
    QString error;
    donate_pix = load_scaled(donate_q, 150, 40, &error);
    if (donate_pix.isNull()) log_debug(fmt::format("Donate button load error: {}", error.toStdString()));
  }
  if (!donate_pix.isNull()) {
    auto* img = new ClickableLabel(column);
    img->setPixmap(donate_pix);
    img->setFixedSize(150, 40);
    img->set_action(open_donate);
    donate_ = img;
  } else {
    auto* button = new QPushButton("💙 Donate", column);
    button->setFont(ui_font("Segoe UI", 9));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(flat_button_css(colors::accent, "#ffffff", css_font("Segoe UI", 9), 10, 4));
    QObject::connect(button, &QPushButton::clicked, button, [] { open_donate(); });
    donate_ = button;
  }
  donate_->setObjectName("donate");
  v->addWidget(donate_, 0, Qt::AlignHCenter);
  v->addSpacing(8);
  return column;
}

// The left side is a grid of the three status rows; the right side is the console panel above the
// tray button. Rows are numbered 0, 1 and 2, and that number indexes pills_ and names the row's
// widgets.
QWidget* MainWindow::build_status_card() {
  QWidget* body = nullptr;
  auto* card = make_card(this, " Connection Status ", &body);
  auto* h = new QHBoxLayout(body);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(16);

  auto* left = new QWidget(body);
  auto* grid = new QGridLayout(left);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  // Column 0 holds the icons (at least 50 px), column 1 the names (at least 90 px), and column 2
  // takes all the spare width.
  grid->setColumnMinimumWidth(0, 50);
  grid->setColumnMinimumWidth(1, 90);
  grid->setColumnStretch(2, 1);
  build_modern_status_row(grid, "🖥️", "MSFS", WindowText::msfs_text, 0, false);
  build_modern_status_row(grid, "📱", "Android", WindowText::android_text, 1, true);
  build_modern_status_row(grid, "🌐", "Server", WindowText::server_text, 2, false);
  // The status rows occupy grid rows 0, 2 and 4; stretching row 6 pushes them to the top of the
  // grid.
  grid->setRowStretch(6, 1);
  h->addWidget(left, 1, Qt::AlignTop);

  auto* right = new QWidget(body);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(0);
  console_ = new ConsolePanel(right);
  rv->addWidget(console_, 0, Qt::AlignRight | Qt::AlignTop);
  rv->addSpacing(8);
  auto* tray_button = new QPushButton("📥 Minimize to Tray", right);
  tray_button->setObjectName("tray_button");
  tray_button->setFont(ui_font("Segoe UI", 9));
  tray_button->setFlat(true);
  tray_button->setCursor(Qt::PointingHandCursor);
  tray_button->setStyleSheet(flat_button_css("#0066cc", "#ffffff", css_font("Segoe UI", 9), 10, 4, "#0052a3"));
  // The tray button runs the same callback as View > Minimize to Tray.
  QObject::connect(tray_button, &QPushButton::clicked, this, [this] {
    if (actions_.minimize_to_tray) actions_.minimize_to_tray();
  });
  rv->addWidget(tray_button, 0, Qt::AlignRight);
  h->addWidget(right, 0, Qt::AlignTop | Qt::AlignRight);
  return card;
}

// Places one status row in grid row 2 * row: an icon, the name with a colon, and a cell holding
// the pill, the field's text from texts_ and, when with_badge is set, the badge text. The pill is
// stored in pills_ at index row through at(), which throws for a row outside the array. The labels
// are registered in text_labels_ so that refresh_text can update them later.
void MainWindow::build_modern_status_row(QGridLayout* grid, const QString& icon, const QString& name, WindowText field,
                                         int row, bool with_badge) {
  QWidget* parent = grid->parentWidget();
  auto* icon_label = new QLabel(parent);
  set_emoji_text(icon_label, icon);
  icon_label->setFont(ui_font("Segoe UI Symbol", 14));
  icon_label->setStyleSheet(QString("QLabel { color: %1; background: %2; padding: 6px 8px 6px 0px; %3 }")
                                .arg(colors::text_primary, colors::bg_card, css_font("Segoe UI Symbol", 14)));
  grid->addWidget(icon_label, 2 * row, 0, Qt::AlignLeft | Qt::AlignVCenter);

  auto* name_label = plain_label(parent, name + ":", "Segoe UI Semibold", 13, colors::text_primary, colors::bg_card);
  // Adds padding by rewriting the stylesheet that plain_label produced, which relies on that
  // stylesheet starting with "QLabel {".
  name_label->setStyleSheet(name_label->styleSheet().replace("QLabel {", "QLabel { padding: 6px 8px 6px 0px;"));
  grid->addWidget(name_label, 2 * row, 1, Qt::AlignLeft | Qt::AlignVCenter);

  auto* cell = new QWidget(parent);
  auto* h = new QHBoxLayout(cell);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* pill = new PillWidget(cell);
  pill->setObjectName(QString("pill_%1").arg(row));
  pills_.at(static_cast<std::size_t>(row)) = pill;
  h->addWidget(pill);
  h->addSpacing(10);
  auto* text = plain_label(cell, qstr(texts_[idx(field)]), "Segoe UI", 12, colors::text_secondary, colors::bg_card);
  text->setObjectName(QString("status_text_%1").arg(row));
  text_labels_[idx(field)] = text;
  h->addWidget(text);
  if (with_badge) {
    h->addSpacing(5);
    auto* badge = plain_label(cell, qstr(texts_[idx(WindowText::android_badge_text)]), "Segoe UI Semibold", 11,
                              "#0066cc", colors::bg_card);
    badge->setObjectName("android_badge");
    text_labels_[idx(WindowText::android_badge_text)] = badge;
    h->addWidget(badge);
  }
  h->addStretch(1);
  grid->addWidget(cell, 2 * row, 2, Qt::AlignVCenter);
}

// Builds the filter bar (the label, one radio button each for ALL, INFO and ERROR, then Clear)
// above the log view, which takes all the remaining height.
QWidget* MainWindow::build_log_card() {
  QWidget* body = nullptr;
  auto* card = make_card(this, " Activity Log ", &body);
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* bar = new QWidget(body);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  h->addWidget(plain_label(bar, "Filter:", "Segoe UI", 10, colors::text_secondary, colors::bg_card));
  h->addSpacing(8);
  filter_group_ = new QButtonGroup(bar);
  for (const char* level : {"ALL", "INFO", "ERROR"}) {
    auto* radio = new QRadioButton(level, bar);
    radio->setObjectName(QString("filter_%1").arg(level));
    radio->setFont(ui_font("Segoe UI", 10));
    radio->setStyleSheet(QString("QRadioButton { color: %1; background: %2; %3 } QRadioButton:hover { color: %4; }")
                             .arg(colors::text_primary, colors::bg_card, css_font("Segoe UI", 10), colors::accent));
    // The initial check is set before the toggled connection below, so building the bar neither
    // writes texts_ nor calls apply_log_filter. If the stored filter names none of the three
    // levels, no button starts checked.
    radio->setChecked(texts_[idx(WindowText::log_filter)] == level);
    filter_group_->addButton(radio);
    // Only the button that turns on acts. Switching levels therefore runs the handler once, for
    // the new level, and not also for the button turning off.
    QObject::connect(radio, &QRadioButton::toggled, this, [this, level = QString(level)](bool on) {
      if (!on) return;
      texts_[idx(WindowText::log_filter)] = level.toStdString();
      apply_log_filter();
    });
    h->addSpacing(6);
    h->addWidget(radio);
    h->addSpacing(6);
  }
  h->addStretch(1);
  clear_button_ = new QPushButton("🗑️  Clear", bar);
  clear_button_->setObjectName("clear_button");
  clear_button_->setFont(ui_font("Segoe UI", 10));
  clear_button_->setFlat(true);
  clear_button_->setCursor(Qt::PointingHandCursor);
  clear_button_->setStyleSheet(
      flat_button_css(colors::bg_input, colors::text_primary, css_font("Segoe UI", 10), 10, 6));
  QObject::connect(clear_button_, &QPushButton::clicked, this, [this] { clear_log(); });
  h->addWidget(clear_button_);
  v->addWidget(bar);
  v->addSpacing(10);

  log_view_ = new ActivityLogView(body);
  // The view reads the filter from texts_ on every append. A change made by the radio buttons or
  // by set_text applies to the next line without further wiring.
  log_view_->set_filter_source([this] { return qstr(texts_[idx(WindowText::log_filter)]); });
  v->addWidget(log_view_, 1);
  return card;
}

void MainWindow::set_text(WindowText which, const std::string& value) {
  // at() throws for an index outside texts_. The stored value is kept even when no widget shows it
  // yet.
  texts_.at(idx(which)) = value;
  refresh_text(which);
}

void MainWindow::refresh_text(WindowText which) {
  // The log filter has no label; it is shown by checking the radio button whose text equals the
  // stored value. When that changes the button's state, toggled fires, which stores the same value
  // again and calls apply_log_filter. A value that matches no button leaves the checked button
  // unchanged.
  if (which == WindowText::log_filter) {
    if (!filter_group_) return;
    for (auto* b : filter_group_->buttons()) {
      if (b->text().toStdString() == texts_[idx(which)]) b->setChecked(true);
    }
    return;
  }
  // A field with no registered label, for example before build_ui, only keeps its value in texts_.
  if (auto* l = text_labels_[idx(which)].data()) l->setText(qstr(texts_[idx(which)]));
}

std::string MainWindow::text(WindowText which) const {
  return texts_.at(idx(which));
}

void MainWindow::set_modern_status(int row, Status status) {
  // A row outside pills_, or a row whose pill has not been built, is ignored.
  if (row < 0 || row >= static_cast<int>(pills_.size())) return;
  if (auto* p = pills_[static_cast<std::size_t>(row)]) p->set_look(pill_look(status));
}

PillWidget* MainWindow::pill(int row) const {
  // Returns null for a row outside pills_; inside the range it returns whatever pointer pills_
  // holds.
  if (row < 0 || row >= static_cast<int>(pills_.size())) return nullptr;
  return pills_[static_cast<std::size_t>(row)];
}

void MainWindow::append_log(const std::string& level, const std::string& line) {
  // This and the two methods below do nothing until build_ui has created their widgets.
  if (log_view_) log_view_->append_log(qstr(level), qstr(line));
}

void MainWindow::clear_log() {
  if (log_view_) log_view_->clear_log();
}

void MainWindow::render_console(const std::vector<ConsoleRow>& rows) {
  if (console_) console_->render_rows(rows);
}

}  // namespace kvx::ui
