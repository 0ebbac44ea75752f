#pragma once

#include <QImage>

namespace kvx::ui {

// Resizes to exactly width x height with a Lanczos (a = 3) filter, widened when
// shrinking so that every source pixel contributes. Works on premultiplied
// ARGB32; returns a null image for a null input or a size below 1x1.
QImage lanczos_resize(const QImage& source, int width, int height);

}  // namespace kvx::ui
