#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kvx {

// A mapped, read-only view of the iFly plug-in's shared block. Releasing the view
// (its destructor) unmaps it and closes the mapping handle.
class IflyBlockView {
 public:
  virtual ~IflyBlockView() = default;
  // Copies out.size() bytes starting at offset. False when the bytes cannot be
  // read (outside the view, or the plug-in's block went away): the copy reports
  // the failure instead of faulting.
  virtual bool read(std::size_t offset, std::span<std::uint8_t> out) = 0;
};

// The operating system's named file mappings, as far as the iFly reader needs them.
class IflyBlockPort {
 public:
  virtual ~IflyBlockPort() = default;
  // Opens the mapping called name for reading and maps its first size bytes;
  // nullptr when the block does not exist or cannot be mapped.
  virtual std::unique_ptr<IflyBlockView> open(std::string_view name, std::size_t size) = 0;
};

// A top-level window handle; 0 means none.
using IflyWindowHandle = std::uintptr_t;

// The window messaging the key sender uses. Every member may be called from
// several key worker threads at once.
class IflyWindowPort {
 public:
  virtual ~IflyWindowPort() = default;
  // The top-level window with this exact title (no parent, no class), or 0.
  virtual IflyWindowHandle find_window(std::string_view title) = 0;
  // The system-wide number registered for name; 0 on failure.
  virtual std::uint32_t register_message(std::string_view name) = 0;
  // Delivers WM_COPYDATA (dwData = dw_data, the bytes of data) to window and
  // returns once the window has handled it. False only when it could not be
  // delivered at all (the window no longer exists).
  virtual bool send_copydata(IflyWindowHandle window, std::uintptr_t dw_data, std::span<const std::uint8_t> data) = 0;
};

// The ports the iFly link runs on.
struct IflyPorts {
  std::shared_ptr<IflyBlockPort> block;
  std::shared_ptr<IflyWindowPort> window;
};

// This platform's ports: Win32 file mapping and window messages on Windows; on
// other systems the block is never present and no plug-in window exists.
IflyPorts make_platform_ifly_ports();

// Demo and test hook: ports the application uses instead of the platform's ones
// (for the fake plug-in). Install before the application object is created; an
// empty IflyPorts removes it. Without it the platform ports are used.
void install_ifly_ports(IflyPorts ports);
// The installed ports, or the platform's ones when none are installed.
IflyPorts ifly_ports_for_app();

// Names the calling thread where the platform allows it (best effort).
void set_current_thread_name(const char* name);

}  // namespace kvx
