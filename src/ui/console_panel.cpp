/*
 * Draws the fixed 380x160 console panel. A canvas widget fills the panel, a black frame sits
 * inside the canvas holding a title label, and a body widget under the title holds one label per
 * diagnostics row. render_rows rebuilds the body from scratch on every call, and row_labels reads
 * the same layout back. The two stay consistent only while every row is added through render_rows.
 */
#include "ui/console_panel.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "diagnostics/console_colours.hpp"
#include "ui/rounded_rect.hpp"
#include "ui/ui_style.hpp"

namespace kvx::ui {

namespace {

constexpr int PANEL_W = 380;
constexpr int PANEL_H = 160;
constexpr int INSET = 4;  // the outline width plus 2 on every side
constexpr int ROW_PADX = 12;

// Makes one word-wrapped row label on black, with ROW_PADX (12 px) of padding left and right.
// extra_css carries the font so the stylesheet matches the QFont.
QLabel* make_row_label(QWidget* parent, const QString& text, const QString& colour, const QFont& font,
                       const QString& extra_css) {
  auto* l = new QLabel(parent);
  set_emoji_text(l, text);
  l->setFont(font);
  l->setWordWrap(true);
  l->setStyleSheet(QString("QLabel { background: #000000; color: %1; padding: 0px %2px; %3 }")
                       .arg(colour)
                       .arg(ROW_PADX)
                       .arg(extra_css));
  return l;
}

}  // namespace

ConsolePanel::ConsolePanel(QWidget* parent) : QWidget(parent) {
  setFixedSize(PANEL_W, PANEL_H);
  auto* canvas = new ConsoleCanvas(this);
  canvas->move(0, 0);

  auto* frame = new QWidget(canvas);
  frame->setObjectName("console_frame");
  frame->setAttribute(Qt::WA_StyledBackground, true);
  frame->setStyleSheet("QWidget#console_frame { background: #000000; }");
  // The frame is inset by INSET on each side, so in the 380x160 panel it sits at 4,4 and measures
  // 372x152, leaving a 4-pixel band of the canvas uncovered all round.
  frame->setGeometry(INSET, INSET, PANEL_W - 2 * INSET, PANEL_H - 2 * INSET);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* title = new QLabel("Server Console", frame);
  title->setObjectName("console_title");
  title->setAlignment(Qt::AlignHCenter);
  title->setFont(ui_font("Segoe UI Semibold", 11));
  title->setStyleSheet(
      QString("QLabel { background: #000000; color: #9ca3af; %1 }").arg(css_font("Segoe UI Semibold", 11)));
  layout->addSpacing(8);
  layout->addWidget(title);
  layout->addSpacing(4);

  body_ = new QWidget(frame);
  body_->setObjectName("console_body");
  body_->setAttribute(Qt::WA_StyledBackground, true);
  body_->setStyleSheet("QWidget#console_body { background: #000000; }");
  body_layout_ = new QVBoxLayout(body_);
  body_layout_->setContentsMargins(0, 0, 0, 0);
  body_layout_->setSpacing(0);
  // Top alignment keeps a short list of rows at the top of the body instead of spreading them over
  // its height.
  body_layout_->setAlignment(Qt::AlignTop);
  layout->addWidget(body_, 1);
}

void ConsolePanel::render_rows(const std::vector<ConsoleRow>& rows) {
  // Calling takeAt(0) until it returns null empties the layout, including the spacer items added
  // between rows. Spacers have no widget, so for them only the item itself is deleted.
  while (auto* item = body_layout_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // The old label is hidden at once so it never shows alongside the new rows; deleteLater
      // leaves its destruction to the event loop rather than doing it here.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // With no rows, the body shows one italic idle line in the idle colour instead of staying blank.
  if (rows.empty()) {
    auto* idle =
        make_row_label(body_, qstr(CONSOLE_IDLE_TEXT), qstr(CONSOLE_COL_IDLE),
                       ui_font("Segoe UI", 10, FontStyle::italic), css_font("Segoe UI", 10, FontStyle::italic));
    idle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    body_layout_->addSpacing(6);
    body_layout_->addWidget(idle);
    return;
  }
  for (const auto& row : rows) {
    // A big row is a centred 13-point semibold line preceded by 6 px; a normal row is a
    // left-aligned 10-point line preceded by 2 px. For example, rows {big, normal, normal} add
    // spacings of 6, 2 and 2 before their labels, six layout items in all.
    if (row.big) {
      auto* l = make_row_label(body_, qstr(row.text), qstr(row.colour), ui_font("Segoe UI Semibold", 13),
                               css_font("Segoe UI Semibold", 13));
      l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      body_layout_->addSpacing(6);
      body_layout_->addWidget(l);
    } else {
      auto* l =
          make_row_label(body_, qstr(row.text), qstr(row.colour), ui_font("Segoe UI", 10), css_font("Segoe UI", 10));
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      body_layout_->addSpacing(2);
      body_layout_->addWidget(l);
    }
  }
}

// Walks the layout in order and keeps only items whose widget is a QLabel. Spacer items give a
// null widget, and qobject_cast of null yields null, so spacers are skipped.
std::vector<QLabel*> ConsolePanel::row_labels() const {
  std::vector<QLabel*> out;
  for (int i = 0; i < body_layout_->count(); ++i) {
    if (auto* l = qobject_cast<QLabel*>(body_layout_->itemAt(i)->widget())) out.push_back(l);
  }
  return out;
}

}  // namespace kvx::ui
