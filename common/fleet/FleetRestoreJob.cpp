/*
 * Runs one sensor's restore as three steps of KTX_FleetFileJob. Run starts the read, and each
 * step's end comes back to StepEnded, which picks the next step by the step id. What the run
 * learns (the bytes held before, whether there were any, whether a write happened, whether the
 * read back differed) is set in StepEnded under c_oLock and read by the getters under the same
 * lock.
 */
#include "fleet/FleetRestoreJob.h"

#include "operations/ComFileReaderGUI.h"
#include "runtime/ReturnCode.h"

#include <utility>

KTX_FleetRestoreJob::KTX_FleetRestoreJob(KTX_DeviceState *p_poDevice, std::vector<uint8_t> p_vu8Configuration,
                                         bool p_bDryRun)
    : KTX_FleetFileJob(p_poDevice), c_vu8Configuration(std::move(p_vu8Configuration)), c_bDryRun(p_bDryRun) {}

// Moves the bytes out, so only the first call after the end returns them.
std::vector<uint8_t> KTX_FleetRestoreJob::TakeBefore() {
  OsalThreadMutexGuard guard(c_oLock);
  return std::move(c_vu8Before);
}

bool KTX_FleetRestoreJob::HadConfiguration() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_bHadConfiguration;
}

bool KTX_FleetRestoreJob::WasWritten() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_bWritten;
}

bool KTX_FleetRestoreJob::CheckFailed() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_bCheckFailed;
}

int32_t KTX_FleetRestoreJob::Run() {
  const int32_t rc = StartRead(c_eRead, KTX_ComFileReaderGUI::c_u32FileConfig, KTX_FRJ_STATE_READING, 10);
  if (rc != KTX_RC_IN_PROGRESS) StartFailed(rc);
  return KTX_RC_IN_PROGRESS;
}

void KTX_FleetRestoreJob::StepEnded(Ended &p_roEnded) {
  switch (p_roEnded.i32Step) {
  case c_eRead: {
    // A sensor that keeps no configuration answers that the file does not exist.
    const bool none = !p_roEnded.bDone && p_roEnded.i32Result == KTX_RC_FILE_NOT_FOUND;
    // Only "file not found" is taken as an answer; any other failed read ends the job with its
    // code.
    if (!p_roEnded.bDone && !none) {
      Finish(KTX_SM_STATE_FAILED, p_roEnded.i32Result);
      return;
    }
    // A sensor that held no configuration never counts as equal, so the write follows unless this
    // is a dry run.
    const bool same = !none && p_roEnded.vu8Bytes == c_vu8Configuration;
    {
      OsalThreadMutexGuard guard(c_oLock);
      c_bHadConfiguration = !none;
      c_vu8Before = std::move(p_roEnded.vu8Bytes);
    }
    // A dry run finishes here after the read, whatever bytes came back.
    if (same || c_bDryRun) {
      Finish(KTX_FRJ_STATE_FINISHED, KTX_RC_OK);
      return;
    }
    const int32_t rc = StartConfigurationWrite(c_eWrite, c_vu8Configuration, KTX_FRJ_STATE_WRITING, 30);
    if (rc != KTX_RC_IN_PROGRESS) StartFailed(rc);
    return;
  }
  case c_eWrite: {
    if (!p_roEnded.bDone) {
      Finish(KTX_SM_STATE_FAILED, p_roEnded.i32Result);
      return;
    }
    {
      OsalThreadMutexGuard guard(c_oLock);
      // Set before the check starts, so a failing read back still reports that the write happened.
      c_bWritten = true;
    }
    const int32_t rc = StartRead(c_eCheck, KTX_ComFileReaderGUI::c_u32FileConfig, KTX_FRJ_STATE_CHECKING, 90);
    if (rc != KTX_RC_IN_PROGRESS) StartFailed(rc);
    return;
  }
  // Only c_eCheck reaches here.
  default: {
    if (!p_roEnded.bDone) {
      Finish(KTX_SM_STATE_FAILED, p_roEnded.i32Result);
      return;
    }
    // The sensor must hold exactly what was written.
    if (p_roEnded.vu8Bytes != c_vu8Configuration) {
      {
        OsalThreadMutexGuard guard(c_oLock);
        c_bCheckFailed = true;
      }
      Finish(KTX_SM_STATE_FAILED, KTX_RC_OPERATION_FAILED);
      return;
    }
    Finish(KTX_FRJ_STATE_FINISHED, KTX_RC_OK);
  }
  }
}
