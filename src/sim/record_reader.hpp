#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace kvx {

// A record that ends before a field it must hold.
struct ShortRecord : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads little-endian fields of one received record, bounds-checked against the
// byte count the library passed with it (never against the record's own dwSize,
// which a faulty sender may get wrong).
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  std::uint32_t u32(std::size_t offset) const {
    need(offset, 4);
    const std::uint8_t* p = bytes_.data() + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }

  // The bytes from offset to the end of the record (empty when offset is the end).
  std::span<const std::uint8_t> tail(std::size_t offset) const {
    need(offset, 0);
    return bytes_.subspan(offset);
  }

  // Up to max_len bytes from offset (fewer when the record ends first), cut at the
  // first zero byte.
  std::span<const std::uint8_t> c_string(std::size_t offset, std::size_t max_len) const {
    auto field = tail(offset);
    if (field.size() > max_len) field = field.first(max_len);
    if (field.empty()) return field;
    const void* nul = std::memchr(field.data(), 0, field.size());
    if (nul) field = field.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field.data()));
    return field;
  }

 private:
  void need(std::size_t offset, std::size_t len) const {
    if (offset > bytes_.size() || len > bytes_.size() - offset) {
      throw ShortRecord("record of " + std::to_string(bytes_.size()) + " bytes ends before offset " +
                        std::to_string(offset + len));
    }
  }

  std::span<const std::uint8_t> bytes_;
};

}  // namespace kvx
