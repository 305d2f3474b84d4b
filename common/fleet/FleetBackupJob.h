#pragma once
// One sensor's job in a fleet backup: read its configuration file and, when
// asked, a snapshot, into memory for the repository to take. A sensor that
// keeps no configuration (the sensor answers that the file does not exist) is
// no failure: the job finishes without one. The job is the parent of one
// reader at a time and tells its own parent once, when it ends: finished,
// failed or aborted. Reading never takes the sensor out of its normal program;
// an abort stops the reader and the job ends when the reader has.
//
// The job's lock guards its fields only; readers are started and released outside it.

#include "fleet/FleetBackup.h"
#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_ComFileReaderGUI;
class KTX_DeviceState;

enum KTX_FleetBackupJobState : int32_t {
  KTX_FBJ_STATE_READING_CONFIGURATION = 4711,
  KTX_FBJ_STATE_READING_SNAPSHOT = 4712,
  KTX_FBJ_STATE_FINISHED = 4713,
};

class KTX_FleetBackupJob : public KTX_StateMachine {
public:
  // Takes a reference to the device state, which must have its channel.
  KTX_FleetBackupJob(KTX_DeviceState *p_poDevice, bool p_bSnapshot);
  ~KTX_FleetBackupJob() override;

  // Starts the configuration read. KTX_RC_IN_PROGRESS: the job reports its
  // end to its parent, a failure to start included.
  int32_t Run() override;
  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  // Once finished: what was read, moved out.
  KTX_FleetBackup TakeBackup();

  // The JPEG quality a snapshot is read with.
  static constexpr int32_t c_i32SnapshotQuality = 50;

private:
  enum class Step { Idle, Configuration, Snapshot, Over };
  // Starts the reader of p_u32FileId; the start's result.
  int32_t StartReader(Step p_eStep, uint32_t p_u32FileId);
  // The reader of the step that ended: its bytes kept, the next step started.
  void ReaderEnded(Step p_eStep, KTX_ComFileReaderGUI &p_roReader, int32_t p_i32State, int32_t p_i32Result);
  // Enters the final state once and tells the parent.
  void Finish(int32_t p_i32State, int32_t p_i32Result);

  KTX_DeviceState *c_poDevice;
  const bool c_bSnapshot;
  mutable OsalThreadMutex c_oLock;
  Step c_eStep = Step::Idle;
  bool c_bAborting = false;
  KTX_ComFileReaderGUI *c_poReader = nullptr;
  KTX_FleetBackup c_oBackup;
};
