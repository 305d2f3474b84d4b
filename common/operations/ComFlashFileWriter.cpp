/*
 * Drives a file write that the sensor commits to flash as a chain of child steps: a KTX_ComSetMode
 * for reboots, a KTX_ComFileWriter for sending and closing, and a flash request polled until the
 * sensor's countdown reaches 0. One step at a time is held in c_poModeChanger, c_poFileWriter or
 * c_poRequest. ChildNotificationOfEvent picks the step under c_oLock and runs OnModeChanger,
 * OnFileWriter or OnFlashAnswer without it. With the reboot-first flag the order is reboot (769),
 * send (770), commit (771), close (772), final reboot (773), done (774). Failures reported by a
 * step go through FailBringingBack, which first returns the sensor to its normal program when it
 * had left it.
 */
#include "operations/ComFlashFileWriter.h"

#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "operations/ComFileWriter.h"
#include "operations/ComSetMode.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <new>
#include <utility>

KTX_ComFlashFileWriter::KTX_ComFlashFileWriter(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                                               KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress,
                                               int32_t p_i32FinalMode, uint32_t p_u32Flags)
    : KTX_ComBase(KTX_BASE_CLASS_COM_FLASH_FILE_WRITER, p_poChannel, p_poAddress), c_poFileWriter(nullptr),
      c_poModeChanger(nullptr), c_poRequest(nullptr), c_u32Handle(0), c_u32FileId(p_u32FileId),
      c_i32FinalMode(p_i32FinalMode), c_u32Flags(p_u32Flags) {
  // Built with nothrow new; on failure c_poFileWriter stays nullptr, and RunFileWriter later
  // returns KTX_RC_MALLOC_FAILED.
  c_poFileWriter = new (std::nothrow) KTX_ComFileWriter(p_u32FileId, p_poBuffer, p_poChannel, p_poAddress);
  if (c_poFileWriter != nullptr) {
    c_poFileWriter->RegisterParent(this);
  }
}

KTX_ComFlashFileWriter::~KTX_ComFlashFileWriter() { DropAll(); }

void KTX_ComFlashFileWriter::Delete() {
  // Only a writer that never ran drops its file writer here; once it has run, the steps, DropAll
  // and Abort release the children.
  if (GetState() == KTX_SM_STATE_NONE) {
    DropFileWriter();
  }
  KTX_ComBase::Delete();
}

// Maps a countdown from 500 down to 0 onto 0 to 99. For example, 250 gives (500 - 250) * 99 / 500
// = 49 and 0 gives 99. Any value above 500 is clamped to 500 and gives 0.
int32_t KTX_ComFlashFileWriter::FlashProgress(uint32_t p_u32Countdown) {
  return static_cast<int32_t>((c_u32FlashCountdown - std::min(p_u32Countdown, c_u32FlashCountdown)) * 99 /
                              c_u32FlashCountdown);
}

void KTX_ComFlashFileWriter::FailBringingBack(int32_t p_i32Result) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return;
    }
    // Ending: no step goes on, and an abort from here on finds the writer over.
    c_bAborting = true;
  }
  // After DropAll all three step pointers are nullptr, so a late report from a released step
  // matches none of them in ChildNotificationOfEvent.
  DropAll();
  // A sensor still in its normal program needs no way back, so the failure is reported directly.
  if (HasLeftNormalProgram()) {
    EndBringingBack(KTX_CFFW_STATE_BRINGING_BACK, KTX_SM_STATE_FAILED, p_i32Result);
  } else {
    SetFailed(p_i32Result);
  }
}

// Only the low byte carries the verdict. Mode 770 has low byte 2 and gives KTX_RC_CRC_FAILED. Any
// low byte above 2 gives KTX_RC_FILE_INVALID_FORMAT.
int32_t KTX_ComFlashFileWriter::ConfigStateResult(uint32_t p_u32Mode) {
  switch (p_u32Mode & 0xFFu) {
  case 0:
    return KTX_RC_OK;
  case 1:
    return KTX_RC_FILE_NOT_FOUND;
  case 2:
    return KTX_RC_CRC_FAILED;
  default:
    return KTX_RC_FILE_INVALID_FORMAT;
  }
}

void KTX_ComFlashFileWriter::DropFileWriter() { TakeAndReleaseChild(c_oLock, c_poFileWriter); }

void KTX_ComFlashFileWriter::DropModeChanger() { TakeAndReleaseChild(c_oLock, c_poModeChanger); }

// Both requests are taken out under the lock but released after it, so no message is released
// while c_oLock is held; the two children follow.
void KTX_ComFlashFileWriter::DropAll() {
  KTX_MessageSupervisor *request = nullptr;
  KTX_MessageSupervisor *flash = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    request = c_poRequest;
    c_poRequest = nullptr;
    flash = c_poFlashRequest;
    c_poFlashRequest = nullptr;
  }
  ReleaseMessage(request);
  ReleaseMessage(flash);
  DropFileWriter();
  DropModeChanger();
}

int32_t KTX_ComFlashFileWriter::RunFileWriter() {
  KTX_ComFileWriter *writer = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    writer = c_poFileWriter;
    // Pinned: an abort may take and release it while it starts.
    if (writer != nullptr) {
      writer->IncReferenceCount();
    }
  }
  if (writer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  // The flash request is made now and parked in c_poFlashRequest. Any earlier parked request is
  // swapped out and released, so OnFileWriter only has to fill in the handle and submit.
  KTX_MessageSupervisor *flash = NewRequest();
  if (flash == nullptr) {
    writer->DecReferenceCount();
    return KTX_RC_MALLOC_FAILED;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    std::swap(flash, c_poFlashRequest);
  }
  ReleaseMessage(flash);
  const int32_t rc = writer->Run();
  // A failed start drops the writer only if an abort has not already taken it. The reference taken
  // above keeps writer valid for this comparison and the DecReferenceCount.
  if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
    bool mine = false;
    {
      OsalThreadMutexGuard guard(c_oLock);
      mine = c_poFileWriter == writer;
    }
    if (mine) {
      DropFileWriter();
    }
    writer->DecReferenceCount();
    return rc;
  }
  writer->DecReferenceCount();
  return KTX_RC_IN_PROGRESS;
}

int32_t KTX_ComFlashFileWriter::Run() {
  const bool rebootFirst = (c_u32Flags & c_u32FlagRebootFirst) != 0;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Only a fresh writer may start; any later Run returns KTX_RC_OPERATION_NOT_PERMITTED.
    if (IsOver() || (GetState() != KTX_SM_STATE_NONE && GetState() != KTX_SM_STATE_CREATED)) {
      return KTX_RC_OPERATION_NOT_PERMITTED;
    }
    if (rebootFirst) {
      SetState(KTX_CFFW_STATE_REBOOTING_FLASH_WRITER, 1, KTX_RC_IN_PROGRESS);
    } else {
      SetState(KTX_CFFW_STATE_SENDING, 1, KTX_RC_IN_PROGRESS);
    }
  }
  if (c_u32FileId == c_u32ConfigFileId) {
    NoteConfigurationWrite();
  }
  if (rebootFirst) {
    // Noted before the mode change starts; NoteStayedInNormalProgram below takes it back when the
    // change could not even be started.
    NoteLeftNormalProgram();
  }
  // Either the reboot into the flash-writing program or, without the flag, the file writer
  // directly; both report back through ChildNotificationOfEvent.
  const int32_t rc = rebootFirst ? StartModeChange(KTX_ComSetMode::c_i32FlashWriterMode, 0, c_poModeChanger) : RunFileWriter();
  if (rc != KTX_RC_IN_PROGRESS) {
    // Nothing was ordered yet: the sensor is where it was.
    DropAll();
    NoteStayedInNormalProgram();
    Fail(rc);
  }
  return rc;
}

void KTX_ComFlashFileWriter::OnModeChanger(KTX_StateMachine *p_poChild) {
  const int32_t childState = p_poChild->GetState();
  const int32_t state = GetState();
  // Mode changes matter only in the two reboot states; a report in any other state is ignored.
  if (state != KTX_CFFW_STATE_REBOOTING_FLASH_WRITER && state != KTX_CFFW_STATE_REBOOTING_FINAL) {
    return;
  }
  if (childState == KTX_SM_STATE_ABORT_REQUESTED || childState == KTX_SM_STATE_ABORTED ||
      childState == KTX_SM_STATE_FAILED) {
    // An abort of the mode changer is reported as KTX_RC_ABORTED, a failure with the changer's own
    // result.
    FailBringingBack(childState == KTX_SM_STATE_FAILED ? p_poChild->GetLeafResult() : KTX_RC_ABORTED);
    return;
  }
  if (childState != KTX_CSM_STATE_DONE) {
    return;
  }
  // Read before DropModeChanger releases the child.
  const uint32_t mode = static_cast<KTX_ComSetMode *>(p_poChild)->GetProgramMode();
  DropModeChanger();
  if (state == KTX_CFFW_STATE_REBOOTING_FINAL) {
    NoteInNormalProgram(mode);
    // The sensor's own verdict on what it stored: a configuration that does
    // not read well after the reboot is no successful download.
    const bool normalProgram = (mode & ~0xFFu) == 768u || (mode & ~0xFFu) == 1024u;
    // For mode 771, the upper bits are 768 and the low byte is 3, so a configuration write fails
    // with KTX_RC_FILE_INVALID_FORMAT. For any other file, or other upper bits, the verdict is
    // KTX_RC_OK.
    const int32_t verdict = c_u32FileId == c_u32ConfigFileId && normalProgram ? ConfigStateResult(mode) : KTX_RC_OK;
    if (verdict != KTX_RC_OK) {
      KTX_LOG(KTX_INFO, "Flash write: the sensor booted in mode %u, its configuration does not read well (%s)", mode,
              GetReturnCodeText(verdict));
      Fail(verdict);
      return;
    }
    Advance(KTX_CFFW_STATE_DONE, 100, KTX_RC_OK);
    return;
  }
  // The first reboot is done; sending starts at progress 1.
  Advance(KTX_CFFW_STATE_SENDING, 1, KTX_RC_IN_PROGRESS);
  const int32_t rc = RunFileWriter();
  if (rc != KTX_RC_IN_PROGRESS) {
    FailBringingBack(rc);
  }
}

void KTX_ComFlashFileWriter::OnFileWriter(KTX_StateMachine *p_poChild) {
  const int32_t childState = p_poChild->GetState();
  const int32_t state = GetState();
  // An abort before the sensor left its normal program ends as aborted directly. After it left,
  // the sensor is brought back first and the end is a failure with KTX_RC_ABORTED.
  if (childState == KTX_SM_STATE_ABORT_REQUESTED || childState == KTX_SM_STATE_ABORTED) {
    if (HasLeftNormalProgram()) {
      FailBringingBack(KTX_RC_ABORTED);
      return;
    }
    DropAll();
    SetAborted(KTX_RC_ABORTED);
    return;
  }
  if (childState == KTX_SM_STATE_FAILED) {
    FailBringingBack(p_poChild->GetLeafResult());
    return;
  }
  if (state == KTX_CFFW_STATE_SENDING) {
    if (childState == KTX_CFW_STATE_WRITING) {
      // While sending, the file writer's own progress is passed on unchanged.
      Advance(KTX_CFFW_STATE_SENDING, p_poChild->GetProgress(), KTX_RC_IN_PROGRESS);
    } else if (childState == KTX_CFW_STATE_ALL_SENT) {
      // The handle is taken before the file writer closes; the commit request carries it.
      c_u32Handle = static_cast<KTX_ComFileWriter *>(p_poChild)->GetHandle();
      Advance(KTX_CFFW_STATE_WRITING_FLASH, 2, KTX_RC_IN_PROGRESS);
      KTX_MessageSupervisor *request = nullptr;
      {
        OsalThreadMutexGuard guard(c_oLock);
        request = c_poFlashRequest;
        c_poFlashRequest = nullptr;
      }
      // A missing parked request, as after DropAll, is reported as KTX_RC_MALLOC_FAILED.
      int32_t rc = request != nullptr ? KTX_RC_OK : KTX_RC_MALLOC_FAILED;
      if (rc == KTX_RC_OK) {
        request->SetMessageId(KTX_SMI_FILE_WRITE_FLASH);
        rc = request->PutUint32(c_u32Handle);
        if (rc == KTX_RC_OK) {
          // Starts the stall clock when the commit is sent.
          c_u32CountdownTick = OsalGetTickCount();
          NoteFlashCommitSent();
          // A failed PutUint32 releases the request here, because it was never submitted. Anything
          // but KTX_RC_IN_PROGRESS, from either path, fails below.
          rc = SubmitRequest(request, c_oLock, c_poRequest);
        } else {
          ReleaseMessage(request);
        }
      }
      if (rc != KTX_RC_IN_PROGRESS) {
        FailBringingBack(rc);
      }
    }
  } else if (state == KTX_CFFW_STATE_CLOSING && childState == KTX_CFW_STATE_CLOSED) {
    // Once the file is closed, a final mode of 0 ends the write without a reboot. Otherwise the
    // sensor is forced into c_i32FinalMode at progress 99.
    DropFileWriter();
    if (c_i32FinalMode == 0) {
      Advance(KTX_CFFW_STATE_DONE, 100, KTX_RC_OK);
      return;
    }
    Advance(KTX_CFFW_STATE_REBOOTING_FINAL, 99, KTX_RC_IN_PROGRESS);
    const int32_t rc = StartModeChange(c_i32FinalMode, KTX_ComSetMode::c_u32FlagForce, c_poModeChanger);
    if (rc != KTX_RC_IN_PROGRESS) {
      FailBringingBack(rc);
    }
  }
}

void KTX_ComFlashFileWriter::OnFlashAnswer(KTX_MessageSupervisor *p_poRequest) {
  KTX_MessageSupervisor *request = p_poRequest;
  const int32_t requestState = request->GetState();
  const int32_t r = request->GetLeafResult();
  if (requestState == KTX_SM_STATE_ABORT_REQUESTED || requestState == KTX_SM_STATE_ABORTED) {
    ReleaseMessage(request);
    FailBringingBack(KTX_RC_ABORTED);
    return;
  }
  // The answer carries three uint32 values in this order: the handle, the countdown and the flash
  // error count.
  auto *response = static_cast<KTX_MessageSupervisor *>(request->GetNextChild(nullptr));
  uint32_t handle = 0;
  uint32_t countdown = 0;
  uint32_t errors = 0;
  int32_t rc = r;
  if (rc == KTX_RC_OK) rc = response != nullptr ? response->GetUint32(&handle) : KTX_RC_MESSAGE_CORRUPTED;
  if (rc == KTX_RC_OK) rc = response->GetUint32(&countdown);
  if (rc == KTX_RC_OK) rc = response->GetUint32(&errors);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    // An answer too short for the three values runs out with KTX_RC_BUFFER_EMPTY, which is
    // reported as a corrupted message.
    FailBringingBack(rc == KTX_RC_BUFFER_EMPTY ? KTX_RC_MESSAGE_CORRUPTED : rc);
    return;
  }
  NoteFlashErrors(errors);
  if (countdown > 0) {
    const uint32_t now = OsalGetTickCount();
    // Each new lowest countdown restarts the stall clock, and c_u32LowestCountdown starts at
    // UINT32_MAX. Example: answers of 400, 400, 400 arriving more than 30000 ms after the first
    // fail with KTX_RC_TIME_OUT. The unsigned subtraction stays right when the tick count wraps.
    if (countdown < c_u32LowestCountdown) {
      c_u32LowestCountdown = countdown;
      c_u32CountdownTick = now;
    } else if (now - c_u32CountdownTick > c_u32CountdownStallMs) {
      KTX_LOG(KTX_INFO, "Flash write: the countdown has stayed at %u for %u ms", countdown, now - c_u32CountdownTick);
      ReleaseMessage(request);
      FailBringingBack(KTX_RC_TIME_OUT);
      return;
    }
    Advance(KTX_CFFW_STATE_WRITING_FLASH, FlashProgress(countdown), KTX_RC_IN_PROGRESS);
    // The same request again after the poll interval, held back by the protocol.
    request->c_i32SendDelay = c_i32FlashPollMs;
    // The same request is resubmitted, so its next answer comes back through
    // ChildNotificationOfEvent as c_poRequest again.
    rc = SubmitRequest(request, c_oLock, c_poRequest);
    if (rc != KTX_RC_IN_PROGRESS) {
      FailBringingBack(rc);
    }
    return;
  }
  // Countdown 0 ends the commit. The request is no longer needed, and any flash errors that were
  // reported fail the write.
  ReleaseMessage(request);
  if (errors != 0) {
    KTX_LOG(KTX_INFO, "Flash write: the sensor reported %u flash errors", errors);
    FailBringingBack(KTX_RC_FLASH_WRITE_ERROR);
    return;
  }
  Advance(KTX_CFFW_STATE_CLOSING, 99, KTX_RC_IN_PROGRESS);
  KTX_ComFileWriter *writer = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    writer = c_poFileWriter;
    if (writer != nullptr) {
      writer->IncReferenceCount();
    }
  }
  // Closing goes through the file writer that sent the file; its KTX_CFW_STATE_CLOSED report moves
  // on in OnFileWriter.
  rc = writer != nullptr ? writer->Close() : KTX_RC_INTERNAL_ERROR;
  if (writer != nullptr) {
    writer->DecReferenceCount();
  }
  if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
    FailBringingBack(rc);
  }
}

void KTX_ComFlashFileWriter::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  enum class Step { ModeChanger, FileWriter, FlashAnswer };
  Step step = Step::ModeChanger;
  KTX_MessageSupervisor *request = nullptr;
  // When HandleWayBackChild takes the report, none of the steps below sees it.
  if (HandleWayBackChild(p_poChild)) {
    return;
  }
  {
    // Decided under the lock; the step is handled without it.
    OsalThreadMutexGuard guard(c_oLock);
    if (p_poChild == nullptr || IsOver()) {
      return;
    }
    if (p_poChild == c_poModeChanger) {
      step = Step::ModeChanger;
    } else if (p_poChild == c_poFileWriter) {
      step = Step::FileWriter;
    } else if (p_poChild == c_poRequest && GetState() == KTX_CFFW_STATE_WRITING_FLASH) {
      step = Step::FlashAnswer;
      request = c_poRequest;
      c_poRequest = nullptr;
    } else {
      // A step given up already.
      return;
    }
  }
  switch (step) {
  case Step::ModeChanger:
    OnModeChanger(p_poChild);
    break;
  case Step::FileWriter:
    OnFileWriter(p_poChild);
    break;
  case Step::FlashAnswer:
    OnFlashAnswer(request);
    break;
  }
  NotifyParentOfEvent();
}

int32_t KTX_ComFlashFileWriter::Abort() {
  KTX_MessageSupervisor *flash = nullptr;
  KTX_MessageSupervisor *request = nullptr;
  KTX_ComFileWriter *writer = nullptr;
  KTX_ComSetMode *changer = nullptr;
  if (SkipWayBack()) {
    return KTX_RC_ABORTED;
  }
  // Read before the lock; it decides between bringing the sensor back and ending as aborted at
  // once.
  const bool bringBack = HasLeftNormalProgram();
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    request = c_poRequest;
    writer = c_poFileWriter;
    changer = c_poModeChanger;
    flash = c_poFlashRequest;
    c_poFlashRequest = nullptr;
    c_poRequest = nullptr;
    c_poFileWriter = nullptr;
    c_poModeChanger = nullptr;
    // A parent that saw 258 would let go of the writer before the sensor is back.
    SetState(bringBack ? int32_t{KTX_CFFW_STATE_BRINGING_BACK} : int32_t{KTX_SM_STATE_ABORT_REQUESTED}, 99, KTX_RC_ABORTING);
  }
  // Outside the lock: a child's lock is never taken after its parent's.
  ReleaseMessage(flash);
  // The request under way is aborted before its reference is released.
  if (request != nullptr) {
    request->Abort();
    ReleaseMessage(request);
  }
  KTX_StateMachine *children[2] = {writer, changer};
  for (KTX_StateMachine *child : children) {
    if (child != nullptr) {
      child->Abort();
      ReleaseChild(child);
    }
  }
  // On the way back, EndBringingBack reports the end, and this method does not notify the parent
  // itself.
  if (bringBack) {
    EndBringingBack(KTX_CFFW_STATE_BRINGING_BACK, KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    return KTX_RC_ABORTED;
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
