// korvanthelix-headless: the server without a window, for Linux servers, CI and
// the Windows build under wine. Same core, same start-up and shutdown.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "headless/headless_shell.hpp"
#include "wiring/korvanthelix_app.hpp"

namespace {
kvx::KorvanthelixApp* g_app = nullptr;
kvx::HeadlessShell* g_shell = nullptr;
volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_signal(int) {
  g_stop = 1;
}
}  // namespace

int main() {
  kvx::HeadlessShell shell(/*echo_log=*/true);
  g_shell = &shell;
  kvx::KorvanthelixApp app(shell);
  g_app = &app;

  // Ctrl+C / SIGTERM quit as the window's close button does: checked on the GUI thread.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::function<void()> watch = [&] {
    if (g_stop) {
      g_app->quit_app();
      return;
    }
    g_shell->post(std::chrono::milliseconds(100), watch);
  };
  shell.post(std::chrono::milliseconds(100), watch);

  shell.run();
  // Background threads are not joined: the process ends here, as after the window closes.
  std::fflush(nullptr);
  std::_Exit(0);
}
