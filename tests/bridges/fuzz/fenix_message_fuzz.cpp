// Arbitrary display text into the Fenix update builder: it either builds a
// message or reports the error to the caller; it never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridges/fenix_adapter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const kvx::FenixLedState leds = {{"fm1", size % 2 == 0}, {"rdy", true}};
  try {
    const std::string msg = kvx::build_fenix_message(xml, leds);
    // What the tablet receives is always ASCII after the prefix.
    if (msg.rfind("update:{\"left\": {", 0) != 0) __builtin_trap();
    for (char c : msg) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) __builtin_trap();
    }
  } catch (const kvx::FenixScreenError&) {
  }
  return 0;
}
