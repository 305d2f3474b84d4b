#pragma once
// One sensor's job in a fleet backup: read its configuration file and, when
// asked, a snapshot, into memory for the repository to take. A sensor that
// keeps no configuration (the sensor answers that the file does not exist) is
// no failure: the job finishes without one. Reading never takes the sensor out
// of its normal program.

#include "fleet/FleetBackup.h"
#include "fleet/FleetFileJob.h"

#include <cstdint>

enum KTX_FleetBackupJobState : int32_t {
  KTX_FBJ_STATE_READING_CONFIGURATION = 4711,
  KTX_FBJ_STATE_READING_SNAPSHOT = 4712,
  KTX_FBJ_STATE_FINISHED = 4713,
};

class KTX_FleetBackupJob : public KTX_FleetFileJob {
public:
  KTX_FleetBackupJob(KTX_DeviceState *p_poDevice, bool p_bSnapshot);

  // Starts the configuration read. KTX_RC_IN_PROGRESS: the job reports its
  // end to its parent, a failure to start included.
  int32_t Run() override;

  // Once finished: what was read, moved out.
  KTX_FleetBackup TakeBackup();

protected:
  void StepEnded(Ended &p_roEnded) override;

private:
  enum Step : int32_t { c_eConfiguration = 1, c_eSnapshot = 2 };

  const bool c_bSnapshot;
  KTX_FleetBackup c_oBackup;
};
