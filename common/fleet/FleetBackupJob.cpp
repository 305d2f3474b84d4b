#include "fleet/FleetBackupJob.h"

#include "buffers/BufferBytes.h"
#include "buffers/BufferHeap.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/DeviceState.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"

#include <utility>

KTX_FleetBackupJob::KTX_FleetBackupJob(KTX_DeviceState *p_poDevice, bool p_bSnapshot)
    : KTX_StateMachine(KTX_BASE_CLASS_STATE_MACHINE), c_poDevice(p_poDevice), c_bSnapshot(p_bSnapshot) {
  c_poDevice->IncReferenceCount();
}

KTX_FleetBackupJob::~KTX_FleetBackupJob() {
  DeregisterAllChildren();
  TakeAndReleaseChild(c_oLock, c_poReader);
  c_poDevice->DecReferenceCount();
}

KTX_FleetBackup KTX_FleetBackupJob::TakeBackup() {
  OsalThreadMutexGuard guard(c_oLock);
  return std::move(c_oBackup);
}

int32_t KTX_FleetBackupJob::StartReader(Step p_eStep, uint32_t p_u32FileId) {
  const int32_t options[2] = {8, c_i32SnapshotQuality};
  auto *reader = new KTX_ComFileReaderGUI(p_u32FileId, new KTX_BufferHeap(), c_poDevice,
                                          p_u32FileId == KTX_ComFileReaderGUI::c_u32FileSnapshot ? options : nullptr);
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_eStep == Step::Over || c_bAborting) {
      reader->Delete();
      return KTX_RC_ABORTED;
    }
    c_eStep = p_eStep;
    c_poReader = reader;
  }
  SetState(p_eStep == Step::Configuration ? KTX_FBJ_STATE_READING_CONFIGURATION : KTX_FBJ_STATE_READING_SNAPSHOT,
           p_eStep == Step::Configuration ? 10 : 60, KTX_RC_OK);
  int32_t rc = reader->Start(nullptr, this);
  if (rc == KTX_RC_IN_PROGRESS) rc = KTX_RC_OK;
  // Nothing was started: the reader is given up here.
  if (rc != KTX_RC_OK) TakeAndReleaseChild(c_oLock, c_poReader);
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}

int32_t KTX_FleetBackupJob::Run() {
  const int32_t rc = StartReader(Step::Configuration, KTX_ComFileReaderGUI::c_u32FileConfig);
  if (rc != KTX_RC_IN_PROGRESS) Finish(rc == KTX_RC_ABORTED ? KTX_SM_STATE_ABORTED : KTX_SM_STATE_FAILED, rc);
  return KTX_RC_IN_PROGRESS;
}

void KTX_FleetBackupJob::Finish(int32_t p_i32State, int32_t p_i32Result) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_eStep == Step::Over) return;
    c_eStep = Step::Over;
  }
  SetState(p_i32State, 100, p_i32Result);
  NotifyParentOfEvent();
}

int32_t KTX_FleetBackupJob::Abort() {
  bool reading = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (c_eStep == Step::Over || c_bAborting) return KTX_RC_OK;
    c_bAborting = true;
    reading = c_poReader != nullptr;
  }
  // A running reader ends the job when it has stopped; between readers the job ends now.
  if (reading) {
    AbortChildren();
  } else {
    Finish(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
  }
  return KTX_RC_ABORTED;
}

void KTX_FleetBackupJob::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  if (p_poChild == nullptr) return;
  const int32_t state = p_poChild->GetState();
  const int32_t result = p_poChild->GetResult();
  const KTX_ComFileReaderGUI::EReport report = KTX_ComFileReaderGUI::Report(state, result);
  if (report == KTX_ComFileReaderGUI::EReport::UnderWay || report == KTX_ComFileReaderGUI::EReport::Other) return;
  Step step = Step::Over;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (p_poChild != c_poReader) return;
    step = c_eStep;
  }
  ReaderEnded(step, *static_cast<KTX_ComFileReaderGUI *>(p_poChild), state, result);
}

void KTX_FleetBackupJob::ReaderEnded(Step p_eStep, KTX_ComFileReaderGUI &p_roReader, int32_t p_i32State,
                                     int32_t p_i32Result) {
  const KTX_ComFileReaderGUI::EReport report = KTX_ComFileReaderGUI::Report(p_i32State, p_i32Result);
  const int32_t leaf = p_roReader.GetLeafResult();
  int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : leaf;
  std::vector<uint8_t> bytes;
  if (report == KTX_ComFileReaderGUI::EReport::Done) code = KTX_BufferBytes::Read(*p_roReader.GetBuffer(), bytes);
  TakeAndReleaseChild(c_oLock, c_poReader);
  bool aborting = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    aborting = c_bAborting;
  }
  if (aborting) {
    Finish(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    return;
  }
  // A sensor that keeps no configuration answers that the file does not exist.
  const bool noConfiguration = p_eStep == Step::Configuration && report == KTX_ComFileReaderGUI::EReport::Failed &&
                               (p_i32Result == KTX_RC_FILE_NOT_FOUND || leaf == KTX_RC_FILE_NOT_FOUND);
  if (!noConfiguration && (report != KTX_ComFileReaderGUI::EReport::Done || code != KTX_RC_OK)) {
    Finish(KTX_SM_STATE_FAILED, code != KTX_RC_OK ? code : KTX_RC_ABORTED);
    return;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (p_eStep == Step::Configuration) {
      c_oBackup.bHasConfiguration = !noConfiguration;
      c_oBackup.vu8Configuration = std::move(bytes);
    } else {
      c_oBackup.vu8Snapshot = std::move(bytes);
    }
  }
  if (p_eStep == Step::Configuration && c_bSnapshot) {
    const int32_t rc = StartReader(Step::Snapshot, KTX_ComFileReaderGUI::c_u32FileSnapshot);
    if (rc != KTX_RC_IN_PROGRESS) Finish(rc == KTX_RC_ABORTED ? KTX_SM_STATE_ABORTED : KTX_SM_STATE_FAILED, rc);
    return;
  }
  Finish(KTX_FBJ_STATE_FINISHED, KTX_RC_OK);
}
