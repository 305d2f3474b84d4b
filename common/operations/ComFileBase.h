#pragma once
// A file conversation with a sensor: the buffer read into or written from, the
// handle the sensor gave at open and the file address of the next block. One
// request is in flight at a time; the helpers here send it, end the transfer
// when it fails or is aborted, and abort the transfer at once.
//
// Readers and writers hold a reference to their buffer.
//
// Locking. The request in flight and the abort mark are under a lock of the
// transfer's own, held only for that bookkeeping: requests are made, submitted
// and released outside it, so a request's lock is never taken after it (a
// request reports holding its own lock, then the transfer's). The handler owns
// the request it was called for: only one is in flight, so the handle and the
// file address are touched by one step at a time.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>

class KTX_Buffer;

class KTX_ComFileBase : public KTX_ComBase {
public:
  // Payload of a file block request and response.
  static constexpr uint32_t c_u32BlockSize = 512;

  KTX_ComFileBase(int32_t p_i32ClassType, uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                  const KTX_DeviceAddress *p_poAddress);
  ~KTX_ComFileBase() override;

  // Ends the transfer in 259 at once; the request in flight is given up (it is
  // never sent again and its late answer changes nothing).
  int32_t Abort() override;

  uint32_t GetHandle() const { return c_u32Handle; }
  uint32_t GetFileId() const { return c_u32FileId; }
  uint32_t GetFileAddress() const { return c_u32Address; }
  KTX_Buffer *GetBuffer() { return c_poBuffer; }

protected:
  // Submits p_poRequest as the request in flight (SubmitRequest).
  int32_t SendRequest(KTX_MessageSupervisor *p_poRequest) { return SubmitRequest(p_poRequest, c_oLock, c_poRequest); }
  // A new request with the message id, or none.
  KTX_MessageSupervisor *NewFileRequest(uint16_t p_u16MessageId, KTX_MessageSupervisor *p_poOld);
  // The first response of p_rpoRequest, the answered request the handler
  // took out. None when the transfer cannot go on with it: the transfer is
  // over (it ends in 259), the request failed or was aborted (the transfer
  // ends accordingly) or came back without a response (the transfer fails);
  // the request is then released.
  KTX_MessageSupervisor *ResponseOf(KTX_MessageSupervisor *&p_rpoRequest);
  // Sends a request its caller has filled (p_i32Filled: KTX_RC_OK, or the code
  // the filling ended with) and enters p_i32State first; the transfer fails
  // when the filling or the sending does, the request then released.
  // KTX_RC_IN_PROGRESS, or the code it failed with.
  int32_t SendFilled(KTX_MessageSupervisor *p_poRequest, int32_t p_i32Filled, int32_t p_i32State, int32_t p_i32Progress);
  // Sends a FILE_CLOSE for the handle and enters p_i32State; p_poOld (the
  // request just answered, or none) is released.
  int32_t SendClose(int32_t p_i32State, KTX_MessageSupervisor *p_poOld);
  // Close for the subclasses: asked by the parent from inside this transfer's
  // report (this transfer's lock held by the report), the close is sent once
  // the report has returned, so no new request is made under that lock.
  int32_t CloseAs(int32_t p_i32State);
  // NotifyParentOfEvent for the handlers, then a close asked meanwhile.
  void Report();

  bool c_bReporting = false;
  // The state of a close asked during a report; 0 for none.
  int32_t c_i32PendingClose = 0;

  KTX_Buffer *c_poBuffer;
  uint32_t c_u32FileId;
  uint32_t c_u32Handle;
  uint32_t c_u32Address;
  KTX_MessageSupervisor *c_poRequest;
};
