// korvanthelix-server: the desktop shell.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "ui/qt_shell.hpp"
#include "wiring/korvanthelix_app.hpp"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  kvx::QtShell shell;
  kvx::KorvanthelixApp* app_ptr = nullptr;
  shell.set_quit_handler([&] {
    if (app_ptr) app_ptr->quit_app();
  });
  kvx::KorvanthelixApp app(shell);
  app_ptr = &app;
  shell.run();
  // Background threads are not joined: the process ends with the window.
  std::fflush(nullptr);
  std::_Exit(0);
}
