#include "ifly/ifly_ports.hpp"

#include <mutex>

namespace kvx {

namespace {
// Thread contract: written by a demo or test before the application starts, read
// by the wiring when the iFly channel is made; the lock keeps either whole.
std::mutex g_installed_mu;
IflyPorts g_installed;
}  // namespace

void install_ifly_ports(IflyPorts ports) {
  std::lock_guard lock(g_installed_mu);
  g_installed = std::move(ports);
}

IflyPorts ifly_ports_for_app() {
  {
    std::lock_guard lock(g_installed_mu);
    if (g_installed.block && g_installed.window) return g_installed;
  }
  return make_platform_ifly_ports();
}

}  // namespace kvx
