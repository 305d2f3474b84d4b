#pragma once
// One sensor's job in a fleet restore: read the configuration it holds and,
// when that differs from the one given (byte for byte), write the given one
// (the field-safe write: committed to flash, the sensor rebooted into its
// normal program, brought back there on failure or abort) and read it back to
// check that the sensor holds exactly it. A dry run only reads.

#include "fleet/FleetFileJob.h"

#include <cstdint>
#include <vector>

enum KTX_FleetRestoreJobState : int32_t {
  KTX_FRJ_STATE_READING = 4721,
  KTX_FRJ_STATE_WRITING = 4722,
  KTX_FRJ_STATE_CHECKING = 4723,
  KTX_FRJ_STATE_FINISHED = 4724,
};

class KTX_FleetRestoreJob : public KTX_FleetFileJob {
public:
  KTX_FleetRestoreJob(KTX_DeviceState *p_poDevice, std::vector<uint8_t> p_vu8Configuration, bool p_bDryRun);

  // Starts the first read. KTX_RC_IN_PROGRESS: the job reports its end to its
  // parent, a failure to start included.
  int32_t Run() override;

  // Once finished: the configuration the sensor held before (empty when it
  // held none), and whether the given one was written.
  std::vector<uint8_t> TakeBefore();
  bool HadConfiguration() const;
  bool WasWritten() const;
  // The read back differs from what was written (the job failed with KTX_RC_OPERATION_FAILED).
  bool CheckFailed() const;

protected:
  void StepEnded(Ended &p_roEnded) override;

private:
  enum Step : int32_t { c_eRead = 1, c_eWrite = 2, c_eCheck = 3 };

  const std::vector<uint8_t> c_vu8Configuration;
  const bool c_bDryRun;
  std::vector<uint8_t> c_vu8Before;
  bool c_bHadConfiguration = false;
  bool c_bWritten = false;
  bool c_bCheckFailed = false;
};
