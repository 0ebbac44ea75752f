// fake-ifly-demo: the headless server with the fake iFly plug-in in place of the
// real one. A tablet (or tools' tablet client) that identifies as "IFLY737MAX"
// sees the plug-in's IDENT page and lights; typed keys show in its scratchpad.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fake_ifly_plugin.hpp"
#include "fake_ifly_ports.hpp"
#include "headless/headless_shell.hpp"
#include "wiring/korvanthelix_app.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_signal(int) {
  g_stop = 1;
}
}  // namespace

int main() {
  static fake_ifly::FakeIflyPlugin plugin;
  plugin.set_state(1);
  plugin.show_ident_page();
  plugin.add_window(fake_ifly::WINDOW_2020);
  plugin.set_interactive(true);
  kvx::install_ifly_ports(fake_ifly::make_in_process_ports(plugin));

  kvx::HeadlessShell shell(/*echo_log=*/true);
  kvx::KorvanthelixApp app(shell);
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::function<void()> watch = [&] {
    if (g_stop) {
      app.quit_app();
      return;
    }
    shell.post(std::chrono::milliseconds(100), watch);
  };
  shell.post(std::chrono::milliseconds(100), watch);
  shell.run();
  std::fflush(nullptr);
  std::_Exit(0);
}
