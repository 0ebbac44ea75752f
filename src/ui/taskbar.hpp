#pragma once

class QWidget;

namespace kvx::ui {

// Gives the window a taskbar button (show) or takes it away (hide) through its
// extended window style on Windows; nothing elsewhere. Errors are ignored.
void show_taskbar_button(QWidget* window, bool show);

}  // namespace kvx::ui
