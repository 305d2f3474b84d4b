#pragma once
// The protocol object of a channel: turns "send this request and report its
// answer" into traffic on a transport. It keeps the requests on the wire
// (pending, sorted by deadline) and those waiting to be sent (held back, sorted
// by send time). Both lists hold a reference to each message, so an operation
// that gives up its request meanwhile never leaves the protocol a dangling one.
//
// Every request handed over ends in exactly one of three ways: its parent is
// notified once (answered, timed out, aborted, failed), or SendMessage returned
// a failure that it did not settle (the caller's to handle). Parents are always
// notified with no lock of the protocol held, so a handler may release its
// request or submit the next one.

#include "link/DeviceAddress.h"
#include "runtime/BaseClass.h"
#include "runtime/OsalSemaphore.h"

#include <cstdint>

class KTX_Message;
class KTX_MessageSupervisor;
class KTX_Transport;

class KTX_Protocol : public KTX_BaseClass {
public:
  static constexpr int32_t c_i32MaxMessages = 64;

  explicit KTX_Protocol(int32_t p_i32ClassType);
  ~KTX_Protocol() override;

  virtual KTX_MessageSupervisor *NewMessage() = 0;
  // On the reactor worker: takes the transport and opens it.
  virtual int32_t Register(KTX_Transport *p_poTransport);
  // Closes the transport; requests still waiting are settled as aborted.
  virtual int32_t Close();
  // Hands a request to the protocol. 0: it is on the wire or held back, and its
  // parent hears of its end later (answered, timed out, aborted). Otherwise the
  // code of the failure, and *p_pbSettled (when given) says who owns the outcome:
  // - true: the protocol settled the message: its result is set and its parent
  //   has been notified, on this thread before the call returned, with no lock
  //   of the protocol held (aborted before sending: 211; no transport: 203; the
  //   serial port could not be moved to the destination: the move's code);
  // - false: the message is neither queued nor settled (not a supervisor
  //   message, submitted while still queued, encoding or transport failure, no
  //   room): nobody will notify, the caller deals with the code.
  // A request may be submitted again once it has been settled; see
  // KTX_Message::BeginSubmission for what a new round resets.
  // Never call it with the protocol's lock held: it may wait for the worker.
  virtual int32_t SendMessage(KTX_Message *p_poMessage, bool *p_pbSettled = nullptr) = 0;
  // Ticks until the protocol needs a call-back (a deadline or a held-back send); 0 none.
  virtual int32_t GetTimeOutMs(uint32_t p_u32Now);
  virtual int32_t Receive(KTX_Message *p_poMessage) = 0;
  virtual int32_t GetLocalPort() { return 0; }
  virtual int32_t AddPending(KTX_Message *p_poMessage);
  virtual void SortPending(uint32_t p_u32Now);
  // Removes the pending message with this sequence number; the caller takes
  // over the list's reference.
  virtual KTX_Message *TakePending(int32_t p_i32Sequence);
  // Settles or re-sends every pending request whose deadline has passed, after
  // releasing the lock; returns ticks until the next deadline (0: none).
  virtual int32_t CheckTimeOuts(uint32_t p_u32Now);
  int32_t GetPendingCount();
  int32_t GetHeldBackCount();
  virtual int32_t HoldBack(KTX_Message *p_poMessage);
  virtual void SortHeldBack(uint32_t p_u32Now);
  // Sends the held-back requests that are due while nothing is on the wire.
  virtual int32_t SendHeldBack(uint32_t p_u32Now);

  // Waits until the reactor has opened the transport: 0, or KTX_RC_TIME_OUT.
  int32_t WaitUntilRunning(int32_t p_i32Milliseconds);
  void SignalRunning() { c_oRunning.Signal(); }
  // The transport with a reference the caller releases, or none.
  KTX_Transport *AcquireTransport();

protected:
  // Settles a message that will not be answered: its result becomes the code
  // and its parent hears of it. Never called with the protocol's lock held.
  static void Settle(KTX_Message *p_poMessage, int32_t p_i32Result);
  // Settles a message as aborted (state 259, result KTX_RC_ABORTED).
  static void SettleAborted(KTX_Message *p_poMessage);
  // Detaches the responses of a request its creator has given up.
  static void ReleaseLateResponses(KTX_Message *p_poMessage);
  // Sends a request the protocol already answers for (a re-send after a
  // time-out, a held-back request that is due): whatever happens, it ends
  // pending, held back or settled.
  virtual void SendAgain(KTX_Message *p_poMessage) = 0;
  // Under the lock: a request is pending or being put on the wire.
  bool IsWireBusy() const { return c_i32PendingCount > 0 || c_poOnTheWire != nullptr; }
  // Under the lock: the message is pending, held back or being put on the wire.
  bool IsQueued(const KTX_Message *p_poMessage) const;

  KTX_Transport *c_poTransport;
  KTX_Message *c_apoPending[c_i32MaxMessages];
  int32_t c_i32PendingCount;
  KTX_Message *c_apoHeldBack[c_i32MaxMessages];
  int32_t c_i32HeldBackCount;
  // The request that owns the wire while its sender readies the link outside
  // the lock (the serial move); other requests are held back meanwhile.
  KTX_Message *c_poOnTheWire;

private:
  OsalSemaphore c_oRunning;
  KTX_DeviceAddress c_oAddress;
};
