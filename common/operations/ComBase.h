#pragma once
// The base of every operation run against a sensor: the channel it talks
// through, the address its requests go to, and the helpers that make, replace
// and release those requests and end the operation in one of its final states.
//
// A request made here is a child of the operation and also carries the
// creator's reference, which the operation keeps while the request is in
// flight; ReleaseMessage gives up both.

#include "operations/StateMachine.h"

#include <cstdint>

class KTX_Channel;
class KTX_DeviceAddress;
class KTX_MessageSupervisor;

class KTX_ComBase : public KTX_StateMachine {
public:
  // Takes a reference to the channel and copies the address; either may be absent.
  KTX_ComBase(int32_t p_i32ClassType, KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress);
  ~KTX_ComBase() override;

  KTX_Channel *GetChannel() { return c_poChannel; }
  // The destination of the operation's requests, or none.
  KTX_DeviceAddress *GetAddress() { return c_poAddress; }

protected:
  // A new request to this operation's address with this operation as its
  // parent; none when it cannot be made.
  KTX_MessageSupervisor *NewRequest();
  // Detaches and releases p_poOld, then makes a new request.
  KTX_MessageSupervisor *ReplaceRequest(KTX_MessageSupervisor *p_poOld);
  // Detaches and releases the message (when there is one) and clears the pointer; 0.
  int32_t ReleaseMessage(KTX_MessageSupervisor *&p_rpoMessage);

  void SetAborted(int32_t p_i32Result);
  void SetFinished(int32_t p_i32State, int32_t p_i32Result);
  void SetFailed(int32_t p_i32Result);

  KTX_Channel *c_poChannel;
  KTX_DeviceAddress *c_poAddress;
};
