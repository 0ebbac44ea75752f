/*
 * Helpers for Qt widget tests: one QApplication for the whole process, created on first use, an
 * event pump, off-screen rendering of a widget into an image, and writing a JPEG of one colour.
 * pump_events calls qt_app first, so the application always exists before events run.
 */
#include "ui/ui_test_support.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdlib>

namespace kvx::test {

QApplication& qt_app() {
  static QApplication* app = [] {
    // Overwrite flag 0 keeps any platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the life of the process: Qt must outlive every widget a test leaks.
    return new QApplication(argc, argv);
  }();
  return *app;
}

void pump_events() {
  qt_app();
  // Five fixed rounds, so events posted by one round's handlers run in a later round.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

QImage render(QWidget* widget) {
  widget->ensurePolished();
  QImage image(widget->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget->render(&image);
  return image;
}

void write_jpeg(const std::filesystem::path& path, int w, int h, const QColor& colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString(path.string()), "JPEG", 95);
}

}  // namespace kvx::test
