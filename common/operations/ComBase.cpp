#include "operations/ComBase.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"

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
  if (message != nullptr) {
    if (message->GetParent() == this) {
      message->DeregisterParent(this);
    }
    message->Delete();
  }
  return 0;
}

void KTX_ComBase::SetAborted(int32_t p_i32Result) { SetState(KTX_SM_STATE_ABORTED, 100, p_i32Result); }

void KTX_ComBase::SetFinished(int32_t p_i32State, int32_t p_i32Result) { SetState(p_i32State, 100, p_i32Result); }

void KTX_ComBase::SetFailed(int32_t p_i32Result) { SetState(KTX_SM_STATE_FAILED, 100, p_i32Result); }
