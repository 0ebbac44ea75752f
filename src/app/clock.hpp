#pragma once

namespace kvx {

// Monotonic time in seconds and sleeping, injectable so timing logic is tested
// without real waits.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
  virtual void sleep_for(double seconds) = 0;
};

class SteadyClock final : public Clock {
 public:
  double now() const override;
  void sleep_for(double seconds) override;
};

// The process-wide real clock.
Clock& steady_clock();

}  // namespace kvx
