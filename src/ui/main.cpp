// korvanthelix-server: the desktop shell.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/platform.hpp"
#include "ui/qt_shell.hpp"
#include "wiring/korvanthelix_app.hpp"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  // The window's close button quits through quit_app; hiding it to the tray must not.
  QApplication::setQuitOnLastWindowClosed(false);
  kvx::QtShell shell;
  kvx::KorvanthelixApp* app_ptr = nullptr;
  shell.set_quit_handler([&] {
    if (app_ptr) app_ptr->quit_app();
  });
  shell.set_resource_dir(kvx::default_resource_dir(kvx::get_app_directory()));
  kvx::KorvanthelixApp app(shell);
  app_ptr = &app;
  // The post-upgrade Settings window opens 600 ms after start, from the event loop.
  shell.set_settings(&app.settings(), app.app_dir());
  shell.run();
  // Background threads are not joined: the process ends with the window.
  std::fflush(nullptr);
  std::_Exit(0);
}
