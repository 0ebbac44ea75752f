#pragma once

#include <QWidget>

#include <vector>

#include "app/shell_port.hpp"

class QLabel;
class QVBoxLayout;

namespace kvx::ui {

// The Server Console panel: the black rounded canvas, its title, and the body
// that shows the diagnostics rows (or "Server idle").
class ConsolePanel final : public QWidget {
 public:
  explicit ConsolePanel(QWidget* parent = nullptr);

  // Replaces the rows of the previous tick; the title stays.
  void render_rows(const std::vector<ConsoleRow>& rows);
  // The labels currently in the body, top to bottom.
  std::vector<QLabel*> row_labels() const;
  QWidget* console_body() const { return body_; }

 private:
  QWidget* body_ = nullptr;
  QVBoxLayout* body_layout_ = nullptr;
};

}  // namespace kvx::ui
