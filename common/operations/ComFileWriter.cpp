/*
 * Writes the buffer's contents to a sensor file: Run opens the file with the buffer's base address
 * and byte counts, then each answer leads to SendNextBlock, which reads up to 512 bytes from the
 * buffer into a FILE_WRITE_DIRECT at the advancing address. When the buffer has nothing left the
 * writer enters ALL_SENT, and Close then sends FILE_CLOSE, leading to CLOSED. Every answered
 * request is either reused for the next block or released, and each answer ends with Report.
 */
#include "operations/ComFileWriter.h"

#include "buffers/Buffer.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

#include <algorithm>

KTX_ComFileWriter::KTX_ComFileWriter(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                                     const KTX_DeviceAddress *p_poAddress)
    : KTX_ComFileBase(KTX_BASE_CLASS_COM_FILE_WRITER, p_u32FileId, p_poBuffer, p_poChannel, p_poAddress),
      c_u32Base(0) {
  SetState(KTX_CFW_STATE_CREATED, 0, KTX_RC_STATE_MACHINE_IN_PROGRESS);
}

int32_t KTX_ComFileWriter::Run() {
  if (GetState() != KTX_CFW_STATE_CREATED) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  if (c_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The base is kept so progress can count the bytes sent since the start.
  c_u32Base = c_poBuffer->GetBaseAddress();
  c_u32Address = c_u32Base;
  uint32_t remaining = 0;
  uint32_t total = 0;
  int32_t rc = c_poBuffer->GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_MessageSupervisor *request = NewFileRequest(KTX_SMI_FILE_OPEN, nullptr);
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  rc = request->PutUint32(c_u32FileId);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32OpenWrite);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32Address);
  if (rc == KTX_RC_OK) rc = request->PutUint32(remaining);
  if (rc == KTX_RC_OK) rc = request->PutUint32(total);
  return SendFilled(request, rc, KTX_CFW_STATE_OPEN_REQUESTED, 1);
}

int32_t KTX_ComFileWriter::Close() {
  const int32_t state = GetState();
  // As for the reader: within the writer's own range only ALL_SENT may close, and states outside
  // it are let through.
  if (state != KTX_CFW_STATE_ALL_SENT && state >= KTX_CFW_STATE_CREATED && state <= KTX_CFW_STATE_CLOSED) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  return CloseAs(KTX_CFW_STATE_CLOSE_REQUESTED);
}

void KTX_ComFileWriter::SendNextBlock(KTX_MessageSupervisor *p_poOld) {
  KTX_MessageSupervisor *old = p_poOld;
  uint32_t remaining = 0;
  uint32_t total = 0;
  // The count is asked afresh before each block; nothing left ends in ALL_SENT without another
  // request.
  int32_t rc = c_poBuffer->GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(old);
    Fail(rc);
    return;
  }
  // Example: 1300 bytes go as 512, 512 and 276, then a count of 0 moves to ALL_SENT.
  const uint32_t count = std::min(remaining, c_u32BlockSize);
  if (count == 0) {
    ReleaseMessage(old);
    Advance(KTX_CFW_STATE_ALL_SENT, 100, KTX_RC_OK);
    return;
  }
  KTX_MessageSupervisor *request = NewFileRequest(KTX_SMI_FILE_WRITE_DIRECT, old);
  if (request == nullptr) {
    Fail(KTX_RC_MALLOC_FAILED);
    return;
  }
  rc = request->PutUint32(c_u32Handle);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32Address);
  if (rc == KTX_RC_OK) rc = request->PutUint32(count);
  uint8_t *bytes = rc == KTX_RC_OK ? request->ReservePayload(static_cast<int32_t>(count)) : nullptr;
  // No room in the request for the payload counts as an overflow.
  if (rc == KTX_RC_OK && bytes == nullptr) rc = KTX_RC_BUFFER_OVERFLOW;
  uint32_t read = count;
  if (rc == KTX_RC_OK) rc = c_poBuffer->Read(bytes, &read);
  // Fewer bytes than counted from the buffer fail the transfer as BUFFER_EMPTY.
  if (rc == KTX_RC_OK && read != count) rc = KTX_RC_BUFFER_EMPTY;
  const uint64_t sent = uint64_t{c_u32Address} - c_u32Base;
  const uint64_t whole = sent + remaining;
  // remaining is the count before this block, so progress stays between 1 and 99; a zero total
  // avoids division by zero. E.g. base 0, address 1024, remaining 276: 1024 times 98 over 1300
  // gives 77, plus 1 is 78.
  const int32_t progress = static_cast<int32_t>(sent * 98 / (whole == 0 ? 1 : whole)) + 1;
  if (rc == KTX_RC_OK) {
    // The address moves on only for a filled block; otherwise SendFilled ends the transfer.
    c_u32Address += count;
  }
  SendFilled(request, rc, KTX_CFW_STATE_WRITING, progress);
}

void KTX_ComFileWriter::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Taken out under the lock; everything else runs without it.
  KTX_MessageSupervisor *request = TakeAnswered(p_poChild, c_oLock, c_poRequest);
  if (request == nullptr) {
    // A request given up by an abort: its late settlement changes nothing.
    return;
  }
  KTX_MessageSupervisor *response = ResponseOf(request);
  if (response != nullptr) {
    const int32_t state = GetState();
    uint32_t handle = 0;
    if (state == KTX_CFW_STATE_OPEN_REQUESTED) {
      if (response->GetMessageId() != KTX_SMI_FILE_OPEN || response->GetUint32(&handle) != KTX_RC_OK) {
        // Nothing more would come: a transfer that cannot go on fails.
        ReleaseMessage(request);
        Fail(KTX_RC_MESSAGE_CORRUPTED);
      } else {
        c_u32Handle = handle;
        SendNextBlock(request);
      }
    } else if (state == KTX_CFW_STATE_WRITING) {
      // Only the message id of a write answer is checked before the next block goes.
      if (response->GetMessageId() != KTX_SMI_FILE_WRITE_DIRECT) {
        ReleaseMessage(request);
        Fail(KTX_RC_MESSAGE_CORRUPTED);
      } else {
        SendNextBlock(request);
      }
    } else if (state == KTX_CFW_STATE_CLOSE_REQUESTED) {
      ReleaseMessage(request);
      // The close answer ends the writer in CLOSED at 100.
      Advance(KTX_CFW_STATE_CLOSED, 100, KTX_RC_OK);
    } else {
      // An answer in any other state is dropped without a change of state.
      ReleaseMessage(request);
    }
  }
  Report();
}
