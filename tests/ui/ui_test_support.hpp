#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>

#include <filesystem>

class QWidget;

namespace kvx::test {

// The one QApplication of the test binary (offscreen unless a platform is set).
QApplication& qt_app();

// Runs posted calls and deferred deletes until none is left.
void pump_events();

// The widget as drawn, at one device pixel per pixel.
QImage render(QWidget* widget);

// Writes a small JPEG of one colour (a stand-in logo or donation image).
void write_jpeg(const std::filesystem::path& path, int w, int h, const QColor& colour);

}  // namespace kvx::test
