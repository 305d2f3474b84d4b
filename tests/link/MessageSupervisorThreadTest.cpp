// The sequence counter is the one piece of state every message shares: threads
// drawing numbers at once never get the same one. Freed messages are kept per
// thread for reuse: a message freed on another thread than the one that made
// it is never handed out twice, and a use after free is still reported.

#include "link/MessageSupervisor.h"
#include "runtime/Sanitizer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(MessageSupervisorThreadTest, ConcurrentSequenceNumbersAreDistinct) {
  constexpr int kThreads = 4;
  // Fewer than the 65280 numbers a 16-bit run holds, so none may repeat.
  constexpr int kPerThread = 10000;
  std::vector<std::vector<uint16_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerThread; ++i) {
        drawn[t].push_back(KTX_MessageSupervisor::NextSequence());
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  std::set<uint16_t> all;
  for (const auto &numbers : drawn) {
    for (uint16_t n : numbers) {
      EXPECT_NE(n & 0xFF, 0);
      all.insert(n);
    }
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(MessageSupervisorThreadTest, MessagesFreedOnAnotherThreadAreNeverHandedOutTwice) {
  // Two threads make messages, each marked with its maker and number, and keep
  // a few alive at a time; two others check the marks and free them.
  constexpr int kMakers = 2;
  constexpr int kPerMaker = 3000;
  constexpr int kAlive = 12;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<KTX_MessageSupervisor *> handed;
  int finishedMakers = 0;
  std::vector<std::string> faults;
  auto mark = [](int p_iMaker, int p_iNumber) { return p_iMaker * 1000000 + p_iNumber; };
  std::vector<std::thread> threads;
  for (int m = 0; m < kMakers; ++m) {
    threads.emplace_back([&, m] {
      std::deque<KTX_MessageSupervisor *> alive;
      for (int i = 0; i < kPerMaker; ++i) {
        KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
        ASSERT_NE(message, nullptr);
        // A fresh message whatever its block held before.
        if (message->GetPayloadLength() != 0 || message->GetBuffer()[KTX_MessageSupervisor::c_i32FreshPayloadStart] != 0) {
          std::lock_guard<std::mutex> guard(lock);
          faults.push_back("a new message came with the contents of an old one");
        }
        const int value = mark(m, i);
        std::memcpy(message->GetBuffer() + KTX_MessageSupervisor::c_i32FreshPayloadStart, &value, sizeof value);
        for (KTX_MessageSupervisor *other : alive) {
          if (other == message) {
            std::lock_guard<std::mutex> guard(lock);
            faults.push_back("a live message was handed out again");
          }
        }
        alive.push_back(message);
        if (alive.size() > kAlive) {
          std::lock_guard<std::mutex> guard(lock);
          handed.push_back(alive.front());
          alive.pop_front();
          changed.notify_one();
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      handed.insert(handed.end(), alive.begin(), alive.end());
      ++finishedMakers;
      changed.notify_all();
    });
  }
  std::set<int> seen;
  for (int f = 0; f < 2; ++f) {
    threads.emplace_back([&] {
      for (;;) {
        KTX_MessageSupervisor *message = nullptr;
        {
          std::unique_lock<std::mutex> guard(lock);
          changed.wait(guard, [&] { return !handed.empty() || finishedMakers == kMakers; });
          if (handed.empty()) {
            return;
          }
          message = handed.front();
          handed.pop_front();
        }
        int value = 0;
        std::memcpy(&value, message->GetBuffer() + KTX_MessageSupervisor::c_i32FreshPayloadStart, sizeof value);
        {
          std::lock_guard<std::mutex> guard(lock);
          if (!seen.insert(value).second) {
            faults.push_back("a mark arrived twice: two messages shared one block");
          }
        }
        message->Delete();
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMakers * kPerMaker));
}

#if defined(KTX_HAVE_ASAN)
TEST(MessageSupervisorThreadDeathTest, UseOfAFreedMessageIsStillReported) {
  // A freed message is kept for reuse, poisoned: touching it is reported as
  // it would be had it gone back to the allocator.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
        uint8_t *buffer = message->GetBuffer();
        message->Delete();
        buffer[100] = 1;
      },
      "use-after-poison");
}
#endif
