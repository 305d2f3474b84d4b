/*
 * Runs a backup as a chain of file reads on the base job. Run starts the configuration read, and
 * each read's end arrives in StepEnded, which stores its bytes under the lock. StepEnded then
 * starts the snapshot read when one was asked for, or finishes the job. TakeBackup hands the
 * stored result out by moving it.
 */
#include "fleet/FleetBackupJob.h"

#include "operations/ComFileReaderGUI.h"
#include "runtime/ReturnCode.h"

#include <utility>

KTX_FleetBackupJob::KTX_FleetBackupJob(KTX_DeviceState *p_poDevice, bool p_bSnapshot)
    : KTX_FleetFileJob(p_poDevice), c_bSnapshot(p_bSnapshot) {}

KTX_FleetBackup KTX_FleetBackupJob::TakeBackup() {
  OsalThreadMutexGuard guard(c_oLock);
  // Moves the stored vectors out, so a later call does not get the same bytes again.
  return std::move(c_oBackup);
}

int32_t KTX_FleetBackupJob::Run() {
  const int32_t rc =
      StartRead(c_eConfiguration, KTX_ComFileReaderGUI::c_u32FileConfig, KTX_FBJ_STATE_READING_CONFIGURATION, 10);
  // A failed start is reported through the base job's end, so Run always returns in progress.
  if (rc != KTX_RC_IN_PROGRESS) StartFailed(rc);
  return KTX_RC_IN_PROGRESS;
}

void KTX_FleetBackupJob::StepEnded(Ended &p_roEnded) {
  // A sensor that keeps no configuration answers that the file does not exist.
  const bool noConfiguration =
      p_roEnded.i32Step == c_eConfiguration && !p_roEnded.bDone && p_roEnded.i32Result == KTX_RC_FILE_NOT_FOUND;
  // Any other step that did not end done, the snapshot read included, fails the whole job with
  // that step's result.
  if (!p_roEnded.bDone && !noConfiguration) {
    Finish(KTX_SM_STATE_FAILED, p_roEnded.i32Result);
    return;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (p_roEnded.i32Step == c_eConfiguration) {
      // False only for the not-found answer, which is let through as an ended step.
      c_oBackup.bHasConfiguration = !noConfiguration;
      c_oBackup.vu8Configuration = std::move(p_roEnded.vu8Bytes);
    } else {
      c_oBackup.vu8Snapshot = std::move(p_roEnded.vu8Bytes);
    }
  }
  // The snapshot read is only chained after the configuration step; the snapshot's own end falls
  // through to Finish.
  if (p_roEnded.i32Step == c_eConfiguration && c_bSnapshot) {
    const int32_t rc =
        StartRead(c_eSnapshot, KTX_ComFileReaderGUI::c_u32FileSnapshot, KTX_FBJ_STATE_READING_SNAPSHOT, 60);
    if (rc != KTX_RC_IN_PROGRESS) StartFailed(rc);
    return;
  }
  Finish(KTX_FBJ_STATE_FINISHED, KTX_RC_OK);
}
