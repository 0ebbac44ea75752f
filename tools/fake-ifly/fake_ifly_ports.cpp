/*
 * Adapts a FakeIflyPlugin to the link's block and window ports within one process. BlockPort hands
 * out View objects that forward bounded reads to the plugin. The shared InProcessControls counts
 * open attempts and live views, and can make reads throw. WindowPort passes window lookups,
 * message registration and WM_COPYDATA sends straight to the plugin. Both ports keep only a
 * reference to the plugin, so the plugin must outlive them.
 */
#include "fake_ifly_ports.hpp"

#include <stdexcept>
#include <string>

namespace fake_ifly {

namespace {

class View final : public kvx::IflyBlockView {
 public:
  View(FakeIflyPlugin& p, std::shared_ptr<InProcessControls> c, std::size_t size)
      : plugin_(p), controls_(std::move(c)), size_(size) {
    ++controls_->views_open;
  }
  ~View() override { --controls_->views_open; }

  bool read(std::size_t offset, std::span<std::uint8_t> out) override {
    if (controls_->read_throws) throw std::runtime_error("fake view fault");
    // Rejects reads outside the size the view was opened with, before the plugin applies its own
    // bounds. The subtraction form cannot overflow: with size 3240, offset 3200 and 100 bytes, 100
    // > 40 fails.
    if (offset > size_ || out.size() > size_ - offset) return false;
    return plugin_.read(offset, out.data(), out.size());
  }

 private:
  FakeIflyPlugin& plugin_;
  std::shared_ptr<InProcessControls> controls_;
  std::size_t size_;
};

class BlockPort final : public kvx::IflyBlockPort {
 public:
  BlockPort(FakeIflyPlugin& p, std::shared_ptr<InProcessControls> c) : plugin_(p), controls_(std::move(c)) {}
  std::unique_ptr<kvx::IflyBlockView> open(std::string_view name, std::size_t size) override {
    ++controls_->open_attempts;
    // A view opens only under the exact block name, while the block exists, and for a size no
    // larger than BLOCK_SIZE. Each attempt is counted, even one that returns null.
    if (name != BLOCK_NAME || !plugin_.block_present() || size > BLOCK_SIZE) return nullptr;
    return std::make_unique<View>(plugin_, controls_, size);
  }

 private:
  FakeIflyPlugin& plugin_;
  std::shared_ptr<InProcessControls> controls_;
};

class WindowPort final : public kvx::IflyWindowPort {
 public:
  explicit WindowPort(FakeIflyPlugin& p) : plugin_(p) {}
  kvx::IflyWindowHandle find_window(std::string_view title) override { return plugin_.find_window(title); }
  std::uint32_t register_message(std::string_view name) override { return plugin_.register_message(name); }
  bool send_copydata(kvx::IflyWindowHandle window, std::uintptr_t dw_data,
                     std::span<const std::uint8_t> data) override {
    return plugin_.handle_copydata(window, dw_data, data.data(), static_cast<std::uint32_t>(data.size()));
  }

 private:
  FakeIflyPlugin& plugin_;
};

}  // namespace

kvx::IflyPorts make_in_process_ports(FakeIflyPlugin& plugin, std::shared_ptr<InProcessControls> controls) {
  // Without caller controls a private set is made, so views always have counters to update.
  if (!controls) controls = std::make_shared<InProcessControls>();
  return {std::make_shared<BlockPort>(plugin, controls), std::make_shared<WindowPort>(plugin)};
}

}  // namespace fake_ifly
