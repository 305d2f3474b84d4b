#include "imaging/BufferImage.h"

#include "buffers/BufferFixed.h"
#include "runtime/ReturnCode.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Successful allocations left before the failing one; negative when none is to fail.
std::atomic<int32_t> s_i32AllocationsBeforeFailure{-1};

// Counts the allocation against the test hook: true when it is the one to fail.
bool IsFailureDue() {
  int32_t i32Left = s_i32AllocationsBeforeFailure.load();
  while (i32Left >= 0 && !s_i32AllocationsBeforeFailure.compare_exchange_weak(i32Left, i32Left - 1)) {
  }
  return i32Left == 0;
}

} // namespace

void KTX_BufferImage::FailAllocationAfter(int32_t p_i32After) { s_i32AllocationsBeforeFailure.store(p_i32After); }

KTX_BufferImage::KTX_BufferImage() : c_pu8Data(nullptr), c_poBuffer(nullptr) {}

KTX_BufferImage::~KTX_BufferImage() { Release(); }

void KTX_BufferImage::Release() {
  if (c_poBuffer != nullptr) {
    c_poBuffer->Delete();
    c_poBuffer = nullptr;
  }
  delete[] c_pu8Data;
  c_pu8Data = nullptr;
}

int32_t KTX_BufferImage::Allocate(uint32_t p_u32Size) {
  Release();
  if (IsFailureDue()) {
    return KTX_RC_MALLOC_FAILED;
  }
  // One byte at least, so that an empty image still has a block to point at.
  c_pu8Data = new (std::nothrow) uint8_t[p_u32Size > 0 ? p_u32Size : 1];
  if (c_pu8Data == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  std::memset(c_pu8Data, 0, p_u32Size > 0 ? p_u32Size : 1);
  c_poBuffer = new (std::nothrow) KTX_BufferFixed(c_pu8Data, p_u32Size, KTX_BASE_CLASS_BUFFER_FIXED);
  if (c_poBuffer == nullptr) {
    Release();
    return KTX_RC_MALLOC_FAILED;
  }
  return KTX_RC_OK;
}

uint32_t KTX_BufferImage::GetSize() const { return c_poBuffer != nullptr ? c_poBuffer->GetCapacity() : 0; }
