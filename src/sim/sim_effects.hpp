#pragma once

#include <string>

namespace kvx {

// What the receive dispatch asks of the rest of the server. The link posts each
// to the server loop (broadcasts) or the GUI thread (status); tests record them.
// A post that cannot be delivered throws (LoopClosed); the caller logs it.
class SimEffects {
 public:
  virtual ~SimEffects() = default;
  // send_screen_to_clients for the side.
  virtual void screen_changed(const std::string& side) = 0;
  // send_led_to_clients_named.
  virtual void led_changed(const std::string& name, bool on, const std::string& side) = 0;
  // update_msfs_status.
  virtual void msfs_status(bool connected) = 0;
};

}  // namespace kvx
