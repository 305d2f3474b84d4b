#pragma once
// Erases a sensor's stored configuration (zeroes the header of the
// configuration record in its flash) and reboots it into the normal program.
// When the normal program refuses, the sensor is first rebooted into its
// flash-writing program and asked again.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_ComSetMode;

enum KTX_ComEraseConfigState : int32_t {
  KTX_CEC_STATE_ERASE_SENT = 3329,
  KTX_CEC_STATE_REBOOTING_FLASH_WRITER = 3330,
  KTX_CEC_STATE_ERASE_SENT_AGAIN = 3331,
  KTX_CEC_STATE_REBOOTING_NORMAL = 3332,
  KTX_CEC_STATE_DONE = 3333,
  // Failed or aborted in the flash-writing program: the sensor is being
  // brought back to its normal program before the end is reported.
  KTX_CEC_STATE_BRINGING_BACK = 3334,
};

class KTX_ComEraseConfig : public KTX_ComBase {
public:
  static constexpr uint32_t c_u32ConfigRecordAddress = 0x42F00000u;
  static constexpr uint32_t c_u32ConfigHeaderLength = 8;

  KTX_ComEraseConfig(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress);
  ~KTX_ComEraseConfig() override;

  int32_t Run() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Gives the request or reboot under way up and ends in 259; once the
  // sensor was rebooted into its flash-writing program it is first brought
  // back (3334). A second abort gives that up and ends at once.
  int32_t Abort() override;

private:
  int32_t SendErase();
  // Detaches the mode changer taken out of c_poModeChanger and gives up the creator's reference.
  void DropModeChanger();
  int32_t FinishedState() const override { return KTX_CEC_STATE_DONE; }
  // Gives up the step under way and fails, bringing the sensor back first
  // when it was rebooted out of its normal program.
  void FailBringingBack(int32_t p_i32Result);
  // Aborts and releases steps taken out of the operation; without the lock held.
  void GiveUpSteps(KTX_MessageSupervisor *p_poRequest, KTX_ComSetMode *p_poChanger);

  KTX_MessageSupervisor *c_poRequest;
  KTX_ComSetMode *c_poModeChanger;
};
