/*
 * Base for per-sensor file jobs. Each step is one transfer child, a file reader or a configuration
 * writer, held in c_poTransfer, with c_i32Step naming it. StartTransfer records and starts it, and
 * ChildNotificationOfEvent mirrors its progress. When the transfer ends, ChildNotificationOfEvent
 * releases it, collects read bytes and hands an Ended record to the derived StepEnded, unless an
 * abort is pending. c_bOver and c_bAborting under c_oLock keep the parent from being told twice
 * and stop new transfers after an abort.
 */
#include "fleet/FleetFileJob.h"

#include "buffers/BufferBytes.h"
#include "buffers/BufferHeap.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/DeviceState.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"

#include <utility>

KTX_FleetFileJob::KTX_FleetFileJob(KTX_DeviceState *p_poDevice)
    : KTX_StateMachine(KTX_BASE_CLASS_STATE_MACHINE), c_poDevice(p_poDevice) {
  // Held until the destructor, which drops it after the children and any remaining transfer are
  // released.
  c_poDevice->IncReferenceCount();
}

KTX_FleetFileJob::~KTX_FleetFileJob() {
  DeregisterAllChildren();
  TakeAndReleaseChild(c_oLock, c_poTransfer);
  c_poDevice->DecReferenceCount();
}

KTX_OperationOutcome KTX_FleetFileJob::GetWriteOutcome() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_oWriteOutcome;
}

int32_t KTX_FleetFileJob::StartRead(int32_t p_i32Step, uint32_t p_u32FileId, int32_t p_i32State,
                                    int32_t p_i32Progress) {
  const int32_t options[2] = {8, c_i32SnapshotQuality};
  auto *reader = new KTX_ComFileReaderGUI(p_u32FileId, new KTX_BufferHeap(), c_poDevice,
                                          p_u32FileId == KTX_ComFileReaderGUI::c_u32FileSnapshot ? options : nullptr);
  return StartTransfer(p_i32Step, reader, p_i32State, p_i32Progress);
}

int32_t KTX_FleetFileJob::StartConfigurationWrite(int32_t p_i32Step, const std::vector<uint8_t> &p_rvu8Bytes,
                                                  int32_t p_i32State, int32_t p_i32Progress) {
  auto *buffer = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(p_rvu8Bytes.size());
  // An empty configuration leaves the buffer empty, and the writer is still started with it.
  const int32_t rc = count > 0 ? buffer->Write(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
  if (rc != KTX_RC_OK) {
    // No writer owns the buffer yet, so it is deleted here.
    buffer->Delete();
    return rc;
  }
  auto *writer = new KTX_ComFileWriterGUI(KTX_ComFileWriterGUI::c_u32FileConfig, buffer, c_poDevice);
  return StartTransfer(p_i32Step, writer, p_i32State, p_i32Progress);
}

int32_t KTX_FleetFileJob::StartTransfer(int32_t p_i32Step, KTX_ComFileBaseGUI *p_poTransfer, int32_t p_i32State,
                                        int32_t p_i32Progress) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_bOver || c_bAborting) {
      // The transfer is deleted instead of started, so the caller never keeps it after this call.
      p_poTransfer->Delete();
      return KTX_RC_ABORTED;
    }
    c_i32Step = p_i32Step;
    // Set before Start, so notifications from the new transfer match c_poTransfer.
    c_poTransfer = p_poTransfer;
  }
  SetState(p_i32State, p_i32Progress, KTX_RC_OK);
  int32_t rc = p_poTransfer->Start(nullptr, this);
  if (rc == KTX_RC_IN_PROGRESS) rc = KTX_RC_OK;
  // Nothing was started: the transfer is given up here.
  if (rc != KTX_RC_OK) TakeAndReleaseChild(c_oLock, c_poTransfer);
  // Callers see KTX_RC_IN_PROGRESS on success and the start's error otherwise.
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}

void KTX_FleetFileJob::Finish(int32_t p_i32State, int32_t p_i32Result) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Only the first call sets the final state and tells the parent.
    if (c_bOver) return;
    c_bOver = true;
  }
  SetState(p_i32State, 100, p_i32Result);
  NotifyParentOfEvent();
}

void KTX_FleetFileJob::StartFailed(int32_t p_i32Code) {
  Finish(p_i32Code == KTX_RC_ABORTED ? KTX_SM_STATE_ABORTED : KTX_SM_STATE_FAILED, p_i32Code);
}

int32_t KTX_FleetFileJob::Abort() {
  bool running = false;
  bool again = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_bOver) return KTX_RC_OK;
    // A repeated abort while a transfer runs aborts the children again; between transfers only the
    // first abort finishes the job.
    again = c_bAborting;
    c_bAborting = true;
    running = c_poTransfer != nullptr;
  }
  // A running transfer ends the job once it has stopped (a write after
  // bringing the sensor back; aborting again gives that up); between
  // transfers the job ends now.
  if (running) {
    AbortChildren();
  } else if (!again) {
    Finish(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
  }
  return KTX_RC_ABORTED;
}

void KTX_FleetFileJob::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  if (p_poChild == nullptr) return;
  const int32_t state = p_poChild->GetState();
  Ended ended;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Notifications from any child other than the current transfer, such as one already released,
    // are ignored.
    if (p_poChild != c_poTransfer) return;
    ended.i32Step = c_i32Step;
  }
  auto *transfer = static_cast<KTX_ComFileBaseGUI *>(p_poChild);
  const bool write = transfer->GetClassType() == KTX_BASE_CLASS_COM_FILE_WRITER_GUI;
  // Done means the transfer's own done state; any other final state counts as failed or aborted.
  ended.bDone = state == (write ? int32_t{KTX_CFWG_STATE_DONE} : int32_t{KTX_CFRG_STATE_DONE});
  if (!ended.bDone && state != KTX_SM_STATE_FAILED && state != KTX_SM_STATE_ABORTED) {
    // Under way: the job shows how far its transfer is.
    OsalThreadMutexGuard guard(c_oLock);
    if (!c_bOver && p_poChild == c_poTransfer) SetState(GetState(), p_poChild->GetProgress(), KTX_RC_OK);
    return;
  }
  const int32_t result = p_poChild->GetResult();
  const int32_t leaf = p_poChild->GetLeafResult();
  // Taken in order: the transfer's result, then its leaf result, then OK when done. A failed or
  // aborted transfer that reports OK both ways counts as aborted.
  ended.i32Result = result != KTX_RC_OK ? result : leaf != KTX_RC_OK ? leaf : ended.bDone ? KTX_RC_OK : KTX_RC_ABORTED;
  if (ended.bDone && !write) {
    ended.i32Result = KTX_BufferBytes::Read(*transfer->GetBuffer(), ended.vu8Bytes);
    // A finished read only counts as done when its buffer's bytes are read into vu8Bytes without
    // error.
    ended.bDone = ended.i32Result == KTX_RC_OK;
  }
  // The outcome is taken before the transfer is released.
  const KTX_OperationOutcome outcome = transfer->GetOutcome();
  TakeAndReleaseChild(c_oLock, c_poTransfer);
  bool aborting = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    aborting = c_bAborting;
    if (write) c_oWriteOutcome = outcome;
  }
  // A pending abort overrides the step's end, even a successful one, and StepEnded is not called.
  if (aborting) {
    Finish(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    return;
  }
  StepEnded(ended);
}
