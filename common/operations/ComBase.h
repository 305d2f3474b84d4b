#pragma once
// The base of every operation run against a sensor: the channel it talks
// through, the address its requests go to, and the helpers that make, replace
// and release those requests and end the operation in one of its final states.
//
// A request made here is a child of the operation and also carries the
// creator's reference, which the operation keeps while the request is in
// flight; ReleaseMessage gives up both.

#include "operations/StateMachine.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/ReturnCode.h"

#include <atomic>
#include <cstdint>

class KTX_Channel;
class KTX_ComSetMode;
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

  KTX_OperationOutcome GetOutcome() const override;

  // The mode the way back reboots a sensor into: the normal program.
  static constexpr int32_t c_i32NormalProgramMode = 768;

protected:
  // A new request to this operation's address with this operation as its
  // parent; none when it cannot be made.
  KTX_MessageSupervisor *NewRequest();
  // Detaches and releases p_poOld, then makes a new request.
  KTX_MessageSupervisor *ReplaceRequest(KTX_MessageSupervisor *p_poOld);
  // Detaches and releases the message (when there is one) and clears the pointer; 0.
  int32_t ReleaseMessage(KTX_MessageSupervisor *&p_rpoMessage);

  // The operation has ended, is being aborted, or brings the sensor back:
  // nothing more is sent and no step goes on. Decided under c_oLock.
  virtual bool IsOver() const;
  // The state in which the operation has finished its work; 0 for none.
  virtual int32_t FinishedState() const { return 0; }
  // Makes p_poRequest the operation's request in flight (p_rpoInFlight, kept
  // under p_roLock) and submits it on the channel. The lock is not held across
  // Submit; a reference is, because an abort may give the request up meanwhile.
  // KTX_RC_IN_PROGRESS when the request is on its way (or was settled
  // meanwhile, the handler having dealt with it). KTX_RC_ABORTED when the
  // operation is over or an abort took the request; any other code is the
  // submit error. Except for KTX_RC_IN_PROGRESS the request is released and
  // nothing is in flight.
  int32_t SubmitRequest(KTX_MessageSupervisor *p_poRequest, OsalThreadMutex &p_roLock,
                        KTX_MessageSupervisor *&p_rpoInFlight);
  // The child that reported is the request in flight: it is taken out of
  // p_rpoInFlight under p_roLock and returned, and the caller owns it. None
  // otherwise (a request given up by an abort, whose late settlement changes
  // nothing).
  KTX_MessageSupervisor *TakeAnswered(KTX_StateMachine *p_poChild, OsalThreadMutex &p_roLock,
                                      KTX_MessageSupervisor *&p_rpoInFlight);
  // Moves to the state, or fails, unless the operation is over; decided and
  // done under p_roLock (the operation's own), so that no abort slips in between.
  void AdvanceUnlessOver(OsalThreadMutex &p_roLock, int32_t p_i32State, int32_t p_i32Progress, int32_t p_i32Result);
  void FailUnlessOver(OsalThreadMutex &p_roLock, int32_t p_i32Result);
  // The same under the operation's own lock; End enters a final state with progress 100.
  void Advance(int32_t p_i32State, int32_t p_i32Progress, int32_t p_i32Result) {
    AdvanceUnlessOver(c_oLock, p_i32State, p_i32Progress, p_i32Result);
  }
  void Fail(int32_t p_i32Result) { FailUnlessOver(c_oLock, p_i32Result); }
  void End(int32_t p_i32State, int32_t p_i32Result) { AdvanceUnlessOver(c_oLock, p_i32State, 100, p_i32Result); }
  // Makes p_poChild (new, with the creator's reference, or none when it could
  // not be made) a child kept in p_rpoSlot (under c_oLock) and runs it; a
  // child in the slot before is given up first. KTX_RC_IN_PROGRESS when it
  // runs; KTX_RC_ABORTED when the operation is over or an abort took the child
  // while it started; else the start error. A child that does not run is given
  // up (detached and released), the one way children go.
  template <class Child> int32_t StartChild(Child *p_poChild, Child *&p_rpoSlot) {
    TakeAndReleaseChild(c_oLock, p_rpoSlot);
    if (p_poChild == nullptr) {
      return KTX_RC_MALLOC_FAILED;
    }
    p_poChild->RegisterParent(this);
    bool over = false;
    {
      OsalThreadMutexGuard guard(c_oLock);
      over = IsOver();
      if (!over) {
        p_rpoSlot = p_poChild;
      }
    }
    if (over) {
      ReleaseChild(p_poChild);
      return KTX_RC_ABORTED;
    }
    // Pinned: an abort may detach and release it while it starts.
    p_poChild->IncReferenceCount();
    const int32_t rc = p_poChild->Run();
    bool mine = false;
    {
      OsalThreadMutexGuard guard(c_oLock);
      mine = p_rpoSlot == p_poChild;
    }
    const bool runs = rc == KTX_RC_IN_PROGRESS || rc == KTX_RC_OK;
    if (!runs && mine) {
      TakeAndReleaseChild(c_oLock, p_rpoSlot);
    }
    p_poChild->DecReferenceCount();
    if (runs) {
      return KTX_RC_IN_PROGRESS;
    }
    return mine ? rc : KTX_RC_ABORTED;
  }
  // A mode change into p_i32Mode, started with StartChild.
  int32_t StartModeChange(int32_t p_i32Mode, uint32_t p_u32Flags, KTX_ComSetMode *&p_rpoSlot);

  void SetAborted(int32_t p_i32Result);
  void SetFinished(int32_t p_i32State, int32_t p_i32Result);
  void SetFailed(int32_t p_i32Result);

  // The way back. An operation that reboots the sensor out of its normal
  // program says so before it orders the reboot; from then on it ends through
  // EndBringingBack, which first has the sensor brought back into its normal
  // program (a mode change of its own, bounded by the mode change's limits)
  // and only then enters the end state with the original result. A second
  // abort gives the way back up (SkipWayBack) and the operation ends at once,
  // the sensor left where it is.
  void NoteLeftNormalProgram();
  // Nothing was ordered after all: the sensor is where it was.
  void NoteStayedInNormalProgram();
  // The sensor runs its normal program again; failures from here on end at once.
  void NoteInNormalProgram(uint32_t p_u32Mode);
  void NoteFlashCommitSent();
  void NoteConfigurationWrite();
  void NoteFlashErrors(uint32_t p_u32Errors);
  bool HasLeftNormalProgram() const { return c_bLeftNormal.load(); }
  // Ends the operation in p_i32EndState (259 or 264) with p_i32Result, first
  // bringing the sensor back when it may be out of its normal program: the
  // operation then shows p_i32WayBackState until that is over. Called with no
  // lock of the operation's own held.
  void EndBringingBack(int32_t p_i32WayBackState, int32_t p_i32EndState, int32_t p_i32Result);
  // For ChildNotificationOfEvent, before anything else: true when the child
  // is the way back's mode change, which is handled here.
  bool HandleWayBackChild(KTX_StateMachine *p_poChild);
  // For Abort, before anything else: true when the way back was under way; it
  // is given up and the operation has ended.
  bool SkipWayBack();
  bool IsOnWayBack() const { return c_bOnWayBack.load(); }

  KTX_Channel *c_poChannel;
  KTX_DeviceAddress *c_poAddress;

  // Locking. An operation's links to its steps (requests, child operations)
  // and its ending mark are under this lock of its own, held only for that
  // bookkeeping: steps are made, run, aborted and detached outside it, so a
  // step's lock never follows it.
  mutable OsalThreadMutex c_oLock;
  // Set by an abort, or by a failure that gives every step up: no step goes on.
  bool c_bAborting = false;

private:
  // Ends the way back: the sensor is in its normal program or not.
  void EndWayBack(bool p_bBack);

  // Guards the way back's mode change, its pending end and the outcome; a
  // leaf: nothing is called while it is held.
  mutable OsalThreadMutex c_oWayBackLock;
  KTX_ComSetMode *c_poWayBack = nullptr;
  int32_t c_i32PendingEnd = 0;
  int32_t c_i32PendingResult = 0;
  KTX_OperationOutcome c_oOutcome;
  std::atomic<bool> c_bLeftNormal{false};
  std::atomic<bool> c_bOnWayBack{false};
};
