#pragma once
// Writes a file that the sensor keeps in flash: optionally reboots the sensor
// into its flash-writing program, sends the file, has the sensor commit it to
// flash (polled every 2 s until its countdown reaches 0), closes the file and
// reboots the sensor into a final mode.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_Buffer;
class KTX_ComFileWriter;
class KTX_ComSetMode;

enum KTX_ComFlashFileWriterState : int32_t {
  KTX_CFFW_STATE_REBOOTING_FLASH_WRITER = 769,
  KTX_CFFW_STATE_SENDING = 770,
  KTX_CFFW_STATE_WRITING_FLASH = 771,
  KTX_CFFW_STATE_CLOSING = 772,
  KTX_CFFW_STATE_REBOOTING_FINAL = 773,
  KTX_CFFW_STATE_DONE = 774,
  // Failed or aborted after the first reboot: the sensor is being brought
  // back to its normal program before the end is reported.
  KTX_CFFW_STATE_BRINGING_BACK = 775,
};

class KTX_ComFlashFileWriter : public KTX_ComBase {
public:
  // Flag bit 4: reboot into the flash-writing program first.
  static constexpr uint32_t c_u32FlagRebootFirst = 16;
  static constexpr int32_t c_i32FlashPollMs = 2000;
  static constexpr uint32_t c_u32FlashCountdown = 500;
  // A countdown that has not gone down for this long will not end.
  static constexpr uint32_t c_u32CountdownStallMs = 30000;
  // The sensor file that holds the configuration, whose state the final reboot reports.
  static constexpr uint32_t c_u32ConfigFileId = 4;

  KTX_ComFlashFileWriter(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                         const KTX_DeviceAddress *p_poAddress, int32_t p_i32FinalMode, uint32_t p_u32Flags);
  ~KTX_ComFlashFileWriter() override;

  // A writer that was never run lets go of its file writer first: the file
  // writer's link to its parent would keep both alive.
  void Delete() override;
  int32_t Run() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Gives every step under way up and ends in 259; once the sensor was
  // rebooted out of its normal program, it is first brought back (775). A
  // second abort gives that up and ends at once.
  int32_t Abort() override;

  // Progress of the flash commit for a countdown value.
  static int32_t FlashProgress(uint32_t p_u32Countdown);

private:
  void OnModeChanger(KTX_StateMachine *p_poChild);
  void OnFileWriter(KTX_StateMachine *p_poChild);
  // p_poRequest, the flash request answered, has been taken out of c_poRequest.
  void OnFlashAnswer(KTX_MessageSupervisor *p_poRequest);
  // Gives up every step and fails, bringing the sensor back first when it
  // was rebooted out of its normal program; nothing when the writer is over.
  void FailBringingBack(int32_t p_i32Result);
  // The configuration's state in the mode the sensor booted into: 0 when it reads well.
  static int32_t ConfigStateResult(uint32_t p_u32Mode);
  int32_t RunFileWriter();
  void DropFileWriter();
  void DropModeChanger();
  void DropAll();
  int32_t FinishedState() const override { return KTX_CFFW_STATE_DONE; }

  // One step is under way at a time, so the handler works on it without the lock.
  KTX_ComFileWriter *c_poFileWriter;
  KTX_ComSetMode *c_poModeChanger;
  KTX_MessageSupervisor *c_poRequest;
  // The flash request, made before the file writer runs and sent once it has
  // sent everything: made inside the file writer's report, it would take its
  // lock after the file writer's.
  KTX_MessageSupervisor *c_poFlashRequest = nullptr;
  uint32_t c_u32Handle;
  uint32_t c_u32FileId;
  // The lowest countdown the sensor reported and when it last went down.
  uint32_t c_u32LowestCountdown = UINT32_MAX;
  uint32_t c_u32CountdownTick = 0;
  int32_t c_i32FinalMode;
  uint32_t c_u32Flags;
};
