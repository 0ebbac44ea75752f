#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include "app/status.hpp"

namespace kvx::ui {

// The rounded rectangle of the status pills and the console frame: a closed
// polygon through twelve points (three per corner) smoothed as a quadratic
// B-spline, so the straight runs stay straight and each corner becomes a curve.
// The radius is not reduced when it exceeds half the height.
QPainterPath create_rounded_rect(double x1, double y1, double x2, double y2, double r);

// Fill and text of a pill; pill_look_unknown() is the look for a value that is no Status.
struct PillLook {
  QColor fill;
  QString text;
};
PillLook pill_look(Status status);
PillLook pill_look_unknown();

// One status pill: a 120x28 canvas on the card colour holding the rounded
// rectangle (5,5)-(115,23), radius 12, and its text centred at (60,14).
class PillWidget final : public QWidget {
 public:
  explicit PillWidget(QWidget* parent = nullptr);
  void set_look(const PillLook& look);
  const PillLook& look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PillLook look_;
};

// The black Server Console canvas: 380x160 on the card colour with the rounded
// rectangle (1,1)-(379,159), radius 10, filled black with a 2-pixel #4a4a4a outline.
class ConsoleCanvas final : public QWidget {
 public:
  explicit ConsoleCanvas(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kvx::ui
