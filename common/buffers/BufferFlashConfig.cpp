/*
 * Turns a stored flash record into a readable buffer over its data. The flash buffer is built over
 * the header plus the data. The constructor then checks the mode and reads the header's stored CRC
 * and stored length, which is rejected when it is erased or outside the caller's bounds. The data
 * is copied into memory and the inherited copy, base, size and cursors are moved onto it, so reads
 * see the data without the header. The record is then checked against the stored CRC. Every
 * failure goes through FailRecord, which clears the header length before setting the buffer's
 * status.
 */
#include "buffers/BufferFlashConfig.h"

#include "buffers/Crc32.h"
#include "buffers/FlashStore.h"
#include "runtime/ByteOrder.h"
#include "runtime/ReturnCode.h"

#include <new>

namespace {

// The header plus the data, or 0 (refused by the flash buffer) when that does not fit 32 bits.
uint32_t RecordLength(uint32_t p_u32DataLength) {
  // Example: with a header of H bytes, a data length of 0xFFFFFFFF - H + 1 would need 2^32 bytes,
  // so 0 is returned and the base class refuses it.
  return p_u32DataLength > 0xFFFFFFFFu - KTX_BufferFlashConfig::c_u32HeaderSize
             ? 0
             : p_u32DataLength + KTX_BufferFlashConfig::c_u32HeaderSize;
}

} // namespace

KTX_BufferFlashConfig::KTX_BufferFlashConfig(uint32_t p_u32Mode, uint32_t p_u32Address, uint32_t p_u32DataLength,
                                             uint32_t p_u32Minimum, uint32_t p_u32Maximum)
    : KTX_BufferFlash(p_u32Mode, p_u32Address, RecordLength(p_u32DataLength)), c_u32RunningCrc(0),
      c_u32StoredCrc(0), c_u32StoredLength(0), c_u32HeaderLength(0) {
  // A failure in the base constructor keeps its own status; no header is read.
  if (c_i32Status != KTX_RC_OK) {
    return;
  }
  // Only the two offset modes can hold a record; any other mode fails with the header length
  // cleared.
  if (p_u32Mode != c_u32ModeOffsetRead && p_u32Mode != c_u32ModeOffsetWrite) {
    FailRecord(KTX_RC_INVALID_PARAMETER);
    return;
  }
  ReadRecord(p_u32Minimum, p_u32Maximum);
}

KTX_BufferFlashConfig::~KTX_BufferFlashConfig() = default;

void KTX_BufferFlashConfig::FailRecord(int32_t p_i32Status) {
  // A header length of 0 marks the record as not loaded, whatever status Fail records.
  c_u32HeaderLength = 0;
  Fail(p_i32Status);
}

void KTX_BufferFlashConfig::ReadRecord(uint32_t p_u32Minimum, uint32_t p_u32Maximum) {
  uint8_t au8Header[c_u32HeaderSize];
  uint32_t u32Count = c_u32HeaderSize;
  if (ReadAt(c_u32BaseAddress, au8Header, &u32Count) != KTX_RC_OK || u32Count != c_u32HeaderSize) {
    FailRecord(KTX_RC_OPERATION_FAILED);
    return;
  }
  c_u32StoredCrc = KTX_ByteOrder::LoadLe32(au8Header);
  c_u32StoredLength = KTX_ByteOrder::LoadLe32(au8Header + 4);
  // Either word being all ones counts as nothing stored. The stored fields are zeroed so they
  // report 0 instead of the erased pattern.
  if (c_u32StoredCrc == 0xFFFFFFFFu || c_u32StoredLength == 0xFFFFFFFFu) {
    c_u32StoredCrc = 0;
    c_u32StoredLength = 0;
    FailRecord(KTX_RC_BUFFER_EMPTY);
    return;
  }
  // Both bounds are inclusive. For example, with a minimum of 4 and a maximum of 64, a stored
  // length of 65 fails with KTX_RC_BUFFER_OVERFLOW before any data is read.
  if (c_u32StoredLength < p_u32Minimum || c_u32StoredLength > p_u32Maximum) {
    FailRecord(KTX_RC_BUFFER_OVERFLOW);
    return;
  }
  c_u32HeaderLength = c_u32HeaderSize;

  // Replace the copy of the header by a copy of the data.
  uint8_t *pu8Data = new (std::nothrow) uint8_t[c_u32StoredLength > 0 ? c_u32StoredLength : 1];
  // A zero-length record still gets a one-byte block, so a null result here only means the
  // allocation failed.
  if (pu8Data == nullptr) {
    FailRecord(KTX_RC_OPERATION_FAILED);
    return;
  }
  // The data starts right after the header. The sum is taken in 64 bits so a base near the top of
  // the address space is refused instead of wrapping.
  const uint64_t u64DataPosition = static_cast<uint64_t>(c_u32BaseAddress) + c_u32HeaderSize;
  if (u64DataPosition > 0xFFFFFFFFu) {
    delete[] pu8Data;
    FailRecord(KTX_RC_INVALID_PARAMETER);
    return;
  }
  if (c_u32StoredLength > 0) {
    const int32_t i32Result =
        KTX_FlashStore::ReadFlash(FlashAddress(static_cast<uint32_t>(u64DataPosition)), c_u32StoredLength, pu8Data);
    if (i32Result != KTX_RC_OK) {
      delete[] pu8Data;
      FailRecord(i32Result);
      return;
    }
  }
  // The old copy is released only after the data was read, so every earlier failure leaves the
  // buffer's contents as they were.
  delete[] c_pu8Copy;
  c_pu8Copy = pu8Data;
  // Moving the base past the header makes the inherited cursors and size address the data alone.
  c_u32BaseAddress = static_cast<uint32_t>(u64DataPosition);
  c_u32Size = c_u32StoredLength;
  c_u32ReadCursor = c_u32BaseAddress;
  c_u32WriteCursor = c_u32BaseAddress;

  // The CRC covers only the data, started from 0. On a mismatch the data stays loaded, but the
  // buffer is marked failed.
  c_u32RunningCrc = KTX_Crc32Update(0, c_pu8Copy, c_u32Size);
  if (c_u32RunningCrc != c_u32StoredCrc) {
    FailRecord(KTX_RC_CRC_FAILED);
  }
}
