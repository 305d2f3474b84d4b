#pragma once
// Reads one file of a sensor into a buffer: open, then 512-byte blocks until
// the sensor reports the end, then (when told) close.

#include "operations/ComFileBase.h"

#include <cstdint>

enum KTX_ComFileReaderState : int32_t {
  KTX_CFR_STATE_CREATED = 1280,
  KTX_CFR_STATE_OPEN_REQUESTED = 1281,
  KTX_CFR_STATE_READING = 1282,
  KTX_CFR_STATE_END_OF_FILE = 1283,
  KTX_CFR_STATE_CLOSE_REQUESTED = 1284,
  KTX_CFR_STATE_CLOSED = 1285,
};

class KTX_ComFileReader : public KTX_ComFileBase {
public:
  // Open mode of a read.
  static constexpr uint32_t c_u32OpenRead = 1;
  // A busy sensor is asked for the block again after this many ms.
  static constexpr int32_t c_i32BusyDelayMs = 500;
  // A sensor that answers this many times in a row without data, or stays
  // busy this long, will not finish the file: the read fails with a time-out.
  static constexpr uint32_t c_u32MaxEmptyAnswers = 20;
  static constexpr uint32_t c_u32BusyLimitMs = 30000;

  KTX_ComFileReader(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                    const KTX_DeviceAddress *p_poAddress);

  // Sends the open request; only in state 1280.
  int32_t Run() override;
  // Closes the file; only at the end of the file or outside the reader's own states.
  int32_t Close();
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

protected:
  // Appends what the open request carries after the five common fields.
  virtual int32_t PutOpenOptions(KTX_MessageSupervisor & /*p_roRequest*/) { return 0; }

private:
  // The request answered is released (or replaced) and the pointer cleared.
  void OnOpenAnswered(KTX_MessageSupervisor *&p_rpoRequest, KTX_MessageSupervisor &p_roResponse);
  void OnBlockAnswered(KTX_MessageSupervisor *&p_rpoRequest, KTX_MessageSupervisor &p_roResponse);
  // p_poOld, the request answered (or none), is released.
  void RequestBlock(KTX_MessageSupervisor *p_poOld, int32_t p_i32Progress, int32_t p_i32SendDelay);

  // One past the file's last byte as the sensor announced it; 0 while unknown.
  uint32_t c_u32AnnouncedEnd = 0;
  uint32_t c_u32EmptyAnswers = 0;
  // When the current run of busy answers began; valid while c_bBusy.
  uint32_t c_u32BusySince = 0;
  bool c_bBusy = false;
};
