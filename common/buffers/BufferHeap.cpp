/*
 * Keeps an address window over growable storage under one object lock per public call. Every write
 * passes through CoverForWrite. That calls EnsureRange only when the target lies outside the
 * window, and EnsureRange computes the new base and size and calls Reallocate when the storage
 * cannot simply be extended in place. Capacity is kept at least one growth step above the size, up
 * to c_u32MaxSize, so later growth at the same base often only raises the size. Reads use their
 * own offset from the window's first byte and are independent of the write address.
 */
#include "buffers/BufferHeap.h"

#include "runtime/ReturnCode.h"

#include <cstring>
#include <new>

KTX_BufferHeap::KTX_BufferHeap()
    : KTX_Buffer(KTX_BASE_CLASS_BUFFER_HEAP), c_pu8Storage(nullptr), c_u32Capacity(0), c_u32Size(0),
      c_u32ReadOffset(0), c_u32WriteAddress(0), c_u8FillByte(0) {}

KTX_BufferHeap::~KTX_BufferHeap() { delete[] c_pu8Storage; }

int32_t KTX_BufferHeap::EnsureRange(uint32_t p_u32Address, uint32_t p_u32Count) {
  KTX_ObjectLockGuard oLock(*this);
  // A count of 0 is refused, so a zero-length write outside the window, or into an empty heap,
  // fails here.
  if (p_u32Count == 0 || p_u32Count > c_u32MaxSize) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // 64-bit arithmetic: a window near the top of the address space must not wrap.
  uint64_t u64Base = c_u32BaseAddress;
  uint64_t u64Size = c_u32Size;
  bool bChange = false;
  // An empty heap takes the request itself as its window.
  if (u64Size == 0) {
    u64Base = p_u32Address;
    u64Size = p_u32Count;
    bChange = true;
  }
  // Example: a window at 0x1000 of 0x10 bytes and a request at 0x0FF0 for 8 bytes gives base
  // 0x0FF0 and size 0x20.
  if (p_u32Address < u64Base) {
    u64Size += u64Base - p_u32Address;
    u64Base = p_u32Address;
    bChange = true;
  }
  // The end is measured from the possibly lowered base. In the example it is 0x0FF0 - 0x0FF0 + 8 =
  // 8, which fits in 0x20.
  const uint64_t u64End = static_cast<uint64_t>(p_u32Address) - u64Base + p_u32Count;
  if (u64End > u64Size) {
    u64Size = u64End;
    bChange = true;
  }
  // The window holds at most c_u32MaxSize bytes and ends within the 32-bit address space.
  if (u64Size > c_u32MaxSize || u64Base + u64Size > 0x100000000ull) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (!bChange) {
    return KTX_RC_OK;
  }
  const uint32_t u32NewBase = static_cast<uint32_t>(u64Base);
  const uint32_t u32NewSize = static_cast<uint32_t>(u64Size);
  // Same base and still under capacity means the extra bytes already hold the fill byte, so only
  // the size grows.
  if (c_pu8Storage != nullptr && u32NewBase == c_u32BaseAddress && u32NewSize < c_u32Capacity) {
    // Bytes past the old size were filled when the storage was allocated and never written since.
    c_u32Size = u32NewSize;
    return KTX_RC_OK;
  }
  // Rounding is to the next step strictly above the size. For example, a size of 0x20 allocates
  // 5120 bytes and a size of 5120 allocates 10240, before the cap.
  uint32_t u32Allocate = (u32NewSize + c_u32GrowthStep) / c_u32GrowthStep * c_u32GrowthStep;
  if (u32Allocate > c_u32MaxSize) {
    u32Allocate = c_u32MaxSize;
  }
  const int32_t i32Result = Reallocate(u32NewBase, u32Allocate);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  c_u32Size = u32NewSize;
  return KTX_RC_OK;
}

// Callers only move the base downwards and give a capacity that holds the old bytes at their new
// offset, so the offset and remaining lengths here stay in range.
int32_t KTX_BufferHeap::Reallocate(uint32_t p_u32Base, uint32_t p_u32Capacity) {
  uint8_t *pu8New = new (std::nothrow) uint8_t[p_u32Capacity];
  if (pu8New == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  // The old bytes land at [u32Offset, u32Offset + c_u32Size); the rest is filled.
  const bool bKeep = c_pu8Storage != nullptr && c_u32Size > 0;
  // In the EnsureRange example, the old bytes go to offset 0x1000 - 0x0FF0 = 0x10, and the first
  // 0x10 bytes are filled.
  const uint32_t u32Offset = bKeep ? c_u32BaseAddress - p_u32Base : 0;
  const uint32_t u32Kept = bKeep ? c_u32Size : 0;
  std::memset(pu8New, c_u8FillByte, u32Offset);
  if (u32Kept > 0) {
    std::memcpy(pu8New + u32Offset, c_pu8Storage, u32Kept);
  }
  std::memset(pu8New + u32Offset + u32Kept, c_u8FillByte, p_u32Capacity - u32Offset - u32Kept);
  delete[] c_pu8Storage;
  c_pu8Storage = pu8New;
  c_u32BaseAddress = p_u32Base;
  c_u32Capacity = p_u32Capacity;
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::Reserve(uint32_t p_u32Count) {
  KTX_ObjectLockGuard oLock(*this);
  // No storage, no size or a write address below the window leaves nothing to extend from the
  // current base.
  if (c_pu8Storage == nullptr || c_u32Size == 0 || c_u32WriteAddress < c_u32BaseAddress) {
    return KTX_RC_OK;
  }
  // Example: base 0x1000, write address 0x1400 and a count of 100 want 0x400 + 100 = 1124 bytes,
  // which round to 5120.
  uint64_t u64Wanted = static_cast<uint64_t>(c_u32WriteAddress) - c_u32BaseAddress + p_u32Count;
  if (u64Wanted > c_u32MaxSize) {
    u64Wanted = c_u32MaxSize;
  }
  // Storage past the size stays larger than it, as EnsureRange expects of room left.
  uint64_t u64Allocate = (u64Wanted + c_u32GrowthStep) / c_u32GrowthStep * c_u32GrowthStep;
  if (u64Allocate > c_u32MaxSize) {
    u64Allocate = c_u32MaxSize;
  }
  // Reserve only ever grows the storage; a smaller or equal result keeps the current block.
  if (u64Allocate <= c_u32Capacity) {
    return KTX_RC_OK;
  }
  return Reallocate(c_u32BaseAddress, static_cast<uint32_t>(u64Allocate));
}

int32_t KTX_BufferHeap::CoverForWrite(uint32_t p_u32Address, uint32_t p_u32Count) {
  const uint64_t u64End = static_cast<uint64_t>(p_u32Address) + p_u32Count;
  // A window that already holds the whole range needs no change, so writes inside it skip
  // EnsureRange.
  if (c_pu8Storage == nullptr || p_u32Address < c_u32BaseAddress ||
      u64End > static_cast<uint64_t>(c_u32BaseAddress) + c_u32Size) {
    return EnsureRange(p_u32Address, p_u32Count);
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::Write(const uint8_t *p_pu8Data, uint32_t *p_pu32Count) {
  KTX_ObjectLockGuard oLock(*this);
  return WriteAt(c_u32WriteAddress, p_pu8Data, p_pu32Count);
}

int32_t KTX_BufferHeap::WriteAt(uint32_t p_u32Address, const uint8_t *p_pu8Data, uint32_t *p_pu32Count) {
  KTX_ObjectLockGuard oLock(*this);
  if (p_pu8Data == nullptr || p_pu32Count == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint32_t u32Count = *p_pu32Count;
  const int32_t i32Result = CoverForWrite(p_u32Address, u32Count);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  if (u32Count > 0) {
    std::memcpy(c_pu8Storage + (p_u32Address - c_u32BaseAddress), p_pu8Data, u32Count);
  }
  // The write address moves to just past the bytes written, so the next Write continues there.
  c_u32WriteAddress = p_u32Address + u32Count;
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::Read(uint8_t *p_pu8Data, uint32_t *p_pu32Count) {
  KTX_ObjectLockGuard oLock(*this);
  if (p_pu8Data == nullptr || p_pu32Count == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_pu8Storage == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  // A read offset set beyond the size leaves nothing to read instead of wrapping.
  const uint32_t u32Left = c_u32ReadOffset < c_u32Size ? c_u32Size - c_u32ReadOffset : 0;
  const uint32_t u32Count = *p_pu32Count < u32Left ? *p_pu32Count : u32Left;
  if (u32Count == 0) {
    return KTX_RC_BUFFER_EMPTY;
  }
  std::memcpy(p_pu8Data, c_pu8Storage + c_u32ReadOffset, u32Count);
  c_u32ReadOffset += u32Count;
  *p_pu32Count = u32Count;
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::ReadAt(uint32_t p_u32Offset, uint8_t *p_pu8Data, uint32_t *p_pu32Count) {
  KTX_ObjectLockGuard oLock(*this);
  // An offset equal to the size is accepted but then reads nothing and returns
  // KTX_RC_BUFFER_EMPTY.
  if (p_pu8Data == nullptr || p_pu32Count == nullptr || p_u32Offset > c_u32Size) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_u32Size == 0 || c_pu8Storage == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  const uint32_t u32Left = c_u32Size - p_u32Offset;
  const uint32_t u32Count = *p_pu32Count < u32Left ? *p_pu32Count : u32Left;
  if (u32Count == 0) {
    return KTX_RC_BUFFER_EMPTY;
  }
  std::memcpy(p_pu8Data, c_pu8Storage + p_u32Offset, u32Count);
  // Like Read, ReadAt moves the read offset, so a following Read continues after these bytes.
  c_u32ReadOffset = p_u32Offset + u32Count;
  *p_pu32Count = u32Count;
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::GetByteCount(uint32_t *p_pu32Remaining, uint32_t *p_pu32Total) {
  KTX_ObjectLockGuard oLock(*this);
  if (p_pu32Remaining != nullptr) {
    *p_pu32Remaining = c_u32ReadOffset < c_u32Size ? c_u32Size - c_u32ReadOffset : 0;
  }
  if (p_pu32Total != nullptr) {
    *p_pu32Total = c_u32Size;
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferHeap::SetReadPosition(uint32_t p_u32Position, uint32_t *p_pu32Remaining, uint32_t *p_pu32Total) {
  KTX_ObjectLockGuard oLock(*this);
  // The position is not checked; one past the size reports 0 remaining, and Read then returns
  // KTX_RC_BUFFER_EMPTY.
  c_u32ReadOffset = p_u32Position;
  return GetByteCount(p_pu32Remaining, p_pu32Total);
}
