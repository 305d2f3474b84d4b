/*
 * Implements the machinery every sensor operation shares. Requests are children addressed to the
 * operation's own copy of the address, sent on a channel it holds a reference to. Each request is
 * tracked in an in-flight slot under a lock the caller supplies and taken back when it reports.
 * Each decision to move on or end is made through IsOver under a lock, so an abort cannot slip
 * between the check and the state change. The way back is a forced mode change into the normal
 * program, kept under c_oWayBackLock with the pending end state, result and outcome:
 * EndBringingBack starts it, HandleWayBackChild or SkipWayBack finish it, and only EndWayBack
 * enters the pending end.
 */
#include "operations/ComBase.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "operations/ComSetMode.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComBase::KTX_ComBase(int32_t p_i32ClassType, KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_StateMachine(p_i32ClassType), c_poChannel(p_poChannel), c_poAddress(nullptr) {
  // The reference taken here is dropped in the destructor; a null channel is accepted, and
  // SubmitRequest then answers KTX_RC_INTERNAL_ERROR.
  if (c_poChannel != nullptr) {
    c_poChannel->IncReferenceCount();
  }
  if (p_poAddress != nullptr) {
    // If this allocation fails the operation keeps no address, and NewRequest then skips
    // SetDestination for every request.
    c_poAddress = new (std::nothrow) KTX_DeviceAddress();
    if (c_poAddress != nullptr) {
      c_poAddress->CopyFrom(*p_poAddress);
    }
  }
}

KTX_ComBase::~KTX_ComBase() {
  // Gives up a way-back mode change that is still linked when the operation is destroyed.
  ReleaseChild(c_poWayBack);
  if (c_poAddress != nullptr) {
    c_poAddress->Delete();
  }
  if (c_poChannel != nullptr) {
    c_poChannel->DecReferenceCount();
  }
}

KTX_MessageSupervisor *KTX_ComBase::NewRequest() {
  KTX_MessageSupervisor *request = KTX_MessageSupervisor::NewMessage();
  if (request == nullptr) {
    return nullptr;
  }
  if (c_poAddress != nullptr) {
    request->SetDestination(*c_poAddress);
  }
  // When registration fails the message is deleted, so a caller only ever receives a request that
  // is already this operation's child.
  if (request->RegisterParent(this) != 0) {
    request->Delete();
    return nullptr;
  }
  return request;
}

KTX_MessageSupervisor *KTX_ComBase::ReplaceRequest(KTX_MessageSupervisor *p_poOld) {
  ReleaseMessage(p_poOld);
  return NewRequest();
}

int32_t KTX_ComBase::ReleaseMessage(KTX_MessageSupervisor *&p_rpoMessage) {
  // The caller's pointer is cleared before the release, so its field never refers to a message
  // that is being given up.
  KTX_MessageSupervisor *message = p_rpoMessage;
  p_rpoMessage = nullptr;
  ReleaseChild(message);
  return 0;
}

bool KTX_ComBase::IsOver() const {
  OsalThreadMutexGuard guard(c_oLock);
  const int32_t state = GetState();
  const int32_t finished = FinishedState();
  // FinishedState 0 means only the generic final states count; ComEraseConfig returns 3333, so
  // reaching its done state also makes it over.
  return c_bAborting || c_bOnWayBack.load() || state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_FAILED ||
         state == KTX_SM_STATE_ABORT_REQUESTED || (finished != 0 && state == finished);
}

int32_t KTX_ComBase::StartModeChange(int32_t p_i32Mode, uint32_t p_u32Flags, KTX_ComSetMode *&p_rpoSlot) {
  return StartChild(new (std::nothrow) KTX_ComSetMode(c_poChannel, c_poAddress, p_i32Mode, p_u32Flags), p_rpoSlot);
}

void KTX_ComBase::AdvanceUnlessOver(OsalThreadMutex &p_roLock, int32_t p_i32State, int32_t p_i32Progress,
                                    int32_t p_i32Result) {
  // The check and the state change both happen under p_roLock, so an abort taking that lock sees
  // either the old state or the new one, never a move made after it.
  OsalThreadMutexGuard guard(p_roLock);
  if (!IsOver()) {
    SetState(p_i32State, p_i32Progress, p_i32Result);
  }
}

void KTX_ComBase::FailUnlessOver(OsalThreadMutex &p_roLock, int32_t p_i32Result) {
  OsalThreadMutexGuard guard(p_roLock);
  if (!IsOver()) {
    SetFailed(p_i32Result);
  }
}

int32_t KTX_ComBase::SubmitRequest(KTX_MessageSupervisor *p_poRequest, OsalThreadMutex &p_roLock,
                                   KTX_MessageSupervisor *&p_rpoInFlight) {
  // A null request is taken to mean that NewRequest could not make one, hence the allocation code.
  if (p_poRequest == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  if (c_poChannel == nullptr) {
    ReleaseMessage(p_poRequest);
    return KTX_RC_INTERNAL_ERROR;
  }
  bool over = false;
  {
    OsalThreadMutexGuard guard(p_roLock);
    over = IsOver();
    if (!over) {
      // Stored in the slot before Submit, so an answer that arrives during Submit is already found
      // by TakeAnswered.
      p_rpoInFlight = p_poRequest;
    }
  }
  if (over) {
    ReleaseMessage(p_poRequest);
    return KTX_RC_ABORTED;
  }
  KTX_MessageSupervisor *request = p_poRequest;
  // Pinned across Submit: an abort may take the request out of the slot and release it while
  // Submit still uses it.
  request->IncReferenceCount();
  bool settled = false;
  const int32_t rc = c_poChannel->Submit(request, &settled);
  bool owned = false;
  // Submit failed without settling. If the slot still holds the request, it is taken back and
  // released here and the submit error returned; if an abort already took it, that abort released
  // it and KTX_RC_ABORTED is returned.
  if (rc != KTX_RC_OK && !settled) {
    OsalThreadMutexGuard guard(p_roLock);
    if (p_rpoInFlight == request) {
      // Neither pending nor settled: the request is ours to give up.
      p_rpoInFlight = nullptr;
      owned = true;
    }
  }
  if (owned) {
    ReleaseMessage(p_poRequest);
  }
  request->DecReferenceCount();
  // settled means the handler has already dealt with the request even though Submit reported an
  // error, so the caller is told the request is under way.
  if (rc == KTX_RC_OK || settled) {
    return KTX_RC_IN_PROGRESS;
  }
  return owned ? rc : KTX_RC_ABORTED;
}

KTX_MessageSupervisor *KTX_ComBase::TakeAnswered(KTX_StateMachine *p_poChild, OsalThreadMutex &p_roLock,
                                                 KTX_MessageSupervisor *&p_rpoInFlight) {
  OsalThreadMutexGuard guard(p_roLock);
  // Compared with the slot under the lock: a request an abort has given up no longer matches, so
  // its late report yields none.
  if (p_poChild == nullptr || p_poChild != p_rpoInFlight) {
    return nullptr;
  }
  KTX_MessageSupervisor *request = p_rpoInFlight;
  p_rpoInFlight = nullptr;
  return request;
}

void KTX_ComBase::SetAborted(int32_t p_i32Result) { SetState(KTX_SM_STATE_ABORTED, 100, p_i32Result); }

void KTX_ComBase::SetFinished(int32_t p_i32State, int32_t p_i32Result) { SetState(p_i32State, 100, p_i32Result); }

void KTX_ComBase::SetFailed(int32_t p_i32Result) { SetState(KTX_SM_STATE_FAILED, 100, p_i32Result); }

KTX_OperationOutcome KTX_ComBase::GetOutcome() const {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  return c_oOutcome;
}

void KTX_ComBase::NoteLeftNormalProgram() {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  c_bLeftNormal = true;
  c_oOutcome.i32Place = KTX_SENSOR_PLACE_OUT_OF_NORMAL_PROGRAM;
}

void KTX_ComBase::NoteStayedInNormalProgram() {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  c_bLeftNormal = false;
  c_oOutcome.i32Place = KTX_SENSOR_PLACE_UNMOVED;
}

void KTX_ComBase::NoteInNormalProgram(uint32_t p_u32Mode) {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  if (c_bLeftNormal) {
    c_oOutcome.i32Place = KTX_SENSOR_PLACE_NORMAL_PROGRAM;
  }
  c_bLeftNormal = false;
  c_oOutcome.u32FinalMode = p_u32Mode;
}

void KTX_ComBase::NoteConfigurationWrite() {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  c_oOutcome.bConfigurationWritten = true;
}

void KTX_ComBase::NoteFlashCommitSent() {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  c_oOutcome.bFlashCommitSent = true;
}

void KTX_ComBase::NoteFlashErrors(uint32_t p_u32Errors) {
  OsalThreadMutexGuard guard(c_oWayBackLock);
  c_oOutcome.u32FlashErrors = p_u32Errors;
}

void KTX_ComBase::EndBringingBack(int32_t p_i32WayBackState, int32_t p_i32EndState, int32_t p_i32Result) {
  // Chooses how to end. When the sensor never left its normal program, the end state is entered at
  // once. When a way back is already running, nothing is done here, because that way back enters
  // its own pending end.
  if (!c_bLeftNormal.load() || c_bOnWayBack.load()) {
    if (!c_bOnWayBack.load()) {
      SetState(p_i32EndState, 100, p_i32Result);
    }
    return;
  }
  // Forced: a sensor that still runs its normal program may have a reboot
  // order pending, which only a later order replaces.
  auto *changer = new (std::nothrow)
      KTX_ComSetMode(c_poChannel, c_poAddress, c_i32NormalProgramMode, KTX_ComSetMode::c_u32FlagForce);
  bool start = false;
  {
    OsalThreadMutexGuard guard(c_oWayBackLock);
    // Only the first caller claims the way back and records the end it will report; a later caller
    // finds the mark or the changer set and deletes its own changer. Without a changer,
    // EndWayBack(false) ends the operation at once in the pending end state, with the sensor
    // placed out of its normal program.
    if (!c_bOnWayBack.load() && c_poWayBack == nullptr) {
      c_bOnWayBack = true;
      c_i32PendingEnd = p_i32EndState;
      c_i32PendingResult = p_i32Result;
      start = changer != nullptr;
      if (start) {
        c_poWayBack = changer;
      }
    }
  }
  if (!start) {
    if (changer != nullptr) {
      changer->Delete();
      return;
    }
    EndWayBack(false);
    return;
  }
  KTX_LOG(KTX_INFO, "Bringing the sensor back to its normal program after %s",
          GetReturnCodeText(p_i32Result));
  // Progress stays at 99 in the way-back state, so a parent does not take the operation as ended
  // until EndWayBack sets 100.
  SetState(p_i32WayBackState, 99, KTX_RC_IN_PROGRESS);
  NotifyParentOfEvent();
  changer->RegisterParent(this);
  // Pinned: a second abort may take and release it while it starts.
  changer->IncReferenceCount();
  const int32_t rc = changer->Run();
  // The changer is taken back only if it is still in c_poWayBack; if SkipWayBack took it
  // meanwhile, SkipWayBack has already ended the way back.
  if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
    KTX_ComSetMode *taken = nullptr;
    {
      OsalThreadMutexGuard guard(c_oWayBackLock);
      if (c_poWayBack == changer) {
        taken = c_poWayBack;
        c_poWayBack = nullptr;
      }
    }
    if (taken != nullptr) {
      ReleaseChild(taken);
      EndWayBack(false);
    }
  }
  changer->DecReferenceCount();
}

bool KTX_ComBase::HandleWayBackChild(KTX_StateMachine *p_poChild) {
  KTX_ComSetMode *changer = nullptr;
  bool back = false;
  {
    OsalThreadMutexGuard guard(c_oWayBackLock);
    if (p_poChild == nullptr || c_poWayBack == nullptr || p_poChild != c_poWayBack) {
      return false;
    }
    // Any state other than done, failed, aborted or abort requested is mere progress: the child is
    // claimed, but nothing changes.
    const int32_t state = p_poChild->GetState();
    const bool ended = state == KTX_CSM_STATE_DONE || state == KTX_SM_STATE_FAILED ||
                       state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_ABORT_REQUESTED;
    if (!ended) {
      return true;
    }
    changer = c_poWayBack;
    // A sensor that ignores reboot orders but answers from its normal program is back too.
    const uint32_t after = changer->GetProgramModeAfterOrder();
    // Only the bits above the low byte are compared. For example, an after-mode of 0x301 masks to
    // 0x300, which is 768, the normal program, so it counts as back; 0 never does.
    back = state == KTX_CSM_STATE_DONE ||
           (state == KTX_SM_STATE_FAILED && after != 0 && (after & ~0xFFu) == uint32_t{c_i32NormalProgramMode});
    c_poWayBack = nullptr;
  }
  // The way back's mode and its detachment, then the end, then the parent.
  const uint32_t mode = changer->GetProgramMode();
  ReleaseChild(changer);
  if (back) {
    NoteInNormalProgram(mode);
  }
  EndWayBack(back);
  return true;
}

bool KTX_ComBase::SkipWayBack() {
  KTX_ComSetMode *changer = nullptr;
  {
    OsalThreadMutexGuard guard(c_oWayBackLock);
    if (!c_bOnWayBack.load() || c_poWayBack == nullptr) {
      // Returns whether a way back is marked. When it is marked but holds no changer, another path
      // is already ending it, so nothing is ended here.
      return c_bOnWayBack.load();
    }
    changer = c_poWayBack;
    c_poWayBack = nullptr;
  }
  KTX_LOG(KTX_INFO, "Bringing the sensor back given up: it may still run its boot loader or flash-writing program");
  changer->Abort();
  ReleaseChild(changer);
  EndWayBack(false);
  return true;
}

// Enters the end and result recorded when the way back was claimed, and places the sensor
// according to p_bBack.
void KTX_ComBase::EndWayBack(bool p_bBack) {
  int32_t end = 0;
  int32_t result = 0;
  {
    OsalThreadMutexGuard guard(c_oWayBackLock);
    end = c_i32PendingEnd;
    result = c_i32PendingResult;
    c_oOutcome.i32Place = p_bBack ? KTX_SENSOR_PLACE_NORMAL_PROGRAM : KTX_SENSOR_PLACE_OUT_OF_NORMAL_PROGRAM;
  }
  KTX_LOG(KTX_INFO, p_bBack ? "The sensor runs its normal program again"
                            : "The sensor could not be brought back to its normal program");
  // The on-way-back mark is cleared only after the end state is set, so IsOver stays true
  // throughout and no step starts in between.
  SetState(end, 100, result);
  c_bOnWayBack = false;
  NotifyParentOfEvent();
}
