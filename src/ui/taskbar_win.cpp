#include "ui/taskbar.hpp"

#include <QWidget>

#include <windows.h>

namespace kvx::ui {

namespace {
constexpr int GWL_EXSTYLE_INDEX = -20;
constexpr LONG EX_TOOLWINDOW = 0x80;
constexpr LONG EX_APPWINDOW = 0x40000;
}  // namespace

void show_taskbar_button(QWidget* window, bool show) {
  if (!window) return;
  try {
    auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (!hwnd) return;
    LONG style = GetWindowLongW(hwnd, GWL_EXSTYLE_INDEX);
    if (show) {
      style = (style & ~EX_TOOLWINDOW) | EX_APPWINDOW;
    } else {
      style = (style & ~EX_APPWINDOW) | EX_TOOLWINDOW;
    }
    SetWindowLongW(hwnd, GWL_EXSTYLE_INDEX, style);
  } catch (...) {
    // The window is still shown or hidden; the taskbar button is cosmetic.
  }
}

}  // namespace kvx::ui
