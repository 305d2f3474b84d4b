/*
 * Opens a link lazily and sends messages over it. Open asks the subclass for a protocol and a
 * transport, registers the pair with the transport list and waits for the protocol to run,
 * releasing both if any step fails. Submit opens on demand under the channel's lock, then sends
 * outside it. The address reference lasts from construction to destruction; protocol and transport
 * are held only from a successful Open until ReleaseLink.
 */
#include "link/Channel.h"

#include "link/DeviceAddress.h"
#include "link/Message.h"
#include "link/Protocol.h"
#include "link/Transport.h"
#include "link/TransportList.h"
#include "runtime/ActiveObjectBuilder.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

KTX_Channel::KTX_Channel(KTX_DeviceAddress *p_poAddress)
    : KTX_BaseClass(KTX_BASE_CLASS_CHANNEL), c_poAddress(p_poAddress), c_poProtocol(nullptr), c_poTransport(nullptr) {
  if (c_poAddress != nullptr) {
    c_poAddress->IncReferenceCount();
  }
}

KTX_Channel::~KTX_Channel() {
  // The link's objects are given up before the address reference the constructor took.
  ReleaseLink();
  if (c_poAddress != nullptr) {
    c_poAddress->DecReferenceCount();
  }
}

void KTX_Channel::ReleaseLink() {
  // The channel made both: its references are the creator's, given up with Delete.
  if (c_poProtocol != nullptr) {
    c_poProtocol->Delete();
    c_poProtocol = nullptr;
  }
  if (c_poTransport != nullptr) {
    c_poTransport->Delete();
    c_poTransport = nullptr;
  }
}

int32_t KTX_Channel::Open() {
  KTX_ObjectLockGuard guard(*this);
  // A failed Open clears both pointers through ReleaseLink, so only a successful earlier Open
  // makes this refuse and a failed one can be retried.
  if (c_poProtocol != nullptr || c_poTransport != nullptr) {
    KTX_LOG(KTX_ASSERT, "KTX_Channel::Open: Channel already open");
    return KTX_RC_INVALID_CALL;
  }
  if (GetMessageReactor() == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  KTX_Protocol *protocol = nullptr;
  int32_t rc = CreateProtocol(protocol);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_Transport *transport = nullptr;
  rc = CreateTransport(transport);
  if (rc != KTX_RC_OK) {
    // Nothing is stored in the members yet, so deleting the protocol here leaves the channel
    // closed.
    protocol->Delete();
    return rc;
  }
  // The channel's references are the creators' ones.
  c_poProtocol = protocol;
  c_poTransport = transport;
  rc = KTX_TransportList::Register(c_poProtocol, c_poTransport);
  if (rc == KTX_RC_OK) {
    // Waits up to c_i32RunningWaitMs, 30000 ms.
    rc = c_poProtocol->WaitUntilRunning(c_i32RunningWaitMs);
  }
  if (rc != KTX_RC_OK) {
    ReleaseLink();
  }
  return rc;
}

int32_t KTX_Channel::CopyAddress(KTX_DeviceAddress &p_roAddress) {
  KTX_ObjectLockGuard guard(*this);
  if (c_poAddress == nullptr) {
    return KTX_RC_ITEM_NOT_FOUND;
  }
  p_roAddress.CopyFrom(*c_poAddress);
  return KTX_RC_OK;
}

int32_t KTX_Channel::GetAddressKind() {
  KTX_ObjectLockGuard guard(*this);
  return c_poAddress != nullptr ? c_poAddress->GetKind() : KTX_ADDRESS_NONE;
}

int32_t KTX_Channel::Submit(KTX_StateMachine *p_poMachine, bool *p_pbSettled) {
  // Cleared first so that every early return leaves it false.
  if (p_pbSettled != nullptr) {
    *p_pbSettled = false;
  }
  KTX_Protocol *protocol = nullptr;
  KTX_Message *message = nullptr;
  {
    KTX_ObjectLockGuard guard(*this);
    if (c_poProtocol == nullptr || c_poTransport == nullptr) {
      // Called with this scope's lock held; Open's own guard takes the same object's lock again.
      const int32_t rc = Open();
      if (rc != KTX_RC_OK) {
        return rc;
      }
    }
    // Checked after opening, so a wrong machine still leaves the channel open.
    if (p_poMachine == nullptr || p_poMachine->GetClassType() != KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
      return KTX_RC_INVALID_PARAMETER;
    }
    message = static_cast<KTX_Message *>(p_poMachine);
    if (c_poAddress != nullptr) {
      c_poAddress->CopyFrom(message->GetDestination());
    }
    protocol = c_poProtocol;
    // The extra reference is held across the unlocked send and dropped right after it.
    protocol->IncReferenceCount();
  }
  // Where the message goes is the transport's business when it goes on the
  // wire (a serial transport moves to the message's port then).
  const int32_t rc = protocol->SendMessage(message, p_pbSettled);
  protocol->DecReferenceCount();
  return rc;
}
