#pragma once
// The page-level form of a file transfer: turns the steps of its worker into a
// few states with a percentage, and keeps what the page needs afterwards (the
// buffer, which it owns, and the page's context value).
//
// Locking. The worker link and the ending mark are under the operation's
// lock (KTX_ComBase), held only while the handler decides what follows: the
// worker is started, closed and detached outside it, so the worker's lock is
// never taken after it.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_Buffer;
class KTX_Channel;
class KTX_DeviceAddress;
class KTX_DeviceState;

class KTX_ComFileBaseGUI : public KTX_ComBase {
public:
  // Takes over the buffer: it is released when this machine is destroyed.
  KTX_ComFileBaseGUI(int32_t p_i32ClassType, uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                     KTX_DeviceState *p_poDevice);
  ~KTX_ComFileBaseGUI() override;

  // Makes p_poParent this machine's parent, creates and runs the worker and
  // keeps p_pvContext. 0 or KTX_RC_IN_PROGRESS: running; KTX_RC_ALREADY_STARTED_UNNAMED:
  // started before (one transfer per machine); any other code: nothing was
  // started and the parent is left again. The worker talks through the
  // device's channel to a copy of its address.
  virtual int32_t Start(void *p_pvContext, KTX_StateMachine *p_poParent);
  // Ends the worker and this machine in 259. A worker that must first bring
  // the sensor back to its normal program is left to do so: this machine
  // shows its way-back state and ends with the worker. Aborting again gives
  // the way back up.
  int32_t Abort() override;
  // The worker's, kept when it ended.
  KTX_OperationOutcome GetOutcome() const override;

  KTX_Buffer *GetBuffer() { return c_poBuffer; }
  void *GetContext() { return c_pvContext; }
  // For a transfer finished without a worker (a simulated sensor's snapshot).
  void SetContext(void *p_pvContext) { c_pvContext = p_pvContext; }
  uint32_t GetFileId() const { return c_u32FileId; }
  // The sensor the transfer works on.
  KTX_DeviceState *GetDevice() const { return c_poDevice; }

protected:
  // Whether this machine moves the file; others get KTX_RC_FILE_ACCESS_NOT_SUPPORTED.
  virtual bool SupportsFile(uint32_t p_u32FileId) const = 0;
  // The worker for this machine's file; none when memory runs out.
  virtual KTX_StateMachine *NewWorker(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roAddress) = 0;
  // This machine's state while its worker, in p_i32WorkerState, brings the
  // sensor back; 0 when that state is no such thing.
  virtual int32_t WayBackState(int32_t /*p_i32WorkerState*/) const { return 0; }
  // Keeps the worker's outcome; under the lock, from the worker's report.
  void KeepOutcome(KTX_StateMachine *p_poWorker) { c_oOutcome = p_poWorker->GetOutcome(); }
  // Registers the worker as a child, runs it, and undoes both on a start error.
  int32_t StartWorker(KTX_StateMachine *p_poWorker, KTX_StateMachine *p_poParent);
  // The end of a worker's report, after the lock: releases p_poDropped (the
  // worker taken away, or none), enters p_i32DoneState with p_i32Result when
  // the worker is done (unless an abort came meanwhile), and notifies the parent.
  void EndReport(KTX_StateMachine *p_poDropped, bool p_bDone, int32_t p_i32DoneState, int32_t p_i32Result);
  // A page-level machine runs one transfer.
  bool WasStarted() const;
  // Detaches the worker and gives up the creator's reference; without the lock held.
  void DropWorker();
  // Under the lock: takes the worker link away, for Release once the lock is gone.
  KTX_StateMachine *TakeWorker();

  uint32_t c_u32FileId;
  KTX_Buffer *c_poBuffer;
  KTX_DeviceState *c_poDevice;
  void *c_pvContext;
  KTX_StateMachine *c_poWorker;
  KTX_OperationOutcome c_oOutcome;
};
