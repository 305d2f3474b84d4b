#pragma once
// The one lock of the system: recursive, owned by a thread, released with the key
// its acquisition handed back and in reverse order of acquisition. Misuse (an
// unlock by another thread, a key that does not match the nesting) is logged at
// FATAL level and otherwise tolerated.

#include "runtime/OsalTime.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// ThreadSanitizer follows lock order only through the library's mutex, so its
// builds keep that one; every other build uses a lock word of its own (one
// compare-and-swap to take it, one exchange to give it back, the kernel only
// when a thread must wait), which is cheaper than the library's call.
#if defined(__SANITIZE_THREAD__)
#define KTX_OSAL_LIBRARY_MUTEX 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KTX_OSAL_LIBRARY_MUTEX 1
#endif
#endif
#ifndef KTX_OSAL_LIBRARY_MUTEX
#define KTX_OSAL_LIBRARY_MUTEX 0
#endif

class OsalThreadMutex {
public:
  OsalThreadMutex();
  OsalThreadMutex(const OsalThreadMutex &) = delete;
  OsalThreadMutex &operator=(const OsalThreadMutex &) = delete;

  // Acquire; p_ri32Key receives the nesting level reached (1 for the first acquisition).
  void Lock(int32_t &p_ri32Key) {
    const uint32_t self = OsalGetCurrentThreadId();
    if (c_u32Owner.load(std::memory_order_acquire) == self) {
      LockAgain(p_ri32Key);
      return;
    }
    Acquire();
    c_i32Nesting.store(1, std::memory_order_relaxed);
    c_u32Owner.store(self, std::memory_order_release);
    p_ri32Key = 1;
  }
  // Release the acquisition that handed back p_i32Key.
  void Unlock(int32_t p_i32Key) {
    // The common case inline (locks are taken dozens of times per message);
    // nesting and misuse out of line.
    if (p_i32Key == 1 && c_i32Nesting.load(std::memory_order_relaxed) == 1 &&
        c_u32Owner.load(std::memory_order_acquire) == OsalGetCurrentThreadId()) {
      c_i32Nesting.store(0, std::memory_order_relaxed);
      c_u32Owner.store(0, std::memory_order_release);
      Release();
      return;
    }
    UnlockOther(p_i32Key);
  }

  // For diagnostics and tests.
  int32_t GetNesting() const { return c_i32Nesting.load(std::memory_order_relaxed); }
  uint32_t GetOwner() const { return c_u32Owner.load(std::memory_order_relaxed); }

private:
#if KTX_OSAL_LIBRARY_MUTEX
  void Acquire() { c_oMutex.lock(); }
  void Release() { c_oMutex.unlock(); }
#else
  void Acquire() {
    int32_t expected = c_i32Free;
    if (!c_i32Word.compare_exchange_strong(expected, c_i32Held, std::memory_order_acquire, std::memory_order_relaxed)) {
      AcquireContended(expected);
    }
  }
  void Release() {
    if (c_i32Word.exchange(c_i32Free, std::memory_order_release) == c_i32HeldWithWaiters) {
      WakeOneWaiter();
    }
  }
  // Marks the word as waited for and sleeps in the kernel until it is free.
  void AcquireContended(int32_t p_i32Seen);
  void WakeOneWaiter();
#endif
  // A further acquisition by the owning thread.
  void LockAgain(int32_t &p_ri32Key);
  // Every release but the last of a single acquisition, and misuse.
  void UnlockOther(int32_t p_i32Key);

  // Written only by the owning thread; atomics so that other threads may read
  // them when they check ownership or report misuse.
  std::atomic<int32_t> c_i32Nesting;
  // The lock itself: taken by the first acquisition, released by the last.
  // No waiting is ever timed, and an uncontended lock costs no system call.
#if KTX_OSAL_LIBRARY_MUTEX
  std::mutex c_oMutex;
#else
  static constexpr int32_t c_i32Free = 0;
  static constexpr int32_t c_i32Held = 1;
  static constexpr int32_t c_i32HeldWithWaiters = 2;
  std::atomic<int32_t> c_i32Word{c_i32Free};
#endif
  std::atomic<uint32_t> c_u32Owner;
};

// Holds an OsalThreadMutex for a scope and releases it with the right key.
class OsalThreadMutexGuard {
public:
  explicit OsalThreadMutexGuard(OsalThreadMutex &p_roMutex) : c_roMutex(p_roMutex), c_i32Key(0) {
    c_roMutex.Lock(c_i32Key);
  }
  ~OsalThreadMutexGuard() { c_roMutex.Unlock(c_i32Key); }
  OsalThreadMutexGuard(const OsalThreadMutexGuard &) = delete;
  OsalThreadMutexGuard &operator=(const OsalThreadMutexGuard &) = delete;

private:
  OsalThreadMutex &c_roMutex;
  int32_t c_i32Key;
};
