#include "ui/taskbar.hpp"

namespace kvx::ui {

// Other desktops follow the window's own visibility; there is no style to change.
void show_taskbar_button(QWidget*, bool) {}

}  // namespace kvx::ui
