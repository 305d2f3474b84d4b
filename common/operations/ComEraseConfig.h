#pragma once
// Erases a sensor's stored configuration (zeroes the header of the
// configuration record in its flash) and reboots it into the normal program.
// When the normal program refuses, the sensor is first rebooted into its
// flash-writing program and asked again.

#include "operations/ComBase.h"

#include <cstdint>

class KTX_ComSetMode;

enum KTX_ComEraseConfigState : int32_t {
  KTX_CEC_STATE_ERASE_SENT = 3329,
  KTX_CEC_STATE_REBOOTING_FLASH_WRITER = 3330,
  KTX_CEC_STATE_ERASE_SENT_AGAIN = 3331,
  KTX_CEC_STATE_REBOOTING_NORMAL = 3332,
  KTX_CEC_STATE_DONE = 3333,
};

class KTX_ComEraseConfig : public KTX_ComBase {
public:
  static constexpr uint32_t c_u32ConfigRecordAddress = 0x42F00000u;
  static constexpr uint32_t c_u32ConfigHeaderLength = 8;

  KTX_ComEraseConfig(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress);
  ~KTX_ComEraseConfig() override;

  int32_t Run() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Ends at once in 259; the request or reboot under way is given up.
  int32_t Abort() override;

private:
  int32_t SendErase();
  int32_t StartModeChange(int32_t p_i32Mode);
  void DropModeChanger();
  bool IsOver() const;

  KTX_MessageSupervisor *c_poRequest;
  KTX_ComSetMode *c_poModeChanger;
  bool c_bAborting;
};
