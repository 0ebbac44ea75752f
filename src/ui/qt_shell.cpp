/*
 * Implements the ShellPort calls on Qt Widgets. It owns the main window, the tray controller and
 * at most one Settings and one About window, and forwards the app's calls to the window or tray;
 * each call does nothing while its target does not exist. Menu and tray commands come back through
 * lambdas that capture this, handed to MainWindow and TrayController, so the shell must outlive
 * both. create_window must run before build_ui, which builds and shows the window. Work started on
 * other threads goes through post, which queues it to the GUI thread.
 */
#include "ui/qt_shell.hpp"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/log.hpp"
#include "ui/about_window.hpp"
#include "ui/main_window.hpp"
#include "ui/taskbar.hpp"
#include "ui/tray.hpp"
#include "ui/ui_style.hpp"

namespace kvx {

QtShell::QtShell() = default;

// The tray goes first, then the window. QPointer reads null once the window has been deleted, for
// example after deleteLater in destroy_window, so it is not deleted twice.
QtShell::~QtShell() {
  tray_.reset();
  if (window_) delete window_.data();
}

int QtShell::run() {
  return QApplication::exec();
}

void QtShell::set_settings(Settings* settings, std::filesystem::path app_dir) {
  settings_ = settings;
  app_dir_ = std::move(app_dir);
}

void QtShell::post(std::chrono::milliseconds delay, std::function<void()> fn) {
  // Queued to the GUI thread first, so the timer is started there; timers of
  // the same delay started in order fire in order.
  QMetaObject::invokeMethod(
      this,
      [this, delay, fn = std::move(fn)]() mutable {
        // A zero or negative delay runs fn inside the queued call itself, with no timer.
        if (delay.count() <= 0) {
          fn();
        } else {
          // The timer uses this as its context object, so Qt drops it if the shell is destroyed
          // before it fires.
          QTimer::singleShot(delay, this, std::move(fn));
        }
      },
      Qt::QueuedConnection);
}

// Does nothing until set_quit_handler has supplied a handler.
void QtShell::quit() {
  if (quit_) quit_();
}

void QtShell::create_window() {
  ui::MainWindowActions actions;
  actions.quit = [this] { quit(); };
  actions.show_settings = [this] { show_settings(); };
  actions.show_about = [this] { show_about(); };
  actions.minimize_to_tray = [this] { minimize_to_tray(); };
  window_ = new ui::MainWindow(std::move(actions));
}

// A missing file leaves both the stored path and the window's icon unchanged. The path is kept
// even when there is no window yet, because the Settings and About windows made later use
// icon_path_.
bool QtShell::set_window_icon(const std::string& path) {
  const QString p = ui::qstr(path);
  if (!QFile::exists(p)) return false;
  icon_path_ = p;
  if (window_) window_->setWindowIcon(QIcon(p));
  return true;
}

// Does nothing before create_window. resource_dir_ should already have been set through
// set_resource_dir.
void QtShell::build_ui() {
  if (!window_) return;
  window_->build_ui(resource_dir_);
  window_->show();
}

void QtShell::create_tray_icon() {
  ui::TrayActions actions;
  actions.show_window = [this] { show_window(); };
  actions.minimize_to_tray = [this] { minimize_to_tray(); };
  actions.show_settings = [this] { show_settings(); };
  actions.quit = [this] { quit(); };
  actions.post = [this](std::function<void()> fn) { post(std::move(fn)); };
  tray_ = std::make_unique<ui::TrayController>(std::move(actions));
  tray_->create_tray_icon();
}

void QtShell::stop_tray() {
  if (tray_) tray_->stop();
}

void QtShell::append_log(const std::string& level, const std::string& line) {
  if (window_) window_->append_log(level, line);
}

void QtShell::set_text(WindowText which, const std::string& value) {
  if (window_) window_->set_text(which, value);
}

std::string QtShell::text(WindowText which) const {
  return window_ ? window_->text(which) : std::string();
}

void QtShell::set_modern_status(int row, Status status) {
  if (window_) window_->set_modern_status(row, status);
}

void QtShell::update_tray_icon(bool connected) {
  if (tray_) tray_->update_tray_icon(connected);
}

void QtShell::render_console(const std::vector<ConsoleRow>& rows) {
  if (window_) window_->render_console(rows);
}

// Posted rather than run directly, so this may be called from any thread while the window itself
// is still opened on the GUI thread.
void QtShell::show_settings() {
  post([this] { show_settings_window(false); });
}

void QtShell::show_settings_window(bool is_post_upgrade) {
  // Does nothing until set_settings has provided the Settings object.
  if (!settings_) return;
  if (settings_window_) {
    // One Settings window at a time: a second request brings the open one forward.
    settings_window_->raise();
    settings_window_->activateWindow();
    return;
  }
  auto* w = new ui::SettingsWindow(window_, *settings_, app_dir_, is_post_upgrade, icon_path_, settings_io_);
  // The window is parented to the main window and deleted on close. That nulls the QPointer, so
  // the next request builds a fresh window.
  w->setAttribute(Qt::WA_DeleteOnClose);
  settings_window_ = w;
  w->show();
  w->raise();
  w->activateWindow();
}

void QtShell::show_about() {
  if (about_window_) {
    about_window_->raise();
    about_window_->activateWindow();
    return;
  }
  // Built the same way as the Settings window: a single instance, deleted on close and tracked by
  // QPointer.
  auto* w = new ui::AboutWindow(window_, icon_path_);
  w->setAttribute(Qt::WA_DeleteOnClose);
  about_window_ = w;
  w->show();
  w->raise();
  w->activateWindow();
}

void QtShell::show_window() {
  // Each step is a separate post, so restoring or showing, raising, activating and bringing back
  // the taskbar button run as successive queued calls in that order.
  post([this] {
    if (!window_) return;
    if (window_->isMinimized()) {
      window_->showNormal();
    } else {
      window_->show();
    }
  });
  post([this] {
    if (window_) window_->raise();
  });
  post([this] {
    if (window_) window_->activateWindow();
  });
  post([this] { show_taskbar_icon(true); });
}

void QtShell::minimize_to_tray() {
  if (!window_) return;
  // Hidden without a tray there would be no way back to the window: minimise it instead.
  if (!tray_ || !tray_->exists() || !QSystemTrayIcon::isSystemTrayAvailable()) {
    window_->showMinimized();
    log_debug("No system tray: window minimized instead of hidden");
    return;
  }
  window_->hide();
  // Posted, like the taskbar step in show_window, so it runs after the hide has been processed in
  // this call.
  post([this] { show_taskbar_icon(false); });
  log_debug("Minimized to tray");
}

void QtShell::show_taskbar_icon(bool show) {
  ui::show_taskbar_button(window_, show);
}

// The child windows are closed before the main window is hidden and queued for deletion.
// QCoreApplication::quit then makes the exec() in run() return.
void QtShell::destroy_window() {
  if (settings_window_) settings_window_->close();
  if (about_window_) about_window_->close();
  if (window_) {
    window_->hide();
    window_->deleteLater();
  }
  QCoreApplication::quit();
}

}  // namespace kvx
