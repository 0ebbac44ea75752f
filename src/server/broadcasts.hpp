#pragma once

#include <string>

#include "app/tablet_connection.hpp"

namespace kvx {

// The broadcasts to tablets. Every member runs on the server loop only; other
// threads post them there (SimConnectState::post_to_loop). A send completes when
// it is queued on the connection, so none of them waits.
class Broadcasts {
 public:
  virtual ~Broadcasts() = default;
  virtual void send_screen_to_clients(const std::string& side = "capt", const ClientPtr& only_client = {}) = 0;
  virtual void send_led_to_clients_named(const std::string& name, bool led_on, const std::string& side = "capt",
                                         const ClientPtr& only_client = {}) = 0;
  virtual void send_status_message(const ClientPtr& connection, const std::string& text) = 0;
  virtual void replay_annunciator_state(const std::string& aircraft_type, const std::string& side = "capt",
                                        const ClientPtr& only_client = {}) = 0;
};

}  // namespace kvx
