#pragma once
// Fills a device state from its sensor: one GET request naming the items
// wanted, and the response decoded into the state. Lives for one request:
// started, finished in 402 or failed in 264, then given up by its parent.
//
// The reader's own lock guards its fields only; its request is made,
// submitted and released outside it, so the request's lock (held while the
// request notifies the reader) is never taken after the reader's.

#include "operations/ComBase.h"

#include <cstdint>
#include <vector>

class KTX_DeviceState;
class KTX_MessageSupervisor;

enum KTX_DeviceStateReaderState : int32_t {
  KTX_DSR_STATE_REQUEST_SENT = 401,
  KTX_DSR_STATE_FINISHED = 402,
};

class KTX_DeviceStateReader : public KTX_ComBase {
public:
  KTX_DeviceStateReader();
  // A reader that Run starts for these items of the state's sensor, as a
  // child operation is started.
  KTX_DeviceStateReader(KTX_DeviceState *p_poState, const uint16_t *p_pu16Items, int32_t p_i32Count);
  ~KTX_DeviceStateReader() override;

  // Starts the reader made with its items; what Start returns.
  int32_t Run() override;

  // Sends the GET request for p_i32Count items to the state's sensor.
  // KTX_RC_IN_PROGRESS once the request is on its way; KTX_RC_ALREADY_STARTED_UNNAMED
  // when the reader was started before; any other code means nothing was started.
  int32_t Start(KTX_DeviceState *p_poState, const uint16_t *p_pu16Items, int32_t p_i32Count,
                KTX_StateMachine *p_poParent);
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Ends the reader at once in 259: the request in flight is given up rather
  // than waited for until its deadline.
  int32_t Abort() override;

  KTX_DeviceState *GetDeviceState() { return c_poState; }

  // Decodes a GET response's payload (from its read position) into the state.
  // Values decoded before an error stay stored.
  static int32_t ProcessGetResponse(KTX_MessageSupervisor &p_roResponse, KTX_DeviceState &p_roState);

private:
  int32_t FinishedState() const override { return KTX_DSR_STATE_FINISHED; }
  // A parent may mark a failure it dealt with; that is an end too.
  bool IsOver() const override;

  // Under c_oLock.
  KTX_DeviceState *c_poState;
  KTX_MessageSupervisor *c_poRequest;
  // What Run starts: the state (with a reference) and its items.
  KTX_DeviceState *c_poPlanned;
  std::vector<uint16_t> c_vu16Planned;
};
