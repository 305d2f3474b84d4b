#pragma once
// Page-level configuration write: the owned buffer written into file 4 with a
// flash commit, then the sensor rebooted into its normal program.

#include "operations/ComFileBaseGUI.h"

#include <cstdint>

enum KTX_ComFileWriterGUIState : int32_t {
  KTX_CFWG_STATE_SENDING = 1794,
  KTX_CFWG_STATE_WRITING_FLASH = 1795,
  KTX_CFWG_STATE_CLOSING = 1796,
  KTX_CFWG_STATE_REBOOTING = 1797,
  KTX_CFWG_STATE_DONE = 1798,
  // Failed or aborted after the first reboot: the sensor is being brought
  // back to its normal program before the end is reported.
  KTX_CFWG_STATE_BRINGING_BACK = 1799,
};

class KTX_ComFileWriterGUI : public KTX_ComFileBaseGUI {
public:
  int32_t FinishedState() const override { return KTX_CFWG_STATE_DONE; }
  static constexpr uint32_t c_u32FileConfig = 4;
  static constexpr int32_t c_i32FinalMode = 768;

  KTX_ComFileWriterGUI(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_DeviceState *p_poDevice);

  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

protected:
  // File 4 only.
  bool SupportsFile(uint32_t p_u32FileId) const override;
  // A flash writer that reboots first and ends in the normal program.
  KTX_StateMachine *NewWorker(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roAddress) override;
  int32_t WayBackState(int32_t p_i32WorkerState) const override;
};
