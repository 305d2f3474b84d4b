/*
 * Reads a sensor file block by block into the buffer: Run sends FILE_OPEN with the buffer's base
 * address, the handle in the open answer starts the first FILE_READ_DIRECT, and each block answer
 * appends its bytes and asks for the next block at the advanced address. ChildNotificationOfEvent
 * dispatches each answered request by the reader's state, and every step either releases that
 * request or hands it on to the next one. The read reaches END_OF_FILE when an answer has status
 * 1, fails on a malformed, short or stalled answer, and Close then sends FILE_CLOSE, leading to
 * CLOSED.
 */
#include "operations/ComFileReader.h"

#include "buffers/Buffer.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

KTX_ComFileReader::KTX_ComFileReader(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                                     const KTX_DeviceAddress *p_poAddress)
    : KTX_ComFileBase(KTX_BASE_CLASS_COM_FILE_READER, p_u32FileId, p_poBuffer, p_poChannel, p_poAddress) {
  SetState(KTX_CFR_STATE_CREATED, 0, KTX_RC_STATE_MACHINE_IN_PROGRESS);
}

int32_t KTX_ComFileReader::Run() {
  if (GetState() != KTX_CFR_STATE_CREATED) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  if (c_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Reading starts at the buffer's base address, which the open request carries and the first
  // block answer must echo.
  c_u32Address = c_poBuffer->GetBaseAddress();
  KTX_MessageSupervisor *request = NewFileRequest(KTX_SMI_FILE_OPEN, nullptr);
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  int32_t rc = request->PutUint32(c_u32FileId);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32OpenRead);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32Address);
  if (rc == KTX_RC_OK) rc = request->PutUint32(0);
  if (rc == KTX_RC_OK) rc = request->PutUint32(0);
  if (rc == KTX_RC_OK) rc = PutOpenOptions(*request);
  // SendFilled fails the transfer if any Put above failed; progress starts at 1.
  return SendFilled(request, rc, KTX_CFR_STATE_OPEN_REQUESTED, 1);
}

int32_t KTX_ComFileReader::Close() {
  const int32_t state = GetState();
  // Within the reader's own range 1280 to 1285 only END_OF_FILE may close; states outside that
  // range are let through.
  if (state != KTX_CFR_STATE_END_OF_FILE && state >= KTX_CFR_STATE_CREATED && state <= KTX_CFR_STATE_CLOSED) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  return CloseAs(KTX_CFR_STATE_CLOSE_REQUESTED);
}

void KTX_ComFileReader::RequestBlock(KTX_MessageSupervisor *p_poOld, int32_t p_i32Progress, int32_t p_i32SendDelay) {
  KTX_MessageSupervisor *request = NewFileRequest(KTX_SMI_FILE_READ_DIRECT, p_poOld);
  if (request == nullptr) {
    // Without a request nothing more would come, so the transfer fails at once.
    Fail(KTX_RC_MALLOC_FAILED);
    return;
  }
  int32_t rc = request->PutUint32(c_u32Handle);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32Address);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32BlockSize);
  // A busy sensor's wait is the protocol's hold-back: no thread waits for it.
  request->c_i32SendDelay = p_i32SendDelay;
  SendFilled(request, rc, KTX_CFR_STATE_READING, p_i32Progress);
}

void KTX_ComFileReader::OnOpenAnswered(KTX_MessageSupervisor *&p_rpoRequest, KTX_MessageSupervisor &p_roResponse) {
  uint32_t handle = 0;
  if (p_roResponse.GetMessageId() != KTX_SMI_FILE_OPEN || p_roResponse.GetUint32(&handle) != KTX_RC_OK) {
    // Nothing more would come: a transfer that cannot go on fails.
    ReleaseMessage(p_rpoRequest);
    Fail(KTX_RC_MESSAGE_CORRUPTED);
    return;
  }
  // The caller's pointer is cleared before RequestBlock takes the answered request, so it is not
  // released twice.
  c_u32Handle = handle;
  KTX_MessageSupervisor *old = p_rpoRequest;
  p_rpoRequest = nullptr;
  RequestBlock(old, 0, 0);
}

void KTX_ComFileReader::OnBlockAnswered(KTX_MessageSupervisor *&p_rpoRequest, KTX_MessageSupervisor &p_roResponse) {
  uint32_t handle = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t block = 0;
  uint32_t count = 0;
  uint8_t status = 0;
  // Each field is read only while the previous reads succeeded, so rc keeps the first error.
  int32_t rc = p_roResponse.GetMessageId() == KTX_SMI_FILE_READ_DIRECT ? KTX_RC_OK : KTX_RC_MESSAGE_CORRUPTED;
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&handle);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&first);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&last);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&block);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&count);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint8(&status);
  const uint8_t *data = nullptr;
  // The answer must echo this transfer's handle and the address asked for, carry at most one
  // block, and really contain the number of bytes it claims.
  if (rc == KTX_RC_OK && (handle != c_u32Handle || block != c_u32Address || count > c_u32BlockSize ||
                          p_roResponse.GetRemaining() < static_cast<int32_t>(count))) {
    rc = KTX_RC_MESSAGE_CORRUPTED;
  }
  if (rc == KTX_RC_OK && count > 0) {
    data = p_roResponse.GetPayloadPointer(static_cast<int32_t>(count));
    rc = data != nullptr ? KTX_RC_OK : KTX_RC_MESSAGE_CORRUPTED;
  }
  if (rc == KTX_RC_OK && count > 0) {
    uint32_t written = count;
    rc = c_poBuffer->Write(data, &written);
    // A write that takes fewer bytes than the block means the buffer cannot hold it, and counts as
    // an overflow.
    if (rc == KTX_RC_OK && written != count) rc = KTX_RC_BUFFER_OVERFLOW;
  }
  if (rc != KTX_RC_OK) {
    // A block that does not fit the transfer would leave it waiting for ever.
    ReleaseMessage(p_rpoRequest);
    // A BUFFER_EMPTY code from any step is reported as a corrupted message.
    Fail(rc == KTX_RC_BUFFER_EMPTY ? KTX_RC_MESSAGE_CORRUPTED : rc);
    return;
  }
  // The address moves on only after the block's bytes are in the buffer.
  c_u32Address += count;
  // A busy answer's bounds (status 2) are ignored, as is a range with last not above first;
  // otherwise the latest announced end is kept.
  if (status != 2 && last > first) {
    c_u32AnnouncedEnd = last;
  }
  // Example: the end was announced as 5000 with first at 1000, and status 1 comes at address 3000;
  // since 5000 > 3000 the read fails, logged as ended at 2000 of 4000 bytes.
  if (status == 1 && c_u32AnnouncedEnd > c_u32Address) {
    // Saved as it is, the part read would pass for the whole file.
    KTX_LOG(KTX_INFO, "File %u ended at %u of %u bytes", c_u32FileId, c_u32Address - first,
            c_u32AnnouncedEnd - first);
    ReleaseMessage(p_rpoRequest);
    Fail(KTX_RC_MESSAGE_ENDED_EARLY);
    return;
  }
  if (status != 1) {
    // A sensor that keeps answering without data would keep the read going for ever.
    const uint32_t now = OsalGetTickCount();
    const bool busy = status == 2;
    // Empty answers that are not busy count up; data or a busy answer resets the count. E.g. the
    // 20th empty answer in a row fails the read. Busy time runs from the first busy answer of a
    // run: busy since tick 10000 and busy again at 40001 gives 30001 > 30000, a time-out; the
    // unsigned subtraction keeps this right when the tick count wraps.
    c_u32EmptyAnswers = count == 0 && !busy ? c_u32EmptyAnswers + 1 : 0;
    if (busy && !c_bBusy) {
      c_u32BusySince = now;
    }
    c_bBusy = busy;
    const bool stalled = c_u32EmptyAnswers >= c_u32MaxEmptyAnswers || (busy && now - c_u32BusySince > c_u32BusyLimitMs);
    if (stalled) {
      KTX_LOG(KTX_INFO, "File %u: no data from the sensor at %u bytes (%u empty answers, busy %u ms)", c_u32FileId,
              c_u32Address - first, c_u32EmptyAnswers, busy ? now - c_u32BusySince : 0u);
      ReleaseMessage(p_rpoRequest);
      Fail(KTX_RC_TIME_OUT);
      return;
    }
  }
  if (status == 0 && last > c_u32Address) {
    // The sensor tells where the file ends: room for the rest is made once
    // instead of at every growth of the buffer. A failure here only costs time.
    c_poBuffer->Reserve(last - c_u32Address);
  }
  if (status == 1) {
    ReleaseMessage(p_rpoRequest);
    Advance(KTX_CFR_STATE_END_OF_FILE, 100, KTX_RC_OK);
    return;
  }
  // Progress uses the address asked for, in 64 bits so the times 100 cannot overflow. E.g. first
  // 0, last 4096, block 1024 gives 25; with no usable range it is 100.
  const int32_t progress =
      last > first ? static_cast<int32_t>((uint64_t{block} - first) * 100 / (uint64_t{last} - first)) : 100;
  KTX_MessageSupervisor *old = p_rpoRequest;
  p_rpoRequest = nullptr;
  // After a busy answer the next request waits c_i32BusyDelayMs; the address has moved only by the
  // bytes this answer carried.
  RequestBlock(old, progress, status == 2 ? c_i32BusyDelayMs : 0);
}

void KTX_ComFileReader::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Taken out under the lock; everything else runs without it.
  KTX_MessageSupervisor *request = TakeAnswered(p_poChild, c_oLock, c_poRequest);
  if (request == nullptr) {
    // A request given up by an abort: its late settlement changes nothing.
    return;
  }
  // When ResponseOf gives none it has already released the request and ended the transfer; Report
  // still runs below.
  KTX_MessageSupervisor *response = ResponseOf(request);
  if (response != nullptr) {
    const int32_t state = GetState();
    if (state == KTX_CFR_STATE_OPEN_REQUESTED) {
      OnOpenAnswered(request, *response);
    } else if (state == KTX_CFR_STATE_READING) {
      OnBlockAnswered(request, *response);
    } else if (state == KTX_CFR_STATE_CLOSE_REQUESTED) {
      ReleaseMessage(request);
      Advance(KTX_CFR_STATE_CLOSED, 100, KTX_RC_OK);
    } else {
      // An answer in any other state is dropped without a change of state.
      ReleaseMessage(request);
    }
  }
  // Runs for every answered request, failures included, so the parent sees each step.
  Report();
}
