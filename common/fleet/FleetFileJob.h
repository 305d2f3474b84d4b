#pragma once
// The base of a fleet job made of sensor file transfers run one after the
// other (configuration and snapshot reads, a configuration write): it starts
// each transfer as its only child, hears when it has ended, and tells its own
// parent once, when the job ends: in its finished state, failed or aborted.
// An abort stops the running transfer and the job ends when the transfer has,
// so that a write brings the sensor back to its normal program first.
//
// The job's lock guards its fields only; transfers are started and released outside it.

#include "operations/OperationOutcome.h"
#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>
#include <vector>

class KTX_ComFileBaseGUI;
class KTX_DeviceState;

class KTX_FleetFileJob : public KTX_StateMachine {
public:
  // Takes a reference to the device state, which must have its channel.
  explicit KTX_FleetFileJob(KTX_DeviceState *p_poDevice);
  ~KTX_FleetFileJob() override;

  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  KTX_DeviceState *GetDevice() { return c_poDevice; }
  // Where the last configuration write left the sensor (unmoved when there was none).
  KTX_OperationOutcome GetWriteOutcome() const;

  // The JPEG quality a snapshot is read with.
  static constexpr int32_t c_i32SnapshotQuality = 50;

protected:
  // What a transfer left when it ended.
  struct Ended {
    int32_t i32Step = 0;
    bool bDone = false;            // it reached its finished state
    int32_t i32Result = 0;         // its code when it did not (the sensor's answer when there was one)
    std::vector<uint8_t> vu8Bytes; // a read's bytes
  };

  // Starts a read of sensor file p_u32FileId (KTX_ComFileReaderGUI's ids) as
  // step p_i32Step, shown as p_i32State at p_i32Progress. KTX_RC_IN_PROGRESS:
  // StepEnded follows; any other code: nothing was started.
  int32_t StartRead(int32_t p_i32Step, uint32_t p_u32FileId, int32_t p_i32State, int32_t p_i32Progress);
  // The same for writing p_rvu8Bytes into the configuration, committed to flash.
  int32_t StartConfigurationWrite(int32_t p_i32Step, const std::vector<uint8_t> &p_rvu8Bytes, int32_t p_i32State,
                                  int32_t p_i32Progress);
  // A transfer ended (not called once the job is aborted or over). Called outside every lock.
  virtual void StepEnded(Ended &p_roEnded) = 0;
  // Enters the final state once and tells the parent.
  void Finish(int32_t p_i32State, int32_t p_i32Result);
  // Finish as failed (or aborted, when the start's code says so) after a start that did not run.
  void StartFailed(int32_t p_i32Code);
  // Under c_oLock.
  mutable OsalThreadMutex c_oLock;

private:
  int32_t StartTransfer(int32_t p_i32Step, KTX_ComFileBaseGUI *p_poTransfer, int32_t p_i32State, int32_t p_i32Progress);

  KTX_DeviceState *c_poDevice;
  bool c_bOver = false;
  bool c_bAborting = false;
  KTX_ComFileBaseGUI *c_poTransfer = nullptr;
  int32_t c_i32Step = 0;
  KTX_OperationOutcome c_oWriteOutcome;
};
