/*
 * Base for file operations. It holds a referenced buffer whose base address seeds c_u32Address, a
 * file id, a handle and the request in c_poRequest. Requests are made with a message id, replacing
 * any previous one, filled by the subclass and sent through SendFilled or SendClose. ResponseOf
 * turns a reported request into its first child, the response, or ends the operation. A close
 * asked for while Report notifies the parent is held back until that notification returns.
 */
#include "operations/ComFileBase.h"

#include "buffers/Buffer.h"
#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

KTX_ComFileBase::KTX_ComFileBase(int32_t p_i32ClassType, uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                                 KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_ComBase(p_i32ClassType, p_poChannel, p_poAddress), c_poBuffer(p_poBuffer), c_u32FileId(p_u32FileId),
      c_u32Handle(0), c_u32Address(0), c_poRequest(nullptr) {
  if (c_poBuffer != nullptr) {
    c_poBuffer->IncReferenceCount();
    c_u32Address = c_poBuffer->GetBaseAddress();
  }
}

KTX_ComFileBase::~KTX_ComFileBase() {
  ReleaseMessage(c_poRequest);
  if (c_poBuffer != nullptr) {
    c_poBuffer->DecReferenceCount();
  }
}

KTX_MessageSupervisor *KTX_ComFileBase::NewFileRequest(uint16_t p_u16MessageId, KTX_MessageSupervisor *p_poOld) {
  KTX_MessageSupervisor *request = p_poOld != nullptr ? ReplaceRequest(p_poOld) : NewRequest();
  if (request != nullptr) {
    request->SetMessageId(p_u16MessageId);
  }
  return request;
}

KTX_MessageSupervisor *KTX_ComFileBase::ResponseOf(KTX_MessageSupervisor *&p_rpoRequest) {
  // An operation that is over, or a request that was aborted, ends as aborted; the request is
  // released and none is returned.
  if (IsOver()) {
    ReleaseMessage(p_rpoRequest);
    SetAborted(KTX_RC_ABORTED);
    return nullptr;
  }
  const int32_t state = p_rpoRequest->GetState();
  const int32_t r = p_rpoRequest->GetLeafResult();
  if (state == KTX_SM_STATE_ABORT_REQUESTED || state == KTX_SM_STATE_ABORTED) {
    ReleaseMessage(p_rpoRequest);
    SetAborted(KTX_RC_ABORTED);
    return nullptr;
  }
  if (r != KTX_RC_OK) {
    ReleaseMessage(p_rpoRequest);
    Fail(r);
    return nullptr;
  }
  // The response is the request's first child. When there is none, the request is released, the
  // operation fails as corrupted, and none is returned.
  auto *response = static_cast<KTX_MessageSupervisor *>(p_rpoRequest->GetNextChild(nullptr));
  if (response == nullptr) {
    ReleaseMessage(p_rpoRequest);
    Fail(KTX_RC_MESSAGE_CORRUPTED);
  }
  return response;
}

int32_t KTX_ComFileBase::SendFilled(KTX_MessageSupervisor *p_poRequest, int32_t p_i32Filled, int32_t p_i32State,
                                    int32_t p_i32Progress) {
  // p_i32Filled is the result of filling the request; when it is an error, the request is released
  // and the operation fails with that code.
  if (p_i32Filled != KTX_RC_OK) {
    ReleaseMessage(p_poRequest);
    Fail(p_i32Filled);
    return p_i32Filled;
  }
  Advance(p_i32State, p_i32Progress, KTX_RC_IN_PROGRESS);
  const int32_t rc = SendRequest(p_poRequest);
  if (rc != KTX_RC_IN_PROGRESS) {
    Fail(rc);
  }
  return rc;
}

int32_t KTX_ComFileBase::SendClose(int32_t p_i32State, KTX_MessageSupervisor *p_poOld) {
  KTX_MessageSupervisor *request = NewFileRequest(KTX_SMI_FILE_CLOSE, p_poOld);
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  int32_t rc = request->PutUint32(c_u32Handle);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  Advance(p_i32State, 1, KTX_RC_IN_PROGRESS);
  return SendRequest(request);
}

int32_t KTX_ComFileBase::CloseAs(int32_t p_i32State) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // While the parent is being notified, the close is only recorded. Only one is kept, so a later
    // request replaces an earlier one, and 0 means none.
    if (c_bReporting) {
      c_i32PendingClose = p_i32State;
      return KTX_RC_IN_PROGRESS;
    }
  }
  const int32_t rc = SendClose(p_i32State, nullptr);
  if (rc != KTX_RC_IN_PROGRESS) {
    Fail(rc);
  }
  return rc;
}

void KTX_ComFileBase::Report() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    c_bReporting = true;
  }
  // Notified with c_bReporting set, so a CloseAs called from within the parent's handler is
  // deferred instead of sending inside the notification.
  NotifyParentOfEvent();
  int32_t close = 0;
  {
    OsalThreadMutexGuard guard(c_oLock);
    c_bReporting = false;
    close = c_i32PendingClose;
    c_i32PendingClose = 0;
  }
  // A deferred close that failed to get under way has made the operation fail, so the parent is
  // notified again of that end.
  if (close != 0 && CloseAs(close) != KTX_RC_IN_PROGRESS) {
    NotifyParentOfEvent();
  }
}

int32_t KTX_ComFileBase::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    request = c_poRequest;
    c_poRequest = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  if (request != nullptr) {
    // Marked so that the protocol never sends it again.
    request->Abort();
    ReleaseMessage(request);
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
