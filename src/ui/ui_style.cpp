/*
 * Makes fonts from a preferred Windows family with fallbacks, the style-sheet declaration that
 * matches them, and label rich text that puts emoji runs in the emoji family. families_for gives
 * the single fallback order that ui_font and css_font both use. emoji_rich_text does the markup,
 * and set_emoji_text applies it to a label.
 */
#include "ui/ui_style.hpp"

#include <QLabel>
#include <QStringList>

namespace kvx::ui {

namespace {

// For example, "Segoe UI Semibold" gives Segoe UI Semibold, Segoe UI, DejaVu Sans, Noto Sans,
// Liberation Sans and the emoji family. "Consolas" gives Consolas, DejaVu Sans Mono, Liberation
// Mono, monospace and the emoji family.
QStringList families_for(const QString& family) {
  QStringList list{family};
  if (family == "Consolas") {
    list << "DejaVu Sans Mono"
         << "Liberation Mono"
         << "monospace";
  } else {
    // This keeps "Segoe UI" from being listed twice when it is the family asked for.
    if (family != "Segoe UI") list << "Segoe UI";
    list << "DejaVu Sans"
         << "Noto Sans"
         << "Liberation Sans";
  }
  list << EMOJI_FAMILY;
  return list;
}

bool is_semibold(const QString& family) {
  return family.endsWith("Semibold");
}

bool is_pictograph(char32_t cp) {
  // The range is inclusive. A symbol below it, such as U+2708, counts as emoji only when U+FE0F
  // follows it.
  return cp >= 0x1F000 && cp <= 0x1FAFF;
}

}  // namespace

QFont ui_font(const QString& family, int point_size, FontStyle style) {
  QFont f;
  f.setFamilies(families_for(family));
  f.setPointSize(point_size);
  // Bold wins over a Semibold family. Italic leaves the weight alone, so a Semibold family in
  // italic stays DemiBold.
  if (style == FontStyle::bold) {
    f.setWeight(QFont::Bold);
  } else if (is_semibold(family)) {
    f.setWeight(QFont::DemiBold);
  }
  if (style == FontStyle::italic) f.setItalic(true);
  if (family == "Consolas") f.setStyleHint(QFont::Monospace);
  return f;
}

QString css_font(const QString& family, int point_size, FontStyle style) {
  QStringList quoted;
  for (const auto& fam : families_for(family)) quoted << QString("\"%1\"").arg(fam);
  QString weight = "normal";
  if (style == FontStyle::bold) {
    weight = "bold";
  } else if (is_semibold(family)) {
    // 600 is the CSS weight that matches QFont::DemiBold in ui_font.
    weight = "600";
  }
  return QString("font-family: %1; font-size: %2pt; font-weight: %3; font-style: %4;")
      .arg(quoted.join(", "))
      .arg(point_size)
      .arg(weight)
      .arg(style == FontStyle::italic ? "italic" : "normal");
}

QString emoji_rich_text(const QString& text) {
  // UCS-4 makes each character outside the BMP a single element, so the index steps one code point
  // at a time and never splits a surrogate pair.
  const auto cps = text.toUcs4();
  QString out;
  QString run;  // the pending emoji run
  auto flush = [&] {
    if (run.isEmpty()) return;
    out += QString("<span style=\"font-family: '%1';\">%2</span>").arg(EMOJI_FAMILY, run.toHtmlEscaped());
    run.clear();
  };
  for (qsizetype i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    const bool selector_follows = i + 1 < cps.size() && cps[i + 1] == 0xFE0F;
    const QString ch = QString::fromUcs4(&cp, 1);
    // Tracing "⚙️ x" (U+2699, U+FE0F, space, x): U+2699 joins the run because a selector follows
    // it, and U+FE0F joins because the run is not empty. The space flushes both into one span and
    // is then escaped as plain text. A U+FE0F with no run before it is written as plain text.
    if (is_pictograph(cp) || selector_follows || (cp == 0xFE0F && !run.isEmpty())) {
      run += ch;
    } else {
      flush();
      out += ch.toHtmlEscaped();
    }
  }
  // This closes a run of emoji at the very end of the text.
  flush();
  // pre-wrap keeps runs of blanks as typed ("⚙️  Settings" has two) and still wraps.
  return QString("<span style=\"white-space: pre-wrap;\">%1</span>").arg(out);
}

void set_emoji_text(QLabel* label, const QString& text) {
  label->setTextFormat(Qt::RichText);
  label->setText(emoji_rich_text(text));
  // The accessible name keeps the plain text, without the span markup.
  label->setAccessibleName(text);
}

}  // namespace kvx::ui
