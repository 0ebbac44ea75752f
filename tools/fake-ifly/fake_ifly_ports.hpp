#pragma once

// The fake plug-in behind the iFly link's two ports, in the same process.

#include <atomic>
#include <memory>

#include "fake_ifly_plugin.hpp"
#include "ifly/ifly_ports.hpp"

namespace fake_ifly {

// Counters and failure switches the tests use beside the plug-in itself.
struct InProcessControls {
  std::atomic<int> open_attempts{0};
  std::atomic<int> views_open{0};
  // Reads throw instead of reporting failure: an unexpected fault in the reader.
  std::atomic<bool> read_throws{false};
};

// Ports over plugin (which must outlive them). controls may be null.
kvx::IflyPorts make_in_process_ports(FakeIflyPlugin& plugin, std::shared_ptr<InProcessControls> controls = nullptr);

}  // namespace fake_ifly
