#include "ui/qt_shell.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/constants.hpp"

namespace kvx {

namespace {

// The main window; its close button quits the program as File > Exit does.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(std::function<void()>* quit) : quit_(quit) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (quit_ && *quit_) (*quit_)();
  }

 private:
  std::function<void()>* quit_;
};

QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QtShell::QtShell() = default;
QtShell::~QtShell() {
  if (window_) delete window_.data();
}

int QtShell::run() {
  return QApplication::exec();
}

void QtShell::post(std::chrono::milliseconds delay, std::function<void()> fn) {
  // Queued to the GUI thread first, so the timer is started there; timers of
  // the same delay started in order fire in order.
  QMetaObject::invokeMethod(
      this,
      [this, delay, fn = std::move(fn)]() mutable {
        if (delay.count() <= 0) {
          fn();
        } else {
          QTimer::singleShot(delay, this, std::move(fn));
        }
      },
      Qt::QueuedConnection);
}

void QtShell::create_window() {
  window_ = new MainWindow(&quit_);
  window_->setWindowTitle(q(std::string(APP_NAME)));
  window_->resize(1100, 680);
  window_->setMinimumSize(900, 580);
  window_->setStyleSheet("QMainWindow { background: #f0f2f5; }");
}

bool QtShell::set_window_icon(const std::string& path) {
  if (!QFile::exists(q(path))) return false;
  window_->setWindowIcon(QIcon(q(path)));
  return true;
}

void QtShell::build_ui() {
  auto* central = new QWidget(window_);
  auto* layout = new QVBoxLayout(central);
  static const char* names[] = {"MSFS", "Android", "Server"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QLabel(central);
    row->setObjectName(QString("status_row_%1").arg(i));
    pills_[static_cast<std::size_t>(i)] = row;
    layout->addWidget(row);
    (void)names;
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = new QLabel(q(texts_[i]), central);
    layout->addWidget(labels_[i]);
  }
  auto* console = new QWidget(central);
  console->setStyleSheet("background: black;");
  console_layout_ = new QVBoxLayout(console);
  layout->addWidget(console);
  log_view_ = new QPlainTextEdit(central);
  log_view_->setReadOnly(true);
  layout->addWidget(log_view_, 1);
  window_->setCentralWidget(central);
  window_->show();
}

void QtShell::append_log(const std::string&, const std::string& line) {
  if (log_view_) log_view_->appendPlainText(q(line));
}

void QtShell::set_text(WindowText which, const std::string& value) {
  const auto i = static_cast<std::size_t>(which);
  texts_.at(i) = value;
  if (labels_[i]) labels_[i]->setText(q(value));
}

std::string QtShell::text(WindowText which) const {
  return texts_.at(static_cast<std::size_t>(which));
}

void QtShell::set_modern_status(int row, Status status) {
  if (row < 0 || row > 2 || !pills_[static_cast<std::size_t>(row)]) return;
  pills_[static_cast<std::size_t>(row)]->setText(QString::fromUtf8(to_string(status).data()));
}

void QtShell::render_console(const std::vector<ConsoleRow>& rows) {
  if (!console_layout_) return;
  while (auto* item = console_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (rows.empty()) {
    auto* idle = new QLabel("Server idle");
    idle->setStyleSheet("color: #9ca3af;");
    console_layout_->addWidget(idle);
    return;
  }
  for (const auto& r : rows) {
    auto* l = new QLabel(q(r.text));
    l->setStyleSheet(QString("color: %1;").arg(q(r.colour)));
    console_layout_->addWidget(l);
  }
}

void QtShell::destroy_window() {
  if (window_) {
    window_->hide();
    window_->deleteLater();
  }
  QCoreApplication::quit();
}

}  // namespace kvx
