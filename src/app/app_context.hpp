#pragma once

#include <filesystem>
#include <functional>

namespace kvx {

class Settings;
struct SimConnectState;
class ShellPort;
class Clock;

// What every module of the core is given: the settings, the shared record, the
// shell (to post to the GUI thread), the clock and the two folders.
struct AppContext {
  Settings& settings;
  SimConnectState& state;
  ShellPort& shell;
  Clock& clock;
  std::filesystem::path app_dir;       // settings.ini, logs, SDK20xx folders
  std::filesystem::path resource_dir;  // our icon and images
  // Quits the application (quit_app); call it on the GUI thread. Empty outside the app.
  std::function<void()> request_quit = {};
};

}  // namespace kvx
