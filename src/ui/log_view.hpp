#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>

namespace kvx::ui {

// The activity log view: read-only, one style per level name, with a level filter
// that applies to lines as they arrive (lines dropped by the filter are gone).
class ActivityLogView final : public QPlainTextEdit {
 public:
  explicit ActivityLogView(QWidget* parent = nullptr);

  // The filter is read at every append: "ALL" or a level name.
  void set_filter_source(std::function<QString()> filter) { filter_ = std::move(filter); }

  // line is a whole log line without its line feed.
  void append_log(const QString& level, const QString& line);
  void clear_log();

  // Ten lines of text; the view may shrink below that when the window is small.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  std::function<QString()> filter_;
};

}  // namespace kvx::ui
