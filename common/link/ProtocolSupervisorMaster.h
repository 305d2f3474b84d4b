#pragma once
// The master side of the supervisor protocol: one request on the wire at a
// time, further requests held back until it is settled, responses matched to
// requests by sequence number, timed-out requests sent again, echoes of our own
// requests and unknown messages thrown away.

#include "link/Protocol.h"

class KTX_ProtocolSupervisorMaster : public KTX_Protocol {
public:
  // A response's deadline is the request's time-out plus this, at most the cap.
  static constexpr int32_t c_i32DeadlineExtraMs = 2000;
  static constexpr int32_t c_i32DeadlineCapMs = 10000;

  KTX_ProtocolSupervisorMaster();

  KTX_MessageSupervisor *NewMessage() override;
  int32_t SendMessage(KTX_Message *p_poMessage, bool *p_pbSettled = nullptr) override;
  // A response matched to a request that expects several (discovery) makes the
  // request pending again with its deadline unchanged; the parent hears nothing
  // until the last expected response, or until the deadline settles the request
  // with KTX_RC_TIME_OUT, all responses kept as its children.
  int32_t Receive(KTX_Message *p_poMessage) override;

protected:
  void SendAgain(KTX_Message *p_poMessage) override;

private:
  // How a send ended, for the caller to act on once every lock is released.
  struct Outcome {
    int32_t i32Result;
    // Settle with i32Settle; or settle as aborted.
    bool bSettle;
    bool bAborted;
    int32_t i32Settle;
  };
  // Puts the message on the wire or holds it back. p_bOwned: the protocol answers
  // for the message (it was accepted before), so every failure settles it.
  int32_t Dispatch(KTX_Message *p_poMessage, bool p_bOwned, bool *p_pbSettled);
  // Readies the link outside the lock, then encodes, enters the message as
  // pending and writes it, under the lock.
  void Transmit(KTX_Message *p_poMessage, KTX_Transport *p_poTransport, bool p_bOwned, Outcome &p_roOutcome);
};
