#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>
#include <utility>

namespace kvx::ui {

// A label that runs an action when clicked (the web-address label, the logo and
// the donation image), with the hand cursor.
class ClickableLabel final : public QLabel {
 public:
  explicit ClickableLabel(QWidget* parent = nullptr) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }
  void set_action(std::function<void()> action) { action_ = std::move(action); }
  void click() {
    if (action_) action_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> action_;
};

}  // namespace kvx::ui
