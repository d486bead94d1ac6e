/*
 * Checks that the real clock's Sleep waits the full time even while SIGALRM keeps interrupting it,
 * and that FakeClock returns at once and only records its waits.
 */
#include "platform/win/clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>

namespace pdremo::win {
namespace {

// The handler may only write a volatile sig_atomic_t; the count shows the signals arrived during
// the wait.
volatile sig_atomic_t interruptions = 0;
void CountInterruption(int) { interruptions = interruptions + 1; }

TEST(ClockTest, SleepsTheWholeTimeThroughSignals) {
  struct sigaction action = {};
  action.sa_handler = CountInterruption;  // no SA_RESTART: each signal interrupts the wait
  struct sigaction old_action;
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  // First fires after 10 ms, then every 10 ms, so a 150 ms sleep meets about 15 signals; more than
  // 5 are required.
  itimerval every_10ms = {{0, 10000}, {0, 10000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_10ms, nullptr), 0);

  const auto start = std::chrono::steady_clock::now();
  MakePosixClock()->Sleep(150);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  // Timer and handler are restored before the expectations, so no SIGALRM reaches later tests.
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);
  EXPECT_GE(elapsed, std::chrono::milliseconds(150));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_GT(interruptions, 5);
}

TEST(ClockTest, FakeClockRecordsTheWaitsAndReturnsAtOnce) {
  FakeClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.Sleep(500);
  clock.Sleep(500);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(clock.sleeps(), (std::vector<int>{500, 500}));
}

}  // namespace
}  // namespace pdremo::win
