/*
 * Applies a simulator connect or disconnect to the shell: the MSFS text, its status row, the tray
 * icon and a log line.
 */
#include "app/shell_port.hpp"

#include <fmt/format.h>

#include "app/log.hpp"
#include "app/settings.hpp"

namespace kvx {

void update_msfs_status(ShellPort& shell, const Settings& settings, bool connected) {
  if (connected) {
    // Every version value other than "MSFS2024", including a missing one, is labelled "MSFS 2020".
    const std::string label = settings.get_or("MSFS", "version", "MSFS2020") == "MSFS2024" ? "MSFS 2024" : "MSFS 2020";
    shell.set_text(WindowText::msfs_text, "Connected " + label);
    shell.set_modern_status(STATUS_ROW_MSFS, Status::CONNECTED);
    shell.update_tray_icon(true);
    log_info(fmt::format("MSFS Connected ({})", label));
  } else {
    shell.set_text(WindowText::msfs_text, "Not connected");
    shell.set_modern_status(STATUS_ROW_MSFS, Status::DISCONNECTED);
    shell.update_tray_icon(false);
    log_info("MSFS Disconnected");
  }
}

}  // namespace kvx
