#include "operations/ComBase.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComBase::KTX_ComBase(int32_t p_i32ClassType, KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_StateMachine(p_i32ClassType), c_poChannel(p_poChannel), c_poAddress(nullptr) {
  if (c_poChannel != nullptr) {
    c_poChannel->IncReferenceCount();
  }
  if (p_poAddress != nullptr) {
    c_poAddress = new (std::nothrow) KTX_DeviceAddress();
    if (c_poAddress != nullptr) {
      c_poAddress->CopyFrom(*p_poAddress);
    }
  }
}

KTX_ComBase::~KTX_ComBase() {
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
  KTX_MessageSupervisor *message = p_rpoMessage;
  p_rpoMessage = nullptr;
  ReleaseChild(message);
  return 0;
}

bool KTX_ComBase::IsOver() const {
  const int32_t state = GetState();
  return state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_FAILED || state == KTX_SM_STATE_ABORT_REQUESTED;
}

void KTX_ComBase::AdvanceUnlessOver(OsalThreadMutex &p_roLock, int32_t p_i32State, int32_t p_i32Progress,
                                    int32_t p_i32Result) {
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
      p_rpoInFlight = p_poRequest;
    }
  }
  if (over) {
    ReleaseMessage(p_poRequest);
    return KTX_RC_ABORTED;
  }
  KTX_MessageSupervisor *request = p_poRequest;
  request->IncReferenceCount();
  bool settled = false;
  const int32_t rc = c_poChannel->Submit(request, &settled);
  bool owned = false;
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
  if (rc == KTX_RC_OK || settled) {
    return KTX_RC_IN_PROGRESS;
  }
  return owned ? rc : KTX_RC_ABORTED;
}

KTX_MessageSupervisor *KTX_ComBase::TakeAnswered(KTX_StateMachine *p_poChild, OsalThreadMutex &p_roLock,
                                                 KTX_MessageSupervisor *&p_rpoInFlight) {
  OsalThreadMutexGuard guard(p_roLock);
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
