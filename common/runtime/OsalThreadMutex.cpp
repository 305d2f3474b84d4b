#include "runtime/OsalThreadMutex.h"

#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"

#if !KTX_OSAL_LIBRARY_MUTEX
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

OsalThreadMutex::OsalThreadMutex() : c_i32Nesting(0), c_u32Owner(0) {}

#if !KTX_OSAL_LIBRARY_MUTEX
void OsalThreadMutex::AcquireContended(int32_t p_i32Seen) {
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "the kernel waits on the word itself");
  // Whoever takes the word from here on marks it as waited for, so that its
  // release wakes the next sleeper.
  int32_t seen = p_i32Seen;
  if (seen != c_i32HeldWithWaiters) {
    seen = c_i32Word.exchange(c_i32HeldWithWaiters, std::memory_order_acquire);
  }
  while (seen != c_i32Free) {
    // Returns at once when the word has changed meanwhile; a wake-up may be
    // spurious, so the word is always tried again.
    (void)::syscall(SYS_futex, reinterpret_cast<int32_t *>(&c_i32Word), FUTEX_WAIT_PRIVATE, c_i32HeldWithWaiters,
                    nullptr, nullptr, 0);
    seen = c_i32Word.exchange(c_i32HeldWithWaiters, std::memory_order_acquire);
  }
}

void OsalThreadMutex::WakeOneWaiter() {
  (void)::syscall(SYS_futex, reinterpret_cast<int32_t *>(&c_i32Word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#endif

void OsalThreadMutex::LockAgain(int32_t &p_ri32Key) {
  const int32_t nesting = c_i32Nesting.load(std::memory_order_relaxed);
  if (nesting > 0) {
    c_i32Nesting.store(nesting + 1, std::memory_order_relaxed);
    p_ri32Key = nesting + 1;
  } else {
    KTX_LOG(KTX_FATAL, "Lock Count Inconsistency");
    p_ri32Key = nesting;
  }
}

void OsalThreadMutex::UnlockOther(int32_t p_i32Key) {
  const uint32_t self = OsalGetCurrentThreadId();
  const uint32_t owner = c_u32Owner.load(std::memory_order_acquire);
  const int32_t nesting = c_i32Nesting.load(std::memory_order_relaxed);
  if (owner != self) {
    KTX_LOG(KTX_DBG1, "p_key{%d}  c_key{%d}  c_task{x%08x}  gettask{x%08x}", p_i32Key, nesting, owner, self);
    KTX_LOG(KTX_FATAL, "UnLock called by wrong thread");
    return;
  }
  if (p_i32Key != nesting) {
    KTX_LOG(KTX_DBG1, "p_key{%d}  c_key{%d}  c_task{x%08x}  gettask{x%08x}", p_i32Key, nesting, owner, self);
    KTX_LOG(KTX_FATAL, "UnLock nesting mismatch");
  } else if (nesting <= 0) {
    KTX_LOG(KTX_FATAL, "ThreadUnlock Overrun");
  }
  const int32_t remaining = nesting - 1;
  c_i32Nesting.store(remaining, std::memory_order_relaxed);
  if (remaining <= 0) {
    // An overrun leaves the count at or below zero; the lock is free either way.
    c_i32Nesting.store(0, std::memory_order_relaxed);
    c_u32Owner.store(0, std::memory_order_release);
    Release();
  }
}
