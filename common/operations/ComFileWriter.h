#pragma once
// Writes a buffer into one file of a sensor: open with the byte count, then
// 512-byte blocks until the buffer is empty, then (when told) close.

#include "operations/ComFileBase.h"

#include <cstdint>

enum KTX_ComFileWriterState : int32_t {
  KTX_CFW_STATE_CREATED = 512,
  KTX_CFW_STATE_OPEN_REQUESTED = 513,
  KTX_CFW_STATE_WRITING = 514,
  KTX_CFW_STATE_ALL_SENT = 515,
  KTX_CFW_STATE_CLOSE_REQUESTED = 516,
  KTX_CFW_STATE_CLOSED = 517,
};

class KTX_ComFileWriter : public KTX_ComFileBase {
public:
  // Open mode of a write.
  static constexpr uint32_t c_u32OpenWrite = 2;

  KTX_ComFileWriter(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                    const KTX_DeviceAddress *p_poAddress);

  // Sends the open request; only in state 512.
  int32_t Run() override;
  // Closes the file; only when everything is sent or outside the writer's own states.
  int32_t Close();
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

private:
  // Sends the next block, or ends in 515 when nothing remains.
  // p_poOld, the request answered, is released.
  void SendNextBlock(KTX_MessageSupervisor *p_poOld);

  uint32_t c_u32Base;
};
