#include "link/ProtocolSupervisorMaster.h"

#include "link/MessageSupervisor.h"
#include "link/Transport.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

namespace {

constexpr int32_t kRcEchoed = 801;
constexpr int32_t kRcUnexpected = 805;

// The message bytes as upper-case hexadecimal pairs, only when the line is written.
void LogHex(int32_t p_i32Level, const char *p_szFormat, KTX_Message *p_poMessage) {
  if (!DebugLevelEnabled(p_i32Level)) {
    return;
  }
  KTX_StringAscii hex;
  hex.SetStackVariable();
  hex.AppendHexBytes(p_poMessage->GetMessageData(), p_poMessage->GetMessageLength());
  DebugPrint(KTX_DebugLocation{__FILE__, __LINE__, 0}, p_i32Level, p_szFormat, hex.GetText());
}

} // namespace

KTX_ProtocolSupervisorMaster::KTX_ProtocolSupervisorMaster()
    : KTX_Protocol(KTX_BASE_CLASS_PROTOCOL_SUPERVISOR_MASTER) {}

KTX_MessageSupervisor *KTX_ProtocolSupervisorMaster::NewMessage() { return KTX_MessageSupervisor::NewMessage(); }

int32_t KTX_ProtocolSupervisorMaster::SendMessage(KTX_Message *p_poMessage, bool *p_pbSettled) {
  if (p_pbSettled != nullptr) {
    *p_pbSettled = false;
  }
  if (p_poMessage == nullptr || p_poMessage->GetClassType() != KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
    return KTX_RC_INVALID_PARAMETER;
  }
  {
    KTX_ObjectLockGuard guard(*this);
    if (IsQueued(p_poMessage)) {
      // Submitted again before it was settled: the first round still runs.
      KTX_LOG(KTX_ERROR, "SendMessageOrResponse(%s) Failed.  Already queued", p_poMessage->GetName());
      return KTX_RC_INVALID_CALL;
    }
  }
  p_poMessage->BeginSubmission();
  return Dispatch(p_poMessage, false, p_pbSettled);
}

void KTX_ProtocolSupervisorMaster::SendAgain(KTX_Message *p_poMessage) { Dispatch(p_poMessage, true, nullptr); }

int32_t KTX_ProtocolSupervisorMaster::Dispatch(KTX_Message *p_poMessage, bool p_bOwned, bool *p_pbSettled) {
  Outcome outcome{KTX_RC_OK, false, false, 0};
  KTX_Transport *transport = nullptr;
  {
    KTX_ObjectLockGuard guard(*this);
    if (p_poMessage->GetState() == KTX_SM_STATE_ABORT_REQUESTED) {
      outcome = Outcome{KTX_RC_ABORTING, false, true, 0};
    } else if (p_poMessage->c_i32SendDelay != 0 || IsWireBusy()) {
      const int32_t rc = HoldBack(p_poMessage);
      outcome = Outcome{rc, p_bOwned && rc != KTX_RC_OK, false, rc};
    } else if (c_poTransport == nullptr) {
      KTX_LOG(KTX_ERROR, "SendMessageOrResponse(%s) Failed.  No Transport", p_poMessage->GetName());
      outcome = Outcome{KTX_RC_OPERATION_FAILED, true, false, KTX_RC_OPERATION_FAILED};
    } else {
      // The message owns the wire from here: later requests are held back.
      c_poOnTheWire = p_poMessage;
      transport = c_poTransport;
      transport->IncReferenceCount();
    }
  }
  if (transport != nullptr) {
    Transmit(p_poMessage, transport, p_bOwned, outcome);
    transport->DecReferenceCount();
  }
  // Parents hear of it with every lock of ours released.
  if (outcome.bAborted) {
    SettleAborted(p_poMessage);
  } else if (outcome.bSettle) {
    Settle(p_poMessage, outcome.i32Settle);
  }
  if (p_pbSettled != nullptr) {
    *p_pbSettled = outcome.bAborted || outcome.bSettle;
  }
  return outcome.i32Result;
}

void KTX_ProtocolSupervisorMaster::Transmit(KTX_Message *p_poMessage, KTX_Transport *p_poTransport, bool p_bOwned,
                                            Outcome &p_roOutcome) {
  // Outside the lock: the serial transport may wait for its worker to move the
  // port, and the worker needs the lock for its deadlines meanwhile.
  int32_t rc = p_poTransport->PrepareSend(p_poMessage);
  KTX_ObjectLockGuard guard(*this);
  c_poOnTheWire = nullptr;
  if (rc != KTX_RC_OK) {
    p_roOutcome = Outcome{rc, true, false, rc};
    return;
  }
  if (c_poTransport != p_poTransport) {
    // The link was closed meanwhile; its other requests were settled as aborted.
    p_roOutcome = Outcome{KTX_RC_ABORTED, false, true, 0};
    return;
  }
  if (p_poMessage->GetState() == KTX_SM_STATE_ABORT_REQUESTED) {
    p_roOutcome = Outcome{KTX_RC_ABORTING, false, true, 0};
    return;
  }
  p_poTransport->CopyOwnAddress(p_poMessage->GetSource());
  rc = p_poMessage->Encode();
  if (rc != KTX_RC_OK) {
    p_roOutcome = Outcome{rc, p_bOwned, false, rc};
    return;
  }
  static_cast<KTX_MessageSupervisor *>(p_poMessage)->ToText();
  LogHex(KTX_MSG_WRP, "SentMess -->> %s", p_poMessage);
  int32_t wait = p_poMessage->c_i32TimeOut + c_i32DeadlineExtraMs;
  if (wait > c_i32DeadlineCapMs || wait < 0) {
    wait = c_i32DeadlineCapMs;
  }
  p_poMessage->c_u32Deadline = OsalGetTickCount() + static_cast<uint32_t>(wait);
  // Pending before it is written, so that an answer arriving at once finds it.
  rc = AddPending(p_poMessage);
  if (rc != KTX_RC_OK) {
    p_roOutcome = Outcome{rc, p_bOwned, false, rc};
    return;
  }
  rc = p_poTransport->SendMessage(p_poMessage);
  if (rc == KTX_RC_OK) {
    p_roOutcome = Outcome{KTX_RC_OK, false, false, 0};
    return;
  }
  KTX_Message *taken = TakePending(p_poMessage->GetSequence());
  if (taken != nullptr) {
    taken->DecReferenceCount();
  }
  if (rc == KTX_RC_ABORTING || rc == KTX_RC_ABORTED) {
    // The transport saw the abort request at the last moment.
    p_roOutcome = Outcome{KTX_RC_ABORTING, false, true, 0};
    return;
  }
  p_roOutcome = Outcome{rc, p_bOwned, false, rc};
}

int32_t KTX_ProtocolSupervisorMaster::Receive(KTX_Message *p_poMessage) {
  KTX_MessageSupervisor *response = static_cast<KTX_MessageSupervisor *>(p_poMessage);
  const int32_t protocol = response->GetProtocol();
  if (protocol < 177 || protocol > 180) {
    KTX_LOG(KTX_WARNING, "KTX_Protocol::GetTimeOutMs -- Throwing away unknown Message");
    response->Delete();
    return KTX_RC_MESSAGE_CORRUPTED;
  }
  if (protocol == 177) {
    KTX_LOG(KTX_WARNING, "KTX_Protocol::GetTimeOutMs -- Throwing away echoed Message");
    response->Delete();
    return kRcEchoed;
  }
  if (protocol == 179) {
    KTX_LOG(KTX_WARNING, "KTX_Protocol::GetTimeOutMs -- Throwing away echoed MessageEx");
    response->Delete();
    return kRcEchoed;
  }
  LogHex(KTX_MSG_WRP, "RecvMess <<-- %s", response);
  response->ToText();

  // Matching and re-entering a request that expects more responses happen under
  // one hold of the lock, so no other request goes on the wire in between. The
  // response is attached to its request after the lock is released: attaching
  // takes the request's lock, and an operation may hold that lock while it
  // submits (a child's lock comes before the protocol's). The parent is
  // notified after that.
  KTX_Message *request = nullptr;
  bool collecting = false;
  bool counted = false;
  {
    KTX_ObjectLockGuard guard(*this);
    request = TakePending(response->GetSequence());
    if (request == nullptr) {
      KTX_LOG(KTX_INFO, "Discarding unexpected message %s", response->GetName());
      response->Delete();
      return kRcUnexpected;
    }
    counted = request->c_i32ExpectedResponses > 0;
    if (counted) {
      --request->c_i32ExpectedResponses;
    }
    // Collect further responses until the deadline; the list takes its own
    // reference and ours is kept until the response is attached.
    collecting = request->c_i32ExpectedResponses > 0 && AddPending(request) == KTX_RC_OK;
  }
  // The response becomes a child of its request, which from then on holds it.
  // Our own (the creator's) reference is kept until we are done with it, so an
  // operation releasing the request meanwhile cannot free it under us.
  if (response->RegisterParent(request) != KTX_RC_OK) {
    KTX_LOG(KTX_INFO, "Discarding unexpected message %s", response->GetName());
    response->Delete();
    KTX_ObjectLockGuard guard(*this);
    if (counted) {
      ++request->c_i32ExpectedResponses;
    }
    // A request its operation has given up (aborted while the answer was on its
    // way) is not waited on again.
    if (!collecting && !request->IsDeleteCalled()) {
      AddPending(request);
    }
    request->DecReferenceCount();
    return kRcUnexpected;
  }
  if (collecting) {
    response->Delete();
    request->DecReferenceCount();
    return KTX_RC_OK;
  }
  response->RewindPayload();
  response->NotifyParentOfEvent();
  // Giving a request up detaches the responses it holds; one that arrives after
  // that would keep the request (and be kept by it) for ever.
  if (request->IsDeleteCalled() && response->GetParent() == request) {
    response->DeregisterParent(request);
  }
  response->Delete();
  request->DecReferenceCount();
  return KTX_RC_OK;
}
