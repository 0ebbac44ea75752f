#pragma once

#include <mutex>
#include <utility>

namespace kvx {

// A value read and written whole under its own lock. Any thread may use it;
// readers get a copy, never a reference into the guarded value.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Runs f(T&) under the lock and returns what it returns.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mu_);
    return f(value_);
  }
  template <typename F>
  auto with(F&& f) const {
    std::lock_guard lock(mu_);
    return f(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace kvx
