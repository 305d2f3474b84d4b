#include "operations/ComFileBaseGUI.h"

#include "buffers/Buffer.h"
#include "runtime/ReturnCode.h"

KTX_ComFileBaseGUI::KTX_ComFileBaseGUI(int32_t p_i32ClassType, uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                                       KTX_DeviceState *p_poDevice)
    : KTX_StateMachine(p_i32ClassType), c_u32FileId(p_u32FileId), c_poBuffer(p_poBuffer), c_poDevice(p_poDevice),
      c_pvContext(nullptr), c_poWorker(nullptr), c_bAborting(false) {}

KTX_ComFileBaseGUI::~KTX_ComFileBaseGUI() {
  DropWorker();
  if (c_poBuffer != nullptr) {
    c_poBuffer->Delete();
  }
}

bool KTX_ComFileBaseGUI::WasStarted() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_poWorker != nullptr || GetState() != KTX_SM_STATE_NONE;
}

bool KTX_ComFileBaseGUI::IsOver() const {
  OsalThreadMutexGuard guard(c_oLock);
  const int32_t state = GetState();
  return c_bAborting || state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_FAILED ||
         state == KTX_SM_STATE_ABORT_REQUESTED || state == c_i32ReaderDone || state == c_i32WriterDone;
}

KTX_StateMachine *KTX_ComFileBaseGUI::TakeWorker() {
  OsalThreadMutexGuard guard(c_oLock);
  KTX_StateMachine *worker = c_poWorker;
  c_poWorker = nullptr;
  return worker;
}

void KTX_ComFileBaseGUI::Release(KTX_StateMachine *p_poWorker) {
  if (p_poWorker != nullptr) {
    if (p_poWorker->GetParent() == this) {
      p_poWorker->DeregisterParent(this);
    }
    p_poWorker->Delete();
  }
}

void KTX_ComFileBaseGUI::DropWorker() { Release(TakeWorker()); }

int32_t KTX_ComFileBaseGUI::StartWorker(KTX_StateMachine *p_poWorker, KTX_StateMachine *p_poParent) {
  if (WasStarted()) {
    p_poWorker->Delete();
    return KTX_RC_ALREADY_STARTED_UNNAMED;
  }
  if (p_poParent != nullptr) {
    RegisterParent(p_poParent);
  }
  p_poWorker->RegisterParent(this);
  {
    OsalThreadMutexGuard guard(c_oLock);
    c_poWorker = p_poWorker;
  }
  const int32_t rc = p_poWorker->Run();
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    KTX_StateMachine *worker = nullptr;
    {
      OsalThreadMutexGuard guard(c_oLock);
      if (c_poWorker == p_poWorker) {
        worker = c_poWorker;
        c_poWorker = nullptr;
      }
    }
    Release(worker);
  }
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS && p_poParent != nullptr && GetParent() == p_poParent) {
    DeregisterParent(p_poParent);
  }
  return rc;
}

int32_t KTX_ComFileBaseGUI::Abort() {
  KTX_StateMachine *worker = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    worker = c_poWorker;
    c_poWorker = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  if (worker != nullptr) {
    worker->Abort();
  }
  Release(worker);
  SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
