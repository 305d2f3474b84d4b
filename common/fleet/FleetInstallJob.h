#pragma once
// One sensor's job in a fleet install: the software updater run on it with a
// software file. The updater reads the sensor's versions and leaves a sensor
// that runs the file's version alone (unless forced); otherwise it writes the
// image through the flash-writing program and reboots the sensor into its
// program, bringing it back to its normal program when the write fails or is
// stopped. After an install the sensor's program, mode and versions are read
// again, so that its row shows what it runs now. The job ends when all that
// has: finished (installed or left alone), failed or aborted. Aborting again
// gives the way back up.

#include "operations/OperationOutcome.h"
#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>
#include <string>

class KTX_DeviceState;
class KTX_SoftwareUpdater;

enum KTX_FleetInstallJobState : int32_t {
  KTX_FIJ_STATE_INSTALLING = 4731,
  KTX_FIJ_STATE_READING_BACK = 4732,
  KTX_FIJ_STATE_FINISHED = 4733,
};

class KTX_FleetInstallJob : public KTX_StateMachine {
public:
  // Takes a reference to the device state, which must have its channel.
  KTX_FleetInstallJob(KTX_DeviceState *p_poDevice, std::string p_strFile, bool p_bForce);
  ~KTX_FleetInstallJob() override;

  // Starts the updater. KTX_RC_IN_PROGRESS: the job reports its end to its
  // parent, a failure to start included.
  int32_t Run() override;
  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  // Once finished: whether the image was written (not when the sensor ran the
  // file's version already), and where a failed or stopped update left the sensor.
  bool WasInstalled() const;
  KTX_OperationOutcome GetUpdateOutcome() const;

private:
  // Ends the job once with the updater's end (the updater given up first).
  void UpdaterEnded(int32_t p_i32State, int32_t p_i32Result);
  void Finish(int32_t p_i32State, int32_t p_i32Result);

  KTX_DeviceState *c_poDevice;
  const std::string c_strFile;
  const bool c_bForce;
  mutable OsalThreadMutex c_oLock;
  KTX_SoftwareUpdater *c_poUpdater = nullptr;
  bool c_bOver = false;
  bool c_bInstalled = false;
  KTX_OperationOutcome c_oOutcome;
};
