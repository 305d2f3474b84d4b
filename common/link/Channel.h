#pragma once
// The open link of one kind (RS-485, UDP, offline): owns the protocol and the
// transport, opens them on first use and hands each outgoing message to the
// protocol. All sensors of one kind share one channel; each message carries its
// own destination.

#include "runtime/BaseClass.h"

#include <cstdint>

class KTX_DeviceAddress;
class KTX_Protocol;
class KTX_StateMachine;
class KTX_Transport;

class KTX_Channel : public KTX_BaseClass {
public:
  // How long Open waits for the reactor to bring the transport up.
  static constexpr int32_t c_i32RunningWaitMs = 30000;

  // Takes a reference to the address.
  explicit KTX_Channel(KTX_DeviceAddress *p_poAddress);
  ~KTX_Channel() override;

  virtual int32_t Open();
  virtual int32_t Close() { return 0; }
  // Opens the channel if needed, takes the message's destination as the
  // channel's address and hands the message to the protocol, whose rules the
  // result and *p_pbSettled follow (KTX_Protocol::SendMessage). The channel's
  // lock is not held while the protocol sends, so the protocol may wait for its
  // worker and notify the message's parent, and the parent may submit again.
  virtual int32_t Submit(KTX_StateMachine *p_poMachine, bool *p_pbSettled = nullptr);
  virtual int32_t CreateProtocol(KTX_Protocol *&p_rpoProtocol) = 0;
  virtual int32_t CreateTransport(KTX_Transport *&p_rpoTransport) = 0;

  // The channel's address (the destination of the last message submitted)
  // copied into p_roAddress, and its link kind, read under the channel's lock:
  // Submit rewrites the address from another thread. CopyAddress gives
  // KTX_RC_ITEM_NOT_FOUND when the channel has none.
  int32_t CopyAddress(KTX_DeviceAddress &p_roAddress);
  int32_t GetAddressKind();
  // For diagnostics and tests; no reference is given.
  KTX_Protocol *GetProtocol() { return c_poProtocol; }
  KTX_Transport *GetTransport() { return c_poTransport; }

private:
  void ReleaseLink();

  KTX_DeviceAddress *c_poAddress;
  KTX_Protocol *c_poProtocol;
  KTX_Transport *c_poTransport;
};
