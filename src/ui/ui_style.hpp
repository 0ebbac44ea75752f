#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>
#include <string_view>

class QLabel;

namespace kvx::ui {

// The window palette, shared by the main window and the Settings/About windows.
namespace colors {
inline constexpr const char* bg_main = "#f0f2f5";
inline constexpr const char* bg_card = "#ffffff";
inline constexpr const char* bg_input = "#e8eaed";
inline constexpr const char* accent = "#0066cc";
inline constexpr const char* accent_light = "#e6f0ff";
inline constexpr const char* success = "#0d6b0d";
inline constexpr const char* error = "#c50f1f";
inline constexpr const char* warning = "#ff8c00";
inline constexpr const char* text_primary = "#000000";
inline constexpr const char* text_secondary = "#424242";
inline constexpr const char* border = "#d0d0d0";
inline constexpr const char* shadow = "#00000030";
}  // namespace colors

// The family the colour emoji come from; Qt 6.4 only draws a symbol that a text
// font also has (✈, ⚙, ℹ) in colour when this family is asked for by name.
inline constexpr const char* EMOJI_FAMILY = "Noto Color Emoji";

enum class FontStyle { normal, bold, italic };

// A font by its Windows family and point size. Where the family is missing the
// nearest installed one is used ("Segoe UI Semibold" keeps its weight, "Consolas"
// stays monospaced), then the emoji family for symbols no text font has.
QFont ui_font(const QString& family, int point_size, FontStyle style = FontStyle::normal);

// A style sheet font declaration matching ui_font (style sheets override setFont).
QString css_font(const QString& family, int point_size, FontStyle style = FontStyle::normal);

// Rich text for a label whose text holds emoji: every symbol followed by U+FE0F,
// and every pictograph from U+1F000 on, is set in the emoji family; the rest is
// escaped as plain text.
QString emoji_rich_text(const QString& text);

// Sets a label's text with its emoji drawn in colour.
void set_emoji_text(QLabel* label, const QString& text);

inline QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string stdstr(const QString& s) {
  return s.toStdString();
}

}  // namespace kvx::ui
