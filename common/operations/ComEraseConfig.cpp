#include "operations/ComEraseConfig.h"

#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "operations/ComSetMode.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComEraseConfig::KTX_ComEraseConfig(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_ComBase(KTX_BASE_CLASS_COM_ERASE_CONFIG, p_poChannel, p_poAddress), c_poRequest(nullptr),
      c_poModeChanger(nullptr), c_bAborting(false) {}

KTX_ComEraseConfig::~KTX_ComEraseConfig() {
  ReleaseMessage(c_poRequest);
  DropModeChanger();
}

bool KTX_ComEraseConfig::IsOver() const {
  const int32_t state = GetState();
  return c_bAborting || state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_FAILED ||
         state == KTX_SM_STATE_ABORT_REQUESTED || state == KTX_CEC_STATE_DONE;
}

void KTX_ComEraseConfig::DropModeChanger() {
  KTX_ComSetMode *changer = c_poModeChanger;
  c_poModeChanger = nullptr;
  if (changer != nullptr) {
    if (changer->GetParent() == this) {
      changer->DeregisterParent(this);
    }
    changer->Delete();
  }
}

int32_t KTX_ComEraseConfig::SendErase() {
  ReleaseMessage(c_poRequest);
  if (c_poChannel == nullptr) {
    return KTX_RC_INTERNAL_ERROR;
  }
  KTX_MessageSupervisor *request = NewRequest();
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  request->SetMessageId(KTX_SMI_SET);
  int32_t rc = request->PutUint16(KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32ConfigRecordAddress);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32ConfigHeaderLength);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  c_poRequest = request;
  bool settled = false;
  rc = c_poChannel->Submit(request, &settled);
  if (rc == KTX_RC_OK || settled) {
    return KTX_RC_IN_PROGRESS;
  }
  c_poRequest = nullptr;
  ReleaseMessage(request);
  return rc;
}

int32_t KTX_ComEraseConfig::StartModeChange(int32_t p_i32Mode) {
  DropModeChanger();
  auto *changer = new (std::nothrow) KTX_ComSetMode(c_poChannel, c_poAddress, p_i32Mode, KTX_ComSetMode::c_u32FlagForce);
  if (changer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  changer->RegisterParent(this);
  c_poModeChanger = changer;
  const int32_t rc = changer->Run();
  if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK && c_poModeChanger == changer) {
    DropModeChanger();
  }
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}

int32_t KTX_ComEraseConfig::Run() {
  KTX_ObjectLockGuard guard(*this);
  if (c_poRequest != nullptr || IsOver()) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  SetState(KTX_CEC_STATE_ERASE_SENT, 5, KTX_RC_IN_PROGRESS);
  const int32_t rc = SendErase();
  if (rc != KTX_RC_IN_PROGRESS) {
    SetFailed(rc);
  }
  return rc;
}

void KTX_ComEraseConfig::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  {
    KTX_ObjectLockGuard guard(*this);
    if (p_poChild == nullptr || IsOver() || (p_poChild != c_poRequest && p_poChild != c_poModeChanger)) {
      return;
    }
    const int32_t childState = p_poChild->GetState();
    const int32_t r = p_poChild->GetLeafResult();
    const bool isRequest = p_poChild == c_poRequest;
    if (childState == KTX_SM_STATE_ABORT_REQUESTED || childState == KTX_SM_STATE_ABORTED) {
      SetAborted(KTX_RC_ABORTED);
    } else if (childState == KTX_SM_STATE_FAILED) {
      SetFailed(r);
    } else if (isRequest) {
      const int32_t state = GetState();
      ReleaseMessage(c_poRequest);
      int32_t rc = KTX_RC_IN_PROGRESS;
      if (r == KTX_RC_OK) {
        SetState(KTX_CEC_STATE_REBOOTING_NORMAL, 60, KTX_RC_IN_PROGRESS);
        rc = StartModeChange(768);
      } else if (state == KTX_CEC_STATE_ERASE_SENT) {
        SetState(KTX_CEC_STATE_REBOOTING_FLASH_WRITER, 30, KTX_RC_IN_PROGRESS);
        rc = StartModeChange(KTX_ComSetMode::c_i32FlashWriterMode);
      } else {
        SetFailed(r);
      }
      if (rc != KTX_RC_IN_PROGRESS) {
        SetFailed(rc);
      }
    } else if (childState == KTX_CSM_STATE_DONE) {
      if (r != KTX_RC_OK) {
        SetFailed(r);
      } else if (GetState() == KTX_CEC_STATE_REBOOTING_FLASH_WRITER) {
        SetState(KTX_CEC_STATE_ERASE_SENT_AGAIN, 60, KTX_RC_IN_PROGRESS);
        const int32_t rc = SendErase();
        if (rc != KTX_RC_IN_PROGRESS) {
          SetFailed(rc);
        }
      } else if (GetState() == KTX_CEC_STATE_REBOOTING_NORMAL) {
        SetFinished(KTX_CEC_STATE_DONE, KTX_RC_OK);
      }
    } else {
      // A mode changer still on its way reports its progress only.
      return;
    }
    if (isRequest) {
      if (p_poChild == c_poRequest) {
        ReleaseMessage(c_poRequest);
      }
    } else if (p_poChild == c_poModeChanger && (childState == KTX_SM_STATE_ABORT_REQUESTED ||
                                                childState == KTX_SM_STATE_ABORTED ||
                                                childState == KTX_SM_STATE_FAILED || childState == KTX_CSM_STATE_DONE)) {
      DropModeChanger();
    }
  }
  NotifyParentOfEvent();
}

int32_t KTX_ComEraseConfig::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  KTX_ComSetMode *changer = nullptr;
  {
    KTX_ObjectLockGuard guard(*this);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    request = c_poRequest;
    changer = c_poModeChanger;
    c_poRequest = nullptr;
    c_poModeChanger = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  if (request != nullptr) {
    request->Abort();
    ReleaseMessage(request);
  }
  if (changer != nullptr) {
    changer->Abort();
    if (changer->GetParent() == this) {
      changer->DeregisterParent(this);
    }
    changer->Delete();
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
