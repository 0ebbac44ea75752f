// SimConnect exists only on Windows; elsewhere every attempt reports that.
#include <stdexcept>

#include "sim/simconnect_port.hpp"

namespace kvx::simconnect {

namespace {

class UnavailableLoader final : public Loader {
 public:
  bool available() const override { return false; }
  std::shared_ptr<Library> load(const std::filesystem::path&) override {
    throw std::runtime_error("SimConnect not available (Windows only)");
  }
};

}  // namespace

std::shared_ptr<Loader> make_platform_loader() {
  return std::make_shared<UnavailableLoader>();
}

}  // namespace kvx::simconnect
