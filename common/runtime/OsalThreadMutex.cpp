/*
 * Holds the out-of-line halves of the recursive lock. LockAgain deepens the nesting for a thread
 * that already owns it. UnlockOther takes every release the inline Unlock does not, logs misuse at
 * FATAL, and frees the mutex once the count reaches zero.
 */
#include "runtime/OsalThreadMutex.h"

#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"

OsalThreadMutex::OsalThreadMutex() : c_i32Nesting(0), c_u32Owner(0) {}

void OsalThreadMutex::LockAgain(int32_t &p_ri32Key) {
  // Reached only by the owning thread. A count that is not above zero is handed back unchanged as
  // the key.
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
  // A mismatched key is still honoured: with nesting 3, key 2 drops the count to 2.
  const int32_t remaining = nesting - 1;
  c_i32Nesting.store(remaining, std::memory_order_relaxed);
  if (remaining <= 0) {
    // An overrun leaves the count at or below zero; the lock is free either way.
    c_i32Nesting.store(0, std::memory_order_relaxed);
    c_u32Owner.store(0, std::memory_order_release);
    c_oMutex.unlock();
  }
}
