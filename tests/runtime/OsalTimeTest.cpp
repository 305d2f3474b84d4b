// The tests' clock: faster than real time when asked, and never running backwards
// whatever the changes of speed, while other threads read it.

#include "runtime/OsalTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Puts the clock back to real speed however the test ends.
struct ClockSpeedGuard {
  ~ClockSpeedGuard() { OsalSetTestClockSpeed(1); }
};

TEST(OsalTestClock, ChangesOfSpeedBothWaysNeverMoveTheTickBack) {
  ClockSpeedGuard guard;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> backwards{0};
  // A reader that watches every tick it can while the speed changes under it.
  std::thread reader([&] {
    uint32_t last = OsalGetTickCount();
    while (!stop.load()) {
      const uint32_t now = OsalGetTickCount();
      // Unsigned difference: a step back reads as a huge step forward.
      if (now - last > 0x80000000u) backwards.fetch_add(1);
      last = now;
    }
  });
  const uint32_t speeds[] = {100, 2, 50, 1, 20, 100, 1, 3, 1};
  uint32_t before = OsalGetTickCount();
  for (uint32_t speed : speeds) {
    OsalSetTestClockSpeed(speed);
    const uint32_t at = OsalGetTickCount();
    EXPECT_LT(at - before, 0x80000000u) << "speed " << speed;
    // Long enough for a faster stretch to put the tick well ahead of the real one.
    const uint32_t real = OsalTicksToRealMs(static_cast<int32_t>(20 * speed));
    std::this_thread::sleep_for(std::chrono::milliseconds(real));
    before = OsalGetTickCount();
    EXPECT_GE(before - at, 10u * speed) << "the clock ran at speed " << speed;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(backwards.load(), 0u);
}

} // namespace
