#include "ui/rounded_rect.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>

#include <array>

#include "ui/ui_style.hpp"

namespace kvx::ui {

QPainterPath create_rounded_rect(double x1, double y1, double x2, double y2, double r) {
  const std::array<QPointF, 12> p = {{
      {x1 + r, y1},
      {x2 - r, y1},
      {x2, y1},
      {x2, y1 + r},
      {x2, y2 - r},
      {x2, y2},
      {x2 - r, y2},
      {x1 + r, y2},
      {x1, y2},
      {x1, y2 - r},
      {x1, y1 + r},
      {x1, y1},
  }};
  auto mid = [](QPointF a, QPointF b) { return (a + b) / 2.0; };
  // A closed quadratic B-spline: each segment runs from the midpoint before a
  // control point to the midpoint after it, bent towards the point.
  QPainterPath path;
  // Where the radius exceeds half the height the sides double back on themselves;
  // the winding rule keeps such a fold filled.
  path.setFillRule(Qt::WindingFill);
  path.moveTo(mid(p[11], p[0]));
  for (std::size_t i = 0; i < p.size(); ++i) {
    path.quadTo(p[i], mid(p[i], p[(i + 1) % p.size()]));
  }
  path.closeSubpath();
  return path;
}

PillLook pill_look(Status status) {
  switch (status) {
    case Status::DISCONNECTED:
      return {QColor(colors::error), "Disconnected"};
    case Status::CONNECTING:
      return {QColor(colors::warning), "Connecting..."};
    case Status::CONNECTED:
      return {QColor(colors::success), "Connected"};
  }
  return pill_look_unknown();
}

PillLook pill_look_unknown() {
  return {QColor(colors::error), "Unknown"};
}

PillWidget::PillWidget(QWidget* parent) : QWidget(parent), look_(pill_look(Status::DISCONNECTED)) {
  setFixedSize(120, 28);
  setFocusPolicy(Qt::NoFocus);
}

void PillWidget::set_look(const PillLook& look) {
  look_ = look;
  setAccessibleName(look.text);
  update();
}

void PillWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(colors::bg_card));
  painter.setPen(Qt::NoPen);
  painter.setBrush(look_.fill);
  painter.drawPath(create_rounded_rect(5, 5, 115, 23, 12));
  painter.setPen(Qt::white);
  // A wider fallback font than the intended one is narrowed until the text fits
  // inside the pill again.
  QFont font = ui_font("Segoe UI Semibold", 11, FontStyle::bold);
  while (QFontMetricsF(font).horizontalAdvance(look_.text) > 100.0 && font.pointSizeF() > 6.0) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  painter.setFont(font);
  // Centred on (60, 14): a box of the canvas's size around that point.
  painter.drawText(QRectF(0, 0, 120, 28), Qt::AlignCenter, look_.text);
}

ConsoleCanvas::ConsoleCanvas(QWidget* parent) : QWidget(parent) {
  setFixedSize(380, 160);
  setFocusPolicy(Qt::NoFocus);
}

void ConsoleCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(colors::bg_card));
  painter.setPen(QPen(QColor("#4a4a4a"), 2));
  painter.setBrush(QColor("#000000"));
  painter.drawPath(create_rounded_rect(1, 1, 379, 159, 10));
}

}  // namespace kvx::ui
