/*
 * Runs a page-level file transfer by creating a worker state machine for the device's channel and
 * address, making itself the worker's parent and turning the worker's end into its own states.
 * Start checks its inputs and builds the worker, StartWorker links and runs it, the subclasses'
 * notification handlers finish through EndReport, and Abort tears the worker down. The worker
 * link, the abort mark and the outcome are shared under c_oLock, which is held only for
 * bookkeeping: releasing, running and aborting the worker happen after the guard is gone.
 */
#include "operations/ComFileBaseGUI.h"

#include "buffers/Buffer.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"

KTX_ComFileBaseGUI::KTX_ComFileBaseGUI(int32_t p_i32ClassType, uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                                       KTX_DeviceState *p_poDevice)
    : KTX_ComBase(p_i32ClassType, nullptr, nullptr), c_u32FileId(p_u32FileId), c_poBuffer(p_poBuffer),
      c_poDevice(p_poDevice), c_pvContext(nullptr), c_poWorker(nullptr) {}

// The worker is detached and released before the buffer it was given is deleted.
KTX_ComFileBaseGUI::~KTX_ComFileBaseGUI() {
  DropWorker();
  if (c_poBuffer != nullptr) {
    c_poBuffer->Delete();
  }
}

bool KTX_ComFileBaseGUI::WasStarted() const {
  OsalThreadMutexGuard guard(c_oLock);
  // A linked worker, or any state set since construction, counts as started, so a machine whose
  // worker has ended still counts as started through the state it ended in.
  return c_poWorker != nullptr || GetState() != KTX_SM_STATE_NONE;
}


// Clearing the link under the lock means only one caller ends up holding the worker to release; a
// second call gets none.
KTX_StateMachine *KTX_ComFileBaseGUI::TakeWorker() {
  OsalThreadMutexGuard guard(c_oLock);
  KTX_StateMachine *worker = c_poWorker;
  c_poWorker = nullptr;
  return worker;
}

void KTX_ComFileBaseGUI::DropWorker() { ReleaseChild(TakeWorker()); }

int32_t KTX_ComFileBaseGUI::Start(void *p_pvContext, KTX_StateMachine *p_poParent) {
  if (WasStarted()) {
    return KTX_RC_ALREADY_STARTED_UNNAMED;
  }
  if (!SupportsFile(c_u32FileId)) {
    return KTX_RC_FILE_ACCESS_NOT_SUPPORTED;
  }
  if (c_poDevice == nullptr || c_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The context is kept before the worker is made, so it stays set even when the start fails
  // below.
  c_pvContext = p_pvContext;
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  KTX_Channel *channel = c_poDevice->AcquireChannel();
  KTX_StateMachine *worker = NewWorker(channel, address);
  // The reference from AcquireChannel is given back right after NewWorker, whether or not a worker
  // came back; a null channel is still handed to NewWorker.
  if (channel != nullptr) {
    channel->DecReferenceCount();
  }
  if (worker == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  return StartWorker(worker, p_poParent);
}

void KTX_ComFileBaseGUI::EndReport(KTX_StateMachine *p_poDropped, bool p_bDone, int32_t p_i32DoneState,
                                   int32_t p_i32Result) {
  // Released before the lock is taken, so the worker's teardown never runs under this machine's
  // lock.
  ReleaseChild(p_poDropped);
  if (p_bDone) {
    OsalThreadMutexGuard guard(c_oLock);
    // An Abort that set c_bAborting has already moved this machine to its aborted states; a done
    // report arriving later must not overwrite them.
    if (!c_bAborting) {
      SetState(p_i32DoneState, 100, p_i32Result);
    }
  }
  NotifyParentOfEvent();
}

int32_t KTX_ComFileBaseGUI::StartWorker(KTX_StateMachine *p_poWorker, KTX_StateMachine *p_poParent) {
  // Checked again because StartWorker can be called on its own; the refused worker is deleted
  // here, so the caller must not use it afterwards.
  if (WasStarted()) {
    p_poWorker->Delete();
    return KTX_RC_ALREADY_STARTED_UNNAMED;
  }
  if (p_poParent != nullptr) {
    RegisterParent(p_poParent);
  }
  // The worker reports to this machine from now on, so the link is stored before Run, which may
  // already report.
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
      // A report or an Abort during Run may already have taken the worker; only a worker still
      // linked is released here, so it is released once.
      if (c_poWorker == p_poWorker) {
        worker = c_poWorker;
        c_poWorker = nullptr;
      }
    }
    ReleaseChild(worker);
  }
  // The parent is left again only if it is still the one this call registered.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS && p_poParent != nullptr && GetParent() == p_poParent) {
    DeregisterParent(p_poParent);
  }
  return rc;
}

KTX_OperationOutcome KTX_ComFileBaseGUI::GetOutcome() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_oOutcome;
}

int32_t KTX_ComFileBaseGUI::Abort() {
  KTX_StateMachine *worker = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    worker = c_poWorker;
    if (worker != nullptr) {
      // The extra reference keeps the worker alive if a report takes and releases it while Abort
      // runs without the lock.
      worker->IncReferenceCount();
    }
  }
  if (worker != nullptr) {
    worker->Abort();
    // The worker's state right after its own Abort decides: a non-zero way-back state means it is
    // still bringing the sensor back and will report its end later.
    const int32_t wayBack = WayBackState(worker->GetState());
    if (wayBack != 0) {
      // The worker reports its end once the sensor is back (or the way back
      // is given up); this machine ends with it.
      {
        OsalThreadMutexGuard guard(c_oLock);
        // Skipped when the worker was taken away or this machine ended in the meantime.
        if (!IsOver() && c_poWorker == worker) {
          SetState(wayBack, 99, KTX_RC_ABORTING);
        }
      }
      worker->DecReferenceCount();
      NotifyParentOfEvent();
      return KTX_RC_ABORTED;
    }
    worker->DecReferenceCount();
    worker = nullptr;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    // c_bAborting stops EndReport and the reader page's close failure from putting a later state
    // over the aborted one.
    c_bAborting = true;
    worker = c_poWorker;
    c_poWorker = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  if (worker != nullptr) {
    worker->Abort();
  }
  ReleaseChild(worker);
  SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
