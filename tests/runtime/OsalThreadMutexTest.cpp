/*
 * Tests a recursive thread mutex and a binary semaphore. Lock hands back a nesting key, 1 for the
 * outermost hold and 2 for the next, and Unlock takes that key back. The tests check that nested
 * holds are released in reverse order, and that a wrong key or an unlock from a thread that is not
 * the owner is logged without breaking ownership. They also check that counting under the lock
 * loses nothing across threads and that blocked threads sleep in the kernel rather than spin.
 * Tests that check the log first call UseFreshLogFile, so that lines left by an earlier test
 * cannot match.
 */
#include "runtime/OsalThreadMutex.h"
#include "runtime/OsalSemaphore.h"
#include "runtime/ReturnCode.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits for a condition with a bounded deadline instead of sleeping.
template <typename Pred> bool WaitFor(Pred pred, int timeoutMs = 5000) {
  // The deadline is taken on the steady clock, so a change of wall-clock time cannot shorten or
  // stretch the wait. The loop yields rather than sleeps, so it keeps polling tightly, and it
  // returns false only once the deadline has passed with the condition still false.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(OsalThreadMutex, NestedLockReleasesInReverseOrderThenAnotherThreadGetsKeyOne) {
  UseFreshLogFile("nested");
  OsalThreadMutex mutex;
  int32_t k1 = 0, k2 = 0;
  // Nested keys count the holds: the first Lock gives 1 and the second, on the same thread, gives
  // 2.
  mutex.Lock(k1);
  mutex.Lock(k2);
  EXPECT_EQ(k1, 1);
  EXPECT_EQ(k2, 2);

  std::atomic<bool> waiting{false};
  std::atomic<int32_t> otherKey{-1};
  // waiting is set before the Lock call, so the main thread only learns that the other thread is
  // about to block, not that it already has. The later checks therefore rely only on otherKey,
  // which is stored after the Lock returns.
  std::thread other([&] {
    waiting = true;
    int32_t k = 0;
    mutex.Lock(k);
    otherKey = k;
    mutex.Unlock(k);
  });
  ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
  mutex.Unlock(k2);
  // After key 2 is released the owner still holds nesting 1, so the other thread cannot have
  // stored its key yet.
  EXPECT_EQ(otherKey.load(), -1) << "still held at nesting 1";
  mutex.Unlock(k1);
  other.join();
  // The other thread took a free mutex, so its nesting starts again at 1.
  EXPECT_EQ(otherKey.load(), 1);
  EXPECT_EQ(mutex.GetNesting(), 0);
  EXPECT_EQ(mutex.GetOwner(), 0u);
  // No "UnLock" line in the log means that every unlock passed both the key check and the owner
  // check.
  EXPECT_FALSE(LogContains("UnLock"));
}

TEST(OsalThreadMutex, NestingMismatchIsLoggedAndStillReleasesOneLevel) {
  UseFreshLogFile("mismatch");
  OsalThreadMutex mutex;
  int32_t k1 = 0, k2 = 0;
  mutex.Lock(k1);
  mutex.Lock(k2);
  // Unlock(1) while the nesting is 2 is logged once as a FATAL nesting mismatch, but it still
  // drops one level. The next Unlock(1) then matches and frees the mutex.
  mutex.Unlock(1);
  EXPECT_EQ(LogCount("*FATAL* "), 1);
  EXPECT_TRUE(LogContains("UnLock nesting mismatch"));
  EXPECT_EQ(mutex.GetNesting(), 1);
  mutex.Unlock(1);
  EXPECT_EQ(mutex.GetNesting(), 0);
}

TEST(OsalThreadMutex, UnlockByWrongThreadIsLoggedAndOwnerKeepsIt) {
  UseFreshLogFile("wrongthread");
  OsalThreadMutex mutex;
  int32_t key = 0;
  mutex.Lock(key);
  const uint32_t owner = mutex.GetOwner();
  // The key is right but the thread is not the owner. The unlock is logged and ignored, so the
  // owner and the nesting stay as they were.
  std::thread other([&] { mutex.Unlock(1); });
  other.join();
  EXPECT_TRUE(LogContains("UnLock called by wrong thread"));
  EXPECT_EQ(mutex.GetOwner(), owner);
  EXPECT_EQ(mutex.GetNesting(), 1);
  mutex.Unlock(key);
  EXPECT_EQ(mutex.GetOwner(), 0u);
}

TEST(OsalThreadMutex, ManyThreadsIncrementUnderTheLockWithoutLoss) {
  OsalThreadMutex mutex;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each pass takes two nested levels around a plain, non-atomic increment. 4 threads x 2000
    // passes should give 8000, and any overlap between threads would show as a lower total.
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        int32_t a = 0, b = 0;
        mutex.Lock(a);
        mutex.Lock(b);
        ++counter;
        mutex.Unlock(b);
        mutex.Unlock(a);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

// Threads that find the lock held wait in the kernel and are woken one by one
// as it is released; none gets in while it is held.
TEST(OsalThreadMutex, WaitersSleepWhileTheLockIsHeldAndAllGetItAfterTheRelease) {
  OsalThreadMutex mutex;
  std::atomic<int> entered{0};
  std::atomic<int> started{0};
  std::atomic<pid_t> tids[3] = {};
  int32_t key = 0;
  mutex.Lock(key);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      // The kernel thread id, fetched through the gettid syscall, is what names the thread's entry
      // under /proc/self/task.
      tids[t] = static_cast<pid_t>(syscall(SYS_gettid));
      ++started;
      for (int i = 0; i < 50; ++i) {
        int32_t k = 0;
        mutex.Lock(k);
        ++entered;
        // Held across a sleep now and then, so that the others queue again.
        if (i % 10 == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mutex.Unlock(k);
      }
    });
  }
  // Waits until all three threads have stored their ids, so the stat paths below are built from
  // real tids.
  while (started.load() < 3) {
    std::this_thread::yield();
  }
  // Each waiter is asleep in the kernel (state S in its task's stat), not
  // spinning for the lock: a waiter that spins keeps showing R.
  const auto asleep = [&](pid_t p_tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(p_tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // A stat line reads "tid (comm) S ...", and comm may contain spaces or ')', so the search
    // starts from the last ')'. The state letter sits two characters after it: in "12 (t) S 1" the
    // ')' is at index 5 and the 'S' at index 7.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
  };
  // All three threads asleep while this thread holds the mutex, together with entered still at 0,
  // shows that the waiters blocked in the kernel and that none got in.
  EXPECT_TRUE(WaitFor([&] { return asleep(tids[0]) && asleep(tids[1]) && asleep(tids[2]); }));
  EXPECT_EQ(entered.load(), 0);
  mutex.Unlock(key);
  for (auto &t : threads) t.join();
  // 3 threads x 50 passes each = 150 entries.
  EXPECT_EQ(entered.load(), 150);
  EXPECT_EQ(mutex.GetOwner(), 0u);
  // Free again: this thread takes it at once.
  mutex.Lock(key);
  EXPECT_EQ(key, 1);
  mutex.Unlock(key);
}

TEST(OsalSemaphore, WaitTimesOutWhenTakenAndSignalIsIdempotent) {
  // Constructed with true, the semaphore starts taken, so the first Wait runs out its 10 timeout.
  // Wait(0) polls without waiting.
  OsalSemaphore sem(true);
  EXPECT_EQ(sem.Wait(10), KTX_RC_TIME_OUT);
  sem.Signal();
  sem.Signal();
  EXPECT_EQ(sem.Wait(0), KTX_RC_OK);
  EXPECT_EQ(sem.Wait(0), KTX_RC_TIME_OUT) << "a double signal still leaves a count of one";
}

} // namespace
