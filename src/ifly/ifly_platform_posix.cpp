// Outside Windows the iFly plug-in cannot run: its block is never present and no
// plug-in window exists.
#include <pthread.h>

#include <string>

#include "ifly/ifly_ports.hpp"

namespace kvx {

namespace {

class AbsentBlockPort final : public IflyBlockPort {
 public:
  std::unique_ptr<IflyBlockView> open(std::string_view, std::size_t) override { return nullptr; }
};

class AbsentWindowPort final : public IflyWindowPort {
 public:
  IflyWindowHandle find_window(std::string_view) override { return 0; }
  std::uint32_t register_message(std::string_view) override { return 0; }
  bool send_copydata(IflyWindowHandle, std::uintptr_t, std::span<const std::uint8_t>) override { return false; }
};

}  // namespace

IflyPorts make_platform_ifly_ports() {
  return {std::make_shared<AbsentBlockPort>(), std::make_shared<AbsentWindowPort>()};
}

void set_current_thread_name(const char* name) {
#if defined(__linux__)
  // Linux keeps at most 15 characters.
  const std::string short_name = std::string(name).substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
#else
  (void)name;
#endif
}

}  // namespace kvx
