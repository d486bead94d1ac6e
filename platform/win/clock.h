// Waiting, through the platform so that tests need not wait.
#pragma once

#include <memory>
#include <vector>

namespace pdremo::win {

class Clock {
 public:
  virtual ~Clock() = default;

  // Blocks the calling thread for `milliseconds` (nothing for 0 or less) and processes no
  // window messages. A signal that interrupts the wait does not shorten it.
  virtual void Sleep(int milliseconds) = 0;
};

// Waits on the host's monotonic clock.
std::unique_ptr<Clock> MakePosixClock();

// Returns at once and records each requested wait, in order.
class FakeClock : public Clock {
 public:
  void Sleep(int milliseconds) override { sleeps_.push_back(milliseconds); }
  const std::vector<int>& sleeps() const { return sleeps_; }

 private:
  std::vector<int> sleeps_;
};

// Forwards every call to another Clock, so that a test double overrides only what it needs.
class ClockWrapper : public Clock {
 public:
  explicit ClockWrapper(Clock* target) : target_(target) {}
  void Sleep(int milliseconds) override { target_->Sleep(milliseconds); }

 private:
  Clock* target_;
};

}  // namespace pdremo::win
