/*
 * A Clock whose Sleep waits on the monotonic clock, which setting the wall clock does not move.
 */
#include <time.h>

#include <cerrno>

#include "platform/win/clock.h"

namespace pdremo::win {
namespace {

class PosixClock : public Clock {
 public:
  void Sleep(int milliseconds) override {
    if (milliseconds <= 0) return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Both nanosecond parts are below one second, so one carry suffices: 0.7 s plus 0.5 s gives
    // 1.2 s, kept as one more second and 0.2 s.
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    // An absolute end time lets an interrupted wait resume without drifting.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
};

}  // namespace

std::unique_ptr<Clock> MakePosixClock() { return std::make_unique<PosixClock>(); }

}  // namespace pdremo::win
