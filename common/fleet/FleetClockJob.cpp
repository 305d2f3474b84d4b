/*
 * Drives a clock check as a short chain of child steps. Run starts a state read of the time item,
 * and each step's end arrives in ChildNotificationOfEvent. There, by the current Step, it either
 * records the drift and starts a clock set, starts the read after setting, or records the final
 * drift. c_eStep under c_oLock is the shared state. Over, set once by Finish or Abort, turns every
 * later end or start into a no-op, so the parent is told of the end only once.
 */
#include "fleet/FleetClockJob.h"

#include "link/MessageIds.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "runtime/BaseClass.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <cstdlib>

namespace {

const uint16_t kClockItems[] = {KTX_SMIG_TIME};

} // namespace

KTX_FleetClockJob::KTX_FleetClockJob(KTX_DeviceState *p_poDevice, bool p_bSet, int32_t p_i32MaxDriftSeconds)
    : KTX_StateMachine(KTX_BASE_CLASS_STATE_MACHINE), c_poDevice(p_poDevice), c_bSet(p_bSet),
      c_i32MaxDriftSeconds(p_i32MaxDriftSeconds) {
  // The reference is held for the job's life and dropped in the destructor after the children are
  // deregistered.
  c_poDevice->IncReferenceCount();
}

KTX_FleetClockJob::~KTX_FleetClockJob() {
  DeregisterAllChildren();
  c_poDevice->DecReferenceCount();
}

int32_t KTX_FleetClockJob::Drift() const {
  // Compares the time the last finished state read left in the device state with the computer's
  // UTC now, so it only means something right after a read.
  return KTX_DateTime::SecondsBetween(c_poDevice->GetTime(), KTX_DeviceState::UtcNow());
}

int32_t KTX_FleetClockJob::GetDriftBefore() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_i32DriftBefore;
}

bool KTX_FleetClockJob::WasSet() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_bWasSet;
}

int32_t KTX_FleetClockJob::GetDriftAfter() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_i32DriftAfter;
}

int32_t KTX_FleetClockJob::StartRead(Step p_eStep) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // A job that is over starts nothing further. The step is recorded before the read starts, so
    // its end takes the right branch.
    if (c_eStep == Step::Over) return KTX_RC_ABORTED;
    c_eStep = p_eStep;
  }
  // Progress 10 for the first read, 70 for the read after setting.
  SetState(KTX_FCJ_STATE_READING, p_eStep == Step::ReadBefore ? 10 : 70, KTX_RC_OK);
  const int32_t rc = c_poDevice->ReadItems(kClockItems, 1, this);
  // KTX_RC_OK from ReadItems means the read is under way, reported as in progress.
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}

int32_t KTX_FleetClockJob::Run() {
  const int32_t rc = StartRead(Step::ReadBefore);
  if (rc != KTX_RC_IN_PROGRESS) Finish(KTX_SM_STATE_FAILED, rc);
  return KTX_RC_IN_PROGRESS;
}

void KTX_FleetClockJob::Finish(int32_t p_i32State, int32_t p_i32Result) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Only the first of Finish or Abort takes effect; later calls return without telling the
    // parent.
    if (c_eStep == Step::Over) return;
    c_eStep = Step::Over;
  }
  SetState(p_i32State, 100, p_i32Result);
  NotifyParentOfEvent();
}

int32_t KTX_FleetClockJob::Abort() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_eStep == Step::Over) return KTX_RC_OK;
    // Over before the steps are aborted: their ends change nothing.
    c_eStep = Step::Over;
  }
  // The children end as aborted; their notifications then find Over and are only detached.
  AbortChildren();
  SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}

void KTX_FleetClockJob::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  if (p_poChild == nullptr) return;
  const int32_t state = p_poChild->GetState();
  const bool reader = p_poChild->GetClassType() == KTX_BASE_CLASS_DEVICE_STATE_READER;
  // A read reports its request on its way first; a clock set reports once, when settled.
  if (reader && state != KTX_DSR_STATE_FINISHED && state != KTX_SM_STATE_FAILED && state != KTX_SM_STATE_ABORTED) {
    return;
  }
  const int32_t result = p_poChild->GetLeafResult();
  // Detached even when the job is already over, so no ended step stays registered.
  DetachChild(p_poChild);
  Step step = Step::Over;
  {
    OsalThreadMutexGuard guard(c_oLock);
    step = c_eStep;
  }
  if (step == Step::Over) return;
  const bool failed = state == KTX_SM_STATE_FAILED || state == KTX_SM_STATE_ABORTED || result != KTX_RC_OK;
  if (failed) {
    // A failed or aborted step that still reports OK is passed on as aborted.
    Finish(KTX_SM_STATE_FAILED, result != KTX_RC_OK ? result : KTX_RC_ABORTED);
    return;
  }
  if (step == Step::ReadBefore) {
    const int32_t drift = Drift();
    // Example: a drift of -45 with a limit of 30 and setting asked for gives 45 > 30, so the clock
    // is set. A drift of 30 is within the limit and is left alone.
    const bool set = c_bSet && std::abs(drift) > c_i32MaxDriftSeconds;
    {
      OsalThreadMutexGuard guard(c_oLock);
      c_i32DriftBefore = drift;
      // Drift after starts equal to drift before, so a clock that is not set reports the same
      // value for both.
      c_i32DriftAfter = drift;
      // The step changes before SetTime starts, so the set's end takes the Set branch.
      if (set) c_eStep = Step::Set;
    }
    if (!set) {
      Finish(KTX_FCJ_STATE_FINISHED, KTX_RC_OK);
      return;
    }
    SetState(KTX_FCJ_STATE_SETTING, 40, KTX_RC_OK);
    const int32_t rc = c_poDevice->SetTime(KTX_DeviceState::UtcNow(), this);
    // OK or in progress both mean the set's end will arrive as a child notification.
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) Finish(KTX_SM_STATE_FAILED, rc);
  } else if (step == Step::Set) {
    {
      OsalThreadMutexGuard guard(c_oLock);
      // Recorded before the read after, so WasSet is true even when that read then fails.
      c_bWasSet = true;
    }
    const int32_t rc = StartRead(Step::ReadAfter);
    if (rc != KTX_RC_IN_PROGRESS) Finish(KTX_SM_STATE_FAILED, rc);
  } else if (step == Step::ReadAfter) {
    const int32_t drift = Drift();
    {
      OsalThreadMutexGuard guard(c_oLock);
      c_i32DriftAfter = drift;
    }
    Finish(KTX_FCJ_STATE_FINISHED, KTX_RC_OK);
  }
}
