/*
 * Implements the read-only activity log. Each appended line first passes a level filter that is
 * read from the owner at append time. A line that passes is inserted at the end with a colour and
 * weight chosen by its level, and the view then scrolls to the bottom. The size hints are computed
 * from the font's line spacing, so the view asks for ten lines but accepts two.
 */
#include "ui/log_view.hpp"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

#include "ui/ui_style.hpp"

namespace kvx::ui {

namespace {

// Maps a level name to its format by exact, case-sensitive comparison; INFO and ERROR are bold,
// and DEBUG is dark grey.
QTextCharFormat style_for(const QString& level) {
  QTextCharFormat f;
  if (level == "INFO") {
    f.setForeground(QColor("#0066cc"));
    f.setFont(ui_font("Consolas", 10, FontStyle::bold));
  } else if (level == "DEBUG") {
    f.setForeground(QColor("#424242"));
    f.setFont(ui_font("Consolas", 10));
  } else if (level == "ERROR") {
    f.setForeground(QColor("#c50f1f"));
    f.setFont(ui_font("Consolas", 10, FontStyle::bold));
  } else {
    // A level without a style of its own is shown in the view's plain text.
    f.setForeground(QColor(colors::text_primary));
    f.setFont(ui_font("Consolas", 10));
  }
  return f;
}

}  // namespace

ActivityLogView::ActivityLogView(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("activity_log");
  setReadOnly(true);
  setFont(ui_font("Consolas", 10));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setStyleSheet(
      QString("QPlainTextEdit#activity_log { background: %1; color: %2; border: 1px solid %3; padding: 10px; "
              "%4 }"
              "QPlainTextEdit#activity_log:focus { border: 1px solid %5; }")
          .arg(colors::bg_input, colors::text_primary, colors::border, css_font("Consolas", 10), colors::accent));
}

void ActivityLogView::append_log(const QString& level, const QString& line) {
  // Without a filter source every level passes. With one, a line whose level differs from a filter
  // other than "ALL" is discarded and never stored.
  const QString filter = filter_ ? filter_() : QString("ALL");
  if (filter != "ALL" && filter != level) return;
  // Writing through a cursor at the end of the document applies the level's format to this line
  // only, whatever the user's selection or caret position.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line + "\n", style_for(level));
  // Scrolls to the newest line after every append, including when the user had scrolled up.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ActivityLogView::clear_log() {
  clear();
}

QSize ActivityLogView::sizeHint() const {
  const QSize base = QPlainTextEdit::sizeHint();
  // Ten lines, plus 10 px of padding top and bottom, plus a 1 px border on each side. With 15 px
  // line spacing this gives 150 + 20 + 2 = 172.
  return {base.width(), fontMetrics().lineSpacing() * 10 + 2 * 10 + 2};
}

}  // namespace kvx::ui

namespace kvx::ui {

// Uses the same padding and border terms as sizeHint; with 15 px line spacing this gives 30 + 20 +
// 2 = 52.
QSize ActivityLogView::minimumSizeHint() const {
  // Two lines: at the smallest window size the cards above keep their full height.
  return {QPlainTextEdit::minimumSizeHint().width(), fontMetrics().lineSpacing() * 2 + 2 * 10 + 2};
}

}  // namespace kvx::ui
