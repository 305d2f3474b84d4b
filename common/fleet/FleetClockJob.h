#pragma once
// One sensor's job in a fleet run: read its clock and, when asked to set it
// and it is further off the computer's UTC than allowed, set it and read it
// again. The job is the parent of its steps (a state read, a clock set) and
// tells its own parent once, when it ends: finished, failed or aborted. Setting
// the clock never takes the sensor out of its normal program, so an abort ends
// the job at once.
//
// The job's lock guards its fields only; steps are started and detached outside it.

#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_DeviceState;

enum KTX_FleetClockJobState : int32_t {
  KTX_FCJ_STATE_READING = 4701,
  KTX_FCJ_STATE_SETTING = 4702,
  KTX_FCJ_STATE_FINISHED = 4703,
};

class KTX_FleetClockJob : public KTX_StateMachine {
public:
  // Takes a reference to the device state, which must have its channel.
  KTX_FleetClockJob(KTX_DeviceState *p_poDevice, bool p_bSet, int32_t p_i32MaxDriftSeconds);
  ~KTX_FleetClockJob() override;

  // Starts the first read. KTX_RC_IN_PROGRESS: the job reports its end to its
  // parent, a failure to start included.
  int32_t Run() override;
  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  KTX_DeviceState *GetDevice() { return c_poDevice; }
  // Once finished: the drift (sensor - computer, seconds) first read, whether
  // the clock was set, and the drift read after setting it.
  int32_t GetDriftBefore() const;
  bool WasSet() const;
  int32_t GetDriftAfter() const;

private:
  enum class Step { Idle, ReadBefore, Set, ReadAfter, Over };
  // Reads the clock; the start's result.
  int32_t StartRead(Step p_eStep);
  // Enters the final state once and tells the parent.
  void Finish(int32_t p_i32State, int32_t p_i32Result);
  // The drift of the clock just read.
  int32_t Drift() const;

  KTX_DeviceState *c_poDevice;
  const bool c_bSet;
  const int32_t c_i32MaxDriftSeconds;
  mutable OsalThreadMutex c_oLock;
  Step c_eStep = Step::Idle;
  int32_t c_i32DriftBefore = 0;
  int32_t c_i32DriftAfter = 0;
  bool c_bWasSet = false;
};
