/*
 * Runs a software updater on one sensor as this job's child and, after an install, a read-back of
 * the sensor's program, mode and versions. ChildNotificationOfEvent relays the updater's progress
 * and passes its end to UpdaterEnded. UpdaterEnded records the outcome, releases the updater, then
 * starts the read-back or finishes. Finish sets c_bOver once under c_oLock and tells the parent
 * outside it, so any later end, abort or progress report is ignored.
 */
#include "fleet/FleetInstallJob.h"

#include "link/MessageIds.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "operations/SoftwareUpdater.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"

#include <utility>

namespace {

// What an install changes of the sensor's state.
const uint16_t kInstalledItems[] = {KTX_SMIG_PROGRAM_ID, KTX_SMIG_PROGRAM_MODE, KTX_SMIG_SOFTWARE_VERSION,
                                    KTX_SMIG_BOOT_LOADER_VERSION};

} // namespace

KTX_FleetInstallJob::KTX_FleetInstallJob(KTX_DeviceState *p_poDevice, std::string p_strFile, bool p_bForce)
    : KTX_StateMachine(KTX_BASE_CLASS_STATE_MACHINE), c_poDevice(p_poDevice), c_strFile(std::move(p_strFile)),
      c_bForce(p_bForce) {
  // The job holds a reference on the device for its whole life; the destructor gives it back after
  // the children are gone.
  c_poDevice->IncReferenceCount();
}

KTX_FleetInstallJob::~KTX_FleetInstallJob() {
  DeregisterAllChildren();
  TakeAndReleaseChild(c_oLock, c_poUpdater);
  c_poDevice->DecReferenceCount();
}

bool KTX_FleetInstallJob::WasInstalled() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_bInstalled;
}

KTX_OperationOutcome KTX_FleetInstallJob::GetUpdateOutcome() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_oOutcome;
}

int32_t KTX_FleetInstallJob::Run() {
  // Forcing passes the option that skips the version check, so the image is written even when the
  // sensor already runs the file's version.
  auto *updater = new KTX_SoftwareUpdater(c_bForce ? KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck : 0);
  {
    OsalThreadMutexGuard guard(c_oLock);
    // The updater is stored before Start so that a notification it sends while starting is
    // recognised as the updater's.
    c_poUpdater = updater;
  }
  SetState(KTX_FIJ_STATE_INSTALLING, 10, KTX_RC_OK);
  const int32_t rc = updater->Start(c_poDevice, c_strFile.c_str(), this);
  // When the start fails, the updater is released and the job ends as failed with the start's
  // code, yet Run still answers in progress.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    TakeAndReleaseChild(c_oLock, c_poUpdater);
    Finish(KTX_SM_STATE_FAILED, rc);
  } else if (updater->GetState() == KTX_SU_STATE_DONE) {
    // Ended before anything was sent.
    UpdaterEnded(KTX_SU_STATE_DONE, KTX_RC_OK);
  }
  return KTX_RC_IN_PROGRESS;
}

int32_t KTX_FleetInstallJob::Abort() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Otherwise the job keeps running until the aborted children report their end.
    if (c_bOver) return KTX_RC_OK;
  }
  // The updater brings the sensor back first and the job ends with it.
  AbortChildren();
  return KTX_RC_ABORTED;
}

void KTX_FleetInstallJob::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  if (p_poChild == nullptr) return;
  // Any child of the reader class is taken as the read-back; only its final states end the job.
  if (p_poChild->GetClassType() == KTX_BASE_CLASS_DEVICE_STATE_READER) {
    const int32_t state = p_poChild->GetState();
    if (state != KTX_DSR_STATE_FINISHED && state != KTX_SM_STATE_FAILED && state != KTX_SM_STATE_ABORTED) return;
    DetachChild(p_poChild);
    // The install is done whatever the read found; the row shows what it read.
    Finish(KTX_FIJ_STATE_FINISHED, KTX_RC_OK);
    return;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    // A child other than the current updater, one already released included, is ignored.
    if (p_poChild != c_poUpdater) return;
  }
  const int32_t state = p_poChild->GetState();
  if (state != KTX_SU_STATE_DONE && state != KTX_SM_STATE_FAILED && state != KTX_SM_STATE_ABORTED) {
    // Under way: the job shows how far the update is.
    OsalThreadMutexGuard guard(c_oLock);
    if (!c_bOver) SetState(KTX_FIJ_STATE_INSTALLING, p_poChild->GetProgress(), KTX_RC_OK);
    return;
  }
  const int32_t result = p_poChild->GetResult();
  const int32_t leaf = p_poChild->GetLeafResult();
  // The updater's result wins; its leaf result is used only when the result is OK.
  UpdaterEnded(state, result != KTX_RC_OK ? result : leaf);
}

void KTX_FleetInstallJob::UpdaterEnded(int32_t p_i32State, int32_t p_i32Result) {
  KTX_SoftwareUpdater *updater = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_bOver || c_poUpdater == nullptr) return;
    updater = c_poUpdater;
    c_oOutcome = updater->GetOutcome();
    // The updater goes from reading the versions straight to done only when
    // the sensor runs the file's version already.
    c_bInstalled = p_i32State == KTX_SU_STATE_DONE &&
                   (c_bForce || updater->GetHistory(1).i32State != KTX_SU_STATE_READING_VERSIONS);
  }
  // The updater is released outside the lock, and c_bInstalled is read back under it afterwards.
  TakeAndReleaseChild(c_oLock, c_poUpdater);
  bool installed = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    installed = c_bInstalled;
  }
  if (p_i32State == KTX_SU_STATE_DONE && installed) {
    SetState(KTX_FIJ_STATE_READING_BACK, 90, KTX_RC_OK);
    const int32_t rc = c_poDevice->ReadItems(kInstalledItems, sizeof kInstalledItems / sizeof kInstalledItems[0], this);
    // A read-back that cannot start still ends the job as finished with OK, since the image is in
    // place.
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) Finish(KTX_FIJ_STATE_FINISHED, KTX_RC_OK);
  } else if (p_i32State == KTX_SU_STATE_DONE) {
    Finish(KTX_FIJ_STATE_FINISHED, KTX_RC_OK);
  } else if (p_i32State == KTX_SM_STATE_ABORTED) {
    Finish(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
  } else {
    // A failed updater that left OK is reported as KTX_RC_OPERATION_FAILED, so a failed job never
    // carries OK.
    Finish(KTX_SM_STATE_FAILED, p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_OPERATION_FAILED);
  }
}

void KTX_FleetInstallJob::Finish(int32_t p_i32State, int32_t p_i32Result) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Only the first call sets the final state at progress 100; later ones return untouched.
    if (c_bOver) return;
    c_bOver = true;
  }
  SetState(p_i32State, 100, p_i32Result);
  NotifyParentOfEvent();
}
