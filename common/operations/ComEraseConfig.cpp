/*
 * Erases the stored configuration as a chain of steps. Each step is either a request in
 * c_poRequest or a mode change in c_poModeChanger, and both slots are kept under c_oLock. The
 * erase request goes first. When it succeeds, the sensor is force-rebooted into its normal
 * program. When it is first refused, the sensor is rebooted into its flash-writing program, sent
 * the erase again, and then rebooted normally. ChildNotificationOfEvent takes the reporting step
 * out of its slot under the lock and acts on it without the lock. Failures and aborts after the
 * sensor left its normal program end through EndBringingBack.
 */
#include "operations/ComEraseConfig.h"

#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "operations/ComSetMode.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComEraseConfig::KTX_ComEraseConfig(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_ComBase(KTX_BASE_CLASS_COM_ERASE_CONFIG, p_poChannel, p_poAddress), c_poRequest(nullptr),
      c_poModeChanger(nullptr) {}

KTX_ComEraseConfig::~KTX_ComEraseConfig() {
  ReleaseMessage(c_poRequest);
  DropModeChanger();
}

void KTX_ComEraseConfig::FailBringingBack(int32_t p_i32Result) {
  KTX_MessageSupervisor *request = nullptr;
  KTX_ComSetMode *changer = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // An operation that is already over is not ended twice. Setting c_bAborting just below makes
    // IsOver true from then on, so a later abort or failure returns here.
    if (IsOver()) {
      return;
    }
    // Ending: no step goes on, and an abort from here on finds the erase over.
    c_bAborting = true;
    request = c_poRequest;
    changer = c_poModeChanger;
    c_poRequest = nullptr;
    c_poModeChanger = nullptr;
  }
  GiveUpSteps(request, changer);
  // Chooses between having the sensor brought back first and failing at once.
  if (HasLeftNormalProgram()) {
    EndBringingBack(KTX_CEC_STATE_BRINGING_BACK, KTX_SM_STATE_FAILED, p_i32Result);
  } else {
    SetFailed(p_i32Result);
  }
}

void KTX_ComEraseConfig::GiveUpSteps(KTX_MessageSupervisor *p_poRequest, KTX_ComSetMode *p_poChanger) {
  if (p_poRequest != nullptr) {
    // Still pending in the protocol: marked so that it is never sent again.
    p_poRequest->Abort();
    ReleaseMessage(p_poRequest);
  }
  if (p_poChanger != nullptr) {
    p_poChanger->Abort();
    ReleaseChild(p_poChanger);
  }
}

void KTX_ComEraseConfig::DropModeChanger() { TakeAndReleaseChild(c_oLock, c_poModeChanger); }

// Any earlier request is taken out of the slot and released first, so the slot is empty when
// SubmitRequest stores the new request.
int32_t KTX_ComEraseConfig::SendErase() {
  {
    KTX_MessageSupervisor *old = nullptr;
    {
      OsalThreadMutexGuard guard(c_oLock);
      old = c_poRequest;
      c_poRequest = nullptr;
    }
    ReleaseMessage(old);
  }
  if (c_poChannel == nullptr) {
    return KTX_RC_INTERNAL_ERROR;
  }
  KTX_MessageSupervisor *request = NewRequest();
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  request->SetMessageId(KTX_SMI_SET);
  // The payload is, in this order, the zero-flash subcommand, the record address and the header
  // length; the first Put that fails stops the rest.
  int32_t rc = request->PutUint16(KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32ConfigRecordAddress);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32ConfigHeaderLength);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  return SubmitRequest(request, c_oLock, c_poRequest);
}

int32_t KTX_ComEraseConfig::Run() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // A request in the slot means Run is already under way, and an operation that is over cannot
    // be started again.
    if (c_poRequest != nullptr || IsOver()) {
      return KTX_RC_OPERATION_NOT_PERMITTED;
    }
    SetState(KTX_CEC_STATE_ERASE_SENT, 5, KTX_RC_IN_PROGRESS);
  }
  const int32_t rc = SendErase();
  if (rc != KTX_RC_IN_PROGRESS) {
    Fail(rc);
  }
  return rc;
}

void KTX_ComEraseConfig::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  KTX_MessageSupervisor *request = nullptr;
  KTX_ComSetMode *changer = nullptr;
  int32_t childState = 0;
  int32_t r = KTX_RC_OK;
  bool isRequest = false;
  // The way-back changer is in neither slot, so it is checked before the slot test below rejects
  // it.
  if (HandleWayBackChild(p_poChild)) {
    return;
  }
  {
    // Decided under the lock; the step is handled without it.
    OsalThreadMutexGuard guard(c_oLock);
    // Children that are no longer in a slot (given up by an abort or a failure) are ignored, as is
    // anything after the operation is over.
    if (p_poChild == nullptr || IsOver() || (p_poChild != c_poRequest && p_poChild != c_poModeChanger)) {
      return;
    }
    childState = p_poChild->GetState();
    r = p_poChild->GetLeafResult();
    isRequest = p_poChild == c_poRequest;
    const bool ended = childState == KTX_SM_STATE_ABORT_REQUESTED || childState == KTX_SM_STATE_ABORTED ||
                       childState == KTX_SM_STATE_FAILED || childState == KTX_CSM_STATE_DONE;
    if (isRequest) {
      request = c_poRequest;
      c_poRequest = nullptr;
    } else if (ended) {
      changer = c_poModeChanger;
      c_poModeChanger = nullptr;
    } else {
      // A mode changer still on its way reports its progress only.
      return;
    }
  }
  // The mode is read now, because the changer is released at the end of this method.
  const uint32_t mode = changer != nullptr ? changer->GetProgramMode() : 0;
  if (childState == KTX_SM_STATE_ABORT_REQUESTED || childState == KTX_SM_STATE_ABORTED) {
    if (HasLeftNormalProgram()) {
      FailBringingBack(KTX_RC_ABORTED);
    } else {
      SetAborted(KTX_RC_ABORTED);
    }
  } else if (childState == KTX_SM_STATE_FAILED) {
    FailBringingBack(r);
  } else if (isRequest) {
    const int32_t state = GetState();
    ReleaseMessage(request);
    int32_t rc = KTX_RC_IN_PROGRESS;
    // A successful erase leads to the normal reboot. A refusal in state 3329 (first send) leads to
    // the flash-writing program. A refusal of the second send fails the operation.
    if (r == KTX_RC_OK) {
      Advance(KTX_CEC_STATE_REBOOTING_NORMAL, 60, KTX_RC_IN_PROGRESS);
      rc = StartModeChange(c_i32NormalProgramMode, KTX_ComSetMode::c_u32FlagForce, c_poModeChanger);
    } else if (state == KTX_CEC_STATE_ERASE_SENT) {
      Advance(KTX_CEC_STATE_REBOOTING_FLASH_WRITER, 30, KTX_RC_IN_PROGRESS);
      // Marked before the reboot order goes out, and undone if the mode change did not start, so
      // the failure below ends without a way back.
      NoteLeftNormalProgram();
      rc = StartModeChange(KTX_ComSetMode::c_i32FlashWriterMode, KTX_ComSetMode::c_u32FlagForce, c_poModeChanger);
      if (rc != KTX_RC_IN_PROGRESS) {
        NoteStayedInNormalProgram();
      }
    } else {
      // rc stays KTX_RC_IN_PROGRESS here, so the check below does not fail a second time.
      FailBringingBack(r);
    }
    if (rc != KTX_RC_IN_PROGRESS) {
      FailBringingBack(rc);
    }
  } else if (childState == KTX_CSM_STATE_DONE) {
    if (r != KTX_RC_OK) {
      FailBringingBack(r);
    } else if (GetState() == KTX_CEC_STATE_REBOOTING_FLASH_WRITER) {
      Advance(KTX_CEC_STATE_ERASE_SENT_AGAIN, 60, KTX_RC_IN_PROGRESS);
      const int32_t rc = SendErase();
      if (rc != KTX_RC_IN_PROGRESS) {
        FailBringingBack(rc);
      }
    } else if (GetState() == KTX_CEC_STATE_REBOOTING_NORMAL) {
      NoteInNormalProgram(mode);
      Advance(KTX_CEC_STATE_DONE, 100, KTX_RC_OK);
    }
  }
  // Releases whichever step was taken out of its slot above and not yet released, then tells the
  // parent.
  ReleaseMessage(request);
  ReleaseChild(changer);
  NotifyParentOfEvent();
}

int32_t KTX_ComEraseConfig::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  KTX_ComSetMode *changer = nullptr;
  // A second abort while the sensor is being brought back gives the way back up and ends at once.
  if (SkipWayBack()) {
    return KTX_RC_ABORTED;
  }
  // Read before c_oLock is taken, so that the state set under the lock already shows the way back.
  const bool bringBack = HasLeftNormalProgram();
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    request = c_poRequest;
    changer = c_poModeChanger;
    c_poRequest = nullptr;
    c_poModeChanger = nullptr;
    // A parent that saw 258 would let go of the erase before the sensor is back.
    SetState(bringBack ? int32_t{KTX_CEC_STATE_BRINGING_BACK} : int32_t{KTX_SM_STATE_ABORT_REQUESTED}, 99, KTX_RC_ABORTING);
  }
  GiveUpSteps(request, changer);
  // The way back ends the operation in 259 once the sensor is back or given up; the parent is
  // notified from there.
  if (bringBack) {
    EndBringingBack(KTX_CEC_STATE_BRINGING_BACK, KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    return KTX_RC_ABORTED;
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
