// The order fleet jobs run in: at most N at once over Ethernet, one at a time
// per RS-485 line, and no lane waiting for another.

#include "fleet/FleetSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every job that may start now, in order.
std::vector<size_t> StartAll(KTX_FleetSchedule &p_roSchedule) {
  std::vector<size_t> started;
  for (size_t job = p_roSchedule.Next(); job != KTX_FleetSchedule::c_uNone; job = p_roSchedule.Next()) {
    started.push_back(job);
  }
  return started;
}

TEST(FleetSchedule, EthernetRunsNAtOnceAndEachLineOneAtATime) {
  int lineA = 0;
  int lineB = 0;
  KTX_FleetSchedule schedule(2);
  // 0..3 Ethernet, 4 and 5 on line A, 6 on line B.
  for (int i = 0; i < 4; ++i) schedule.Add(nullptr);
  schedule.Add(&lineA);
  schedule.Add(&lineA);
  schedule.Add(&lineB);
  EXPECT_EQ(StartAll(schedule), (std::vector<size_t>{0, 1, 4, 6}));
  EXPECT_EQ(schedule.GetRunningCount(), 4u);
  // A line's end lets its next sensor go, and only that.
  schedule.Finish(4);
  EXPECT_EQ(StartAll(schedule), (std::vector<size_t>{5}));
  schedule.Finish(0);
  schedule.Finish(1);
  EXPECT_EQ(StartAll(schedule), (std::vector<size_t>{2, 3}));
  EXPECT_FALSE(schedule.IsIdle());
  for (size_t job : {2u, 3u, 5u, 6u}) schedule.Finish(job);
  EXPECT_TRUE(schedule.IsIdle());
}

TEST(FleetSchedule, ParallelIsBoundedAndCancelledJobsNeverStart) {
  struct Case {
    uint32_t u32Parallel;
    size_t uStarted;
  } cases[] = {{0, 1}, {1, 1}, {8, 8}, {1000, KTX_FleetSchedule::c_u32MaxRunning}};
  for (const Case &c : cases) {
    KTX_FleetSchedule schedule(c.u32Parallel);
    for (int i = 0; i < 40; ++i) schedule.Add(nullptr);
    EXPECT_EQ(StartAll(schedule).size(), c.uStarted) << "parallel " << c.u32Parallel;
    EXPECT_EQ(schedule.Cancel().size(), 40 - c.uStarted);
    schedule.Finish(0);
    EXPECT_EQ(schedule.Next(), KTX_FleetSchedule::c_uNone) << "parallel " << c.u32Parallel;
    for (size_t job = 1; job < c.uStarted; ++job) schedule.Finish(job);
    EXPECT_TRUE(schedule.IsIdle());
  }
}

// Lines are added before the Ethernet jobs fill the cap: the total stays under
// what a parent machine keeps, whatever the mix.
TEST(FleetSchedule, TheTotalStaysUnderTheCap) {
  KTX_FleetSchedule schedule(KTX_FleetSchedule::c_u32MaxRunning);
  std::vector<int> lines(10);
  for (int &line : lines) schedule.Add(&line);
  for (int i = 0; i < 20; ++i) schedule.Add(nullptr);
  EXPECT_EQ(StartAll(schedule).size(), KTX_FleetSchedule::c_u32MaxRunning);
}

} // namespace
