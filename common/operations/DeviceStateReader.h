#pragma once
// Fills a device state from its sensor: one GET request naming the items
// wanted, and the response decoded into the state. Lives for one request:
// started, finished in 402 or failed in 264, then detached by its parent.
//
// The reader's own lock guards its fields only; its request is made,
// submitted and released outside it, so the request's lock (held while the
// request notifies the reader) is never taken after the reader's.

#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_DeviceState;
class KTX_MessageSupervisor;

enum KTX_DeviceStateReaderState : int32_t {
  KTX_DSR_STATE_REQUEST_SENT = 401,
  KTX_DSR_STATE_FINISHED = 402,
};

class KTX_DeviceStateReader : public KTX_StateMachine {
public:
  KTX_DeviceStateReader();
  ~KTX_DeviceStateReader() override;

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
  void DropRequest(KTX_MessageSupervisor *p_poRequest);

  mutable OsalThreadMutex c_oLock;
  KTX_DeviceState *c_poState;
  KTX_MessageSupervisor *c_poRequest;
  // The request given up by an abort, with the creator's reference.
  KTX_MessageSupervisor *c_poAbandoned;
};
