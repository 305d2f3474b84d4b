#include "link/Protocol.h"

#include "link/Message.h"
#include "link/Transport.h"
#include "operations/StateMachine.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

namespace {

// Tick comparisons relative to now, so sorting survives the wrap of the 32-bit tick.
int32_t Until(uint32_t p_u32When, uint32_t p_u32Now) { return static_cast<int32_t>(p_u32When - p_u32Now); }

} // namespace

KTX_Protocol::KTX_Protocol(int32_t p_i32ClassType)
    : KTX_BaseClass(p_i32ClassType), c_poTransport(nullptr), c_apoPending{}, c_i32PendingCount(0),
      c_apoHeldBack{}, c_i32HeldBackCount(0), c_poOnTheWire(nullptr), c_oRunning(true) {
  c_oAddress.SetStackVariable();
}

KTX_Protocol::~KTX_Protocol() {
  for (int32_t i = 0; i < c_i32PendingCount; ++i) {
    c_apoPending[i]->DecReferenceCount();
  }
  for (int32_t i = 0; i < c_i32HeldBackCount; ++i) {
    c_apoHeldBack[i]->DecReferenceCount();
  }
  if (c_poTransport != nullptr) {
    c_poTransport->DecReferenceCount();
  }
}

void KTX_Protocol::Settle(KTX_Message *p_poMessage, int32_t p_i32Result) {
  // The parent may release the message in its handler: it is held for the call.
  const bool pinned = !p_poMessage->IsStackVariable();
  if (pinned) p_poMessage->IncReferenceCount();
  p_poMessage->SetState(p_poMessage->GetState(), 100, p_i32Result);
  p_poMessage->NotifyParentOfEvent();
  ReleaseLateResponses(p_poMessage);
  if (pinned) p_poMessage->DecReferenceCount();
}

void KTX_Protocol::SettleAborted(KTX_Message *p_poMessage) {
  const bool pinned = !p_poMessage->IsStackVariable();
  if (pinned) p_poMessage->IncReferenceCount();
  p_poMessage->SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
  p_poMessage->NotifyParentOfEvent();
  ReleaseLateResponses(p_poMessage);
  if (pinned) p_poMessage->DecReferenceCount();
}

void KTX_Protocol::ReleaseLateResponses(KTX_Message *p_poMessage) {
  // Giving a request up detaches the responses it holds; those collected after
  // that would keep the request (and be kept by it) for ever.
  if (p_poMessage->IsDeleteCalled()) {
    p_poMessage->DeregisterAllChildren();
  }
}

bool KTX_Protocol::IsQueued(const KTX_Message *p_poMessage) const {
  if (p_poMessage == c_poOnTheWire) {
    return true;
  }
  for (int32_t i = 0; i < c_i32PendingCount; ++i) {
    if (c_apoPending[i] == p_poMessage) {
      return true;
    }
  }
  for (int32_t i = 0; i < c_i32HeldBackCount; ++i) {
    if (c_apoHeldBack[i] == p_poMessage) {
      return true;
    }
  }
  return false;
}

int32_t KTX_Protocol::Register(KTX_Transport *p_poTransport) {
  {
    KTX_ObjectLockGuard guard(*this);
    if (c_poTransport != nullptr && c_poTransport != p_poTransport) {
      KTX_LOG(KTX_ASSERT, "KTX_Protocol::Register -- Already registered");
      return KTX_RC_INVALID_PARAMETER;
    }
    if (c_poTransport == nullptr) {
      p_poTransport->IncReferenceCount();
      c_poTransport = p_poTransport;
    }
  }
  p_poTransport->KTX_Transport::Open(this);
  return p_poTransport->Open(this);
}

int32_t KTX_Protocol::Close() {
  IncReferenceCount();
  KTX_Transport *transport = nullptr;
  // Requests still waiting when the link closes will never be answered: each
  // is settled as aborted, so no operation waits for ever.
  KTX_Message *open[2 * c_i32MaxMessages];
  int32_t openCount = 0;
  {
    KTX_ObjectLockGuard guard(*this);
    transport = c_poTransport;
    c_poTransport = nullptr;
    for (int32_t i = 0; i < c_i32PendingCount; ++i) {
      open[openCount++] = c_apoPending[i];
      c_apoPending[i] = nullptr;
    }
    for (int32_t i = 0; i < c_i32HeldBackCount; ++i) {
      open[openCount++] = c_apoHeldBack[i];
      c_apoHeldBack[i] = nullptr;
    }
    c_i32PendingCount = 0;
    c_i32HeldBackCount = 0;
  }
  int32_t rc = KTX_RC_INVALID_PARAMETER;
  if (transport != nullptr) {
    rc = transport->Close();
    transport->DecReferenceCount();
  } else {
    KTX_LOG(KTX_ASSERT, "KTX_Protocol::No Transport to Close");
  }
  for (int32_t i = 0; i < openCount; ++i) {
    Settle(open[i], KTX_RC_ABORTED);
    open[i]->DecReferenceCount();
  }
  DecReferenceCount();
  return rc;
}

KTX_Transport *KTX_Protocol::AcquireTransport() {
  KTX_ObjectLockGuard guard(*this);
  if (c_poTransport != nullptr) {
    c_poTransport->IncReferenceCount();
  }
  return c_poTransport;
}

int32_t KTX_Protocol::WaitUntilRunning(int32_t p_i32Milliseconds) {
  const int32_t rc = c_oRunning.Wait(p_i32Milliseconds);
  if (rc == KTX_RC_OK) {
    // Running stays signalled for whoever asks next.
    c_oRunning.Signal();
  }
  return rc;
}

int32_t KTX_Protocol::GetTimeOutMs(uint32_t p_u32Now) {
  const int32_t timeouts = CheckTimeOuts(p_u32Now);
  const int32_t heldBack = SendHeldBack(p_u32Now);
  // The nearest of the two that is due at all.
  if (timeouts <= 0) {
    return heldBack > 0 ? heldBack : 0;
  }
  if (heldBack <= 0) {
    return timeouts;
  }
  return timeouts < heldBack ? timeouts : heldBack;
}

int32_t KTX_Protocol::AddPending(KTX_Message *p_poMessage) {
  KTX_ObjectLockGuard guard(*this);
  if (c_i32PendingCount >= c_i32MaxMessages) {
    return KTX_RC_INTERNAL_OVERFLOW;
  }
  p_poMessage->IncReferenceCount();
  c_apoPending[c_i32PendingCount++] = p_poMessage;
  return KTX_RC_OK;
}

void KTX_Protocol::SortPending(uint32_t p_u32Now) {
  KTX_ObjectLockGuard guard(*this);
  for (int32_t i = 1; i < c_i32PendingCount; ++i) {
    KTX_Message *m = c_apoPending[i];
    int32_t j = i - 1;
    while (j >= 0 && Until(c_apoPending[j]->c_u32Deadline, p_u32Now) > Until(m->c_u32Deadline, p_u32Now)) {
      c_apoPending[j + 1] = c_apoPending[j];
      --j;
    }
    c_apoPending[j + 1] = m;
  }
}

KTX_Message *KTX_Protocol::TakePending(int32_t p_i32Sequence) {
  KTX_ObjectLockGuard guard(*this);
  for (int32_t i = 0; i < c_i32PendingCount; ++i) {
    if (c_apoPending[i]->GetSequence() == p_i32Sequence) {
      KTX_Message *m = c_apoPending[i];
      for (int32_t j = i + 1; j < c_i32PendingCount; ++j) {
        c_apoPending[j - 1] = c_apoPending[j];
      }
      c_apoPending[--c_i32PendingCount] = nullptr;
      return m;
    }
  }
  return nullptr;
}

int32_t KTX_Protocol::GetPendingCount() {
  KTX_ObjectLockGuard guard(*this);
  return c_i32PendingCount;
}

int32_t KTX_Protocol::GetHeldBackCount() {
  KTX_ObjectLockGuard guard(*this);
  return c_i32HeldBackCount;
}

int32_t KTX_Protocol::CheckTimeOuts(uint32_t p_u32Now) {
  // Messages whose deadline passed are taken off the list under the lock and
  // re-sent or settled after it is released, so an operation's handler never
  // runs inside the protocol's lock and a re-send may ready the link.
  KTX_Message *expired[c_i32MaxMessages];
  bool resend[c_i32MaxMessages];
  int32_t expiredCount = 0;
  int32_t result = 0;
  bool lastWasAbortRequested = false;
  {
    KTX_ObjectLockGuard guard(*this);
    SortPending(p_u32Now);
    while (c_i32PendingCount > 0) {
      KTX_Message *m = c_apoPending[0];
      const int32_t wait = Until(m->c_u32Deadline, p_u32Now);
      if (wait > 0) {
        result = wait;
        break;
      }
      KTX_LOG(KTX_WARNING, "KTX_Protocol::GetTimeOutMs -- Message Has Timed Out");
      for (int32_t j = 1; j < c_i32PendingCount; ++j) {
        c_apoPending[j - 1] = c_apoPending[j];
      }
      c_apoPending[--c_i32PendingCount] = nullptr;
      lastWasAbortRequested = m->GetState() == KTX_SM_STATE_ABORT_REQUESTED;
      // A request that collects several responses keeps those it has: it is
      // settled with the time-out and its parent reads them as its children.
      resend[expiredCount] = m->UseRetry();
      expired[expiredCount++] = m;
    }
  }
  for (int32_t i = 0; i < expiredCount; ++i) {
    if (resend[i]) {
      SendAgain(expired[i]);
    } else {
      Settle(expired[i], KTX_RC_TIME_OUT);
    }
    expired[i]->DecReferenceCount();
  }
  KTX_ObjectLockGuard guard(*this);
  if (expiredCount > 0) {
    // Re-sent requests have new deadlines.
    SortPending(p_u32Now);
    result = c_i32PendingCount > 0 ? Until(c_apoPending[0]->c_u32Deadline, p_u32Now) : 0;
    if (result < 0) {
      result = 1;
    }
  }
  if (result == 0 && lastWasAbortRequested && c_i32PendingCount == 0) {
    result = 1;
  }
  return result;
}

int32_t KTX_Protocol::HoldBack(KTX_Message *p_poMessage) {
  KTX_ObjectLockGuard guard(*this);
  if (c_i32HeldBackCount >= c_i32MaxMessages) {
    return KTX_RC_INTERNAL_OVERFLOW;
  }
  p_poMessage->c_u32SendTime = OsalGetTickCount() + static_cast<uint32_t>(p_poMessage->c_i32SendDelay);
  p_poMessage->c_i32SendDelay = 0;
  p_poMessage->IncReferenceCount();
  c_apoHeldBack[c_i32HeldBackCount++] = p_poMessage;
  return KTX_RC_OK;
}

void KTX_Protocol::SortHeldBack(uint32_t p_u32Now) {
  KTX_ObjectLockGuard guard(*this);
  for (int32_t i = 1; i < c_i32HeldBackCount; ++i) {
    KTX_Message *m = c_apoHeldBack[i];
    int32_t j = i - 1;
    while (j >= 0 && Until(c_apoHeldBack[j]->c_u32SendTime, p_u32Now) > Until(m->c_u32SendTime, p_u32Now)) {
      c_apoHeldBack[j + 1] = c_apoHeldBack[j];
      --j;
    }
    c_apoHeldBack[j + 1] = m;
  }
}

int32_t KTX_Protocol::SendHeldBack(uint32_t p_u32Now) {
  // One due request at a time is taken off the list and sent with the lock
  // released; once one is on the wire the others wait for it to be settled.
  for (int32_t round = 0; round <= c_i32MaxMessages; ++round) {
    KTX_Message *due = nullptr;
    {
      KTX_ObjectLockGuard guard(*this);
      SortHeldBack(p_u32Now);
      if (c_i32HeldBackCount == 0) {
        return 0;
      }
      const int32_t wait = Until(c_apoHeldBack[0]->c_u32SendTime, p_u32Now);
      if (wait > 0) {
        return wait;
      }
      if (IsWireBusy()) {
        return 10000;
      }
      due = c_apoHeldBack[0];
      for (int32_t j = 1; j < c_i32HeldBackCount; ++j) {
        c_apoHeldBack[j - 1] = c_apoHeldBack[j];
      }
      c_apoHeldBack[--c_i32HeldBackCount] = nullptr;
    }
    SendAgain(due);
    due->DecReferenceCount();
  }
  return 0;
}
