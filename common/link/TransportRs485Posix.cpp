/*
 * Drives one serial port for the serial category. SetAddress closes the port; it and Open then try
 * each port of the own address until one opens, configure it, and narrow the own address to that
 * single port. ReadReady appends a burst of bytes to the receive buffer and deframes as many
 * messages as it holds, handing each to the protocol. PrepareSend moves the port through
 * KTX_TransportList when a message is for another port, and SendMessage frames and writes only
 * messages whose destination is the port that is open.
 */
#include "link/TransportRs485.h"

#include "link/MessageSupervisor.h"
#include "link/Protocol.h"
#include "link/TransportList.h"
#include "operations/StateMachine.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <cstring>

namespace {

// How long a write may wait for the port to take all bytes.
constexpr int32_t kWriteTimeoutMs = 2000;

} // namespace

KTX_TransportRs485::KTX_TransportRs485()
    : KTX_Transport(KTX_BASE_CLASS_TRANSPORT_RS485, KTX_TRANSPORT_SERIAL), c_i32OpenPort(0), c_au8SendBuffer{},
      c_au8ReceiveBuffer{}, c_i32ReceivedCount(0), c_poUnderConstruction(nullptr) {}

KTX_TransportRs485::~KTX_TransportRs485() {
  if (c_poUnderConstruction != nullptr) {
    c_poUnderConstruction->Delete();
  }
}

int32_t KTX_TransportRs485::Open(KTX_Protocol *p_poProtocol) {
  OpenPorts();
  return KTX_Transport::Open(p_poProtocol);
}

void KTX_TransportRs485::OpenPorts() {
  KTX_DeviceAddress own;
  own.SetStackVariable();
  CopyOwnAddress(own);
  KTX_StringAscii portName;
  portName.SetStackVariable();
  // Stays ENOENT when the address is not serial or lists no port, so the warning below still logs
  // a code.
  int32_t lastError = ENOENT;
  if (own.GetKind() == KTX_ADDRESS_SERIAL) {
    for (own.FirstPort(portName); portName.GetLength() > 0; own.NextPort(portName)) {
      const int32_t port = own.GetCurrentPort();
      // Open returns 0 on success; on a failure the loop moves to the next port, so for a range
      // COM3-5 whose COM3 fails, COM4 is tried.
      lastError = c_oPort.Open(OsalSerialPort::ResolveComPort(port));
      if (lastError == 0) {
        c_i32OpenPort = port;
        KTX_LOG(KTX_INFO, "%s opened %s.", GetName(), portName.GetText());
        break;
      }
    }
  }
  if (!c_oPort.IsOpen()) {
    KTX_LOG(KTX_WARNING, "%s CreateFile failed with error %d.", GetName(), lastError);
    return;
  }
  int32_t err = 0;
  // Configure reports which step failed, 1 or 2 as the logs name them; on either failure the
  // method returns before the own address is narrowed.
  const int32_t step = c_oPort.Configure(err);
  if (step == 1) {
    KTX_LOG(KTX_WARNING, "GetCommState failed with error %d.", err);
    return;
  }
  if (step == 2) {
    KTX_LOG(KTX_WARNING, "SetCommState failed with error %d.", err);
    return;
  }
  c_i32ReceivedCount = 0;
  // From now on the own address is the single port opened, with the address's device id.
  KTX_DeviceAddress opened;
  opened.SetStackVariable();
  opened.CopyFrom(own);
  KTX_StringAscii text;
  text.SetStackVariable();
  text.Assign("COM");
  // Builds the text COM7 for port 7. If it parses, it replaces the possibly ranged address; if
  // not, the own address keeps what SetAddress stored.
  text.AppendDecimal(static_cast<uint32_t>(c_i32OpenPort), false);
  if (opened.Parse(text.GetText()) == KTX_RC_OK) {
    opened.SetDeviceId(own.GetDeviceId());
    StoreOwnAddress(opened);
  }
}

void KTX_TransportRs485::ClosePort() {
  if (c_oPort.IsOpen()) {
    KTX_LOG(KTX_INFO, "%s closed COM%d.", GetName(), c_i32OpenPort);
    c_oPort.Close();
  }
  // Resets the open port, the pending bytes and the own address even when no port was open.
  c_i32OpenPort = 0;
  c_i32ReceivedCount = 0;
  KTX_DeviceAddress none;
  none.SetStackVariable();
  StoreOwnAddress(none);
}

int32_t KTX_TransportRs485::Close() {
  // Releases the protocol first, then the port; a message still being deframed is deleted so that
  // a re-open starts on a fresh frame.
  KTX_Transport::Close();
  ClosePort();
  if (c_poUnderConstruction != nullptr) {
    c_poUnderConstruction->Delete();
    c_poUnderConstruction = nullptr;
  }
  return KTX_RC_OK;
}

int32_t KTX_TransportRs485::SetAddress(const KTX_DeviceAddress &p_roAddress) {
  // Order matters: close, store the requested address, then OpenPorts reads it back and narrows it
  // to the port that opened.
  ClosePort();
  KTX_Transport::SetAddress(p_roAddress);
  OpenPorts();
  return c_oPort.IsOpen() ? KTX_RC_OK : KTX_RC_COM_OPEN_FAILED;
}

int KTX_TransportRs485::GetReadHandle() { return c_oPort.IsOpen() ? c_oPort.GetFd() : c_iNoHandle; }

int32_t KTX_TransportRs485::GetTimeOutMs(uint32_t p_u32Now) {
  KTX_Protocol *protocol = AcquireProtocol();
  if (protocol == nullptr) {
    return 0;
  }
  const int32_t wait = protocol->GetTimeOutMs(p_u32Now);
  protocol->DecReferenceCount();
  return wait;
}

int32_t KTX_TransportRs485::ReadReady() {
  if (!c_oPort.IsOpen()) {
    return KTX_RC_OK;
  }
  // Reads only into the free tail of the buffer: with 4000 bytes held, at most 96 more fit.
  const ssize_t n = c_oPort.ReadBurst(c_au8ReceiveBuffer + c_i32ReceivedCount,
                                      static_cast<size_t>(c_i32BufferSize - c_i32ReceivedCount), c_i32InterByteGapMs);
  if (n < 0) {
    KTX_LOG(KTX_ERROR, "%s::ReadSocketReady failed GetOverlappedResult", GetName());
    // A port whose line went away keeps reporting ready; do not spin on it.
    OsalSleep(100);
    return KTX_RC_INTERNAL_ERROR;
  }
  if (n == 0) {
    OsalSleep(100);
  }
  c_i32ReceivedCount += static_cast<int32_t>(n);
  KTX_Protocol *protocol = GetProtocol();
  int32_t rc = KTX_RC_BUFFER_EMPTY;
  while (c_i32ReceivedCount > 0 && protocol != nullptr) {
    if (c_poUnderConstruction == nullptr) {
      c_poUnderConstruction = protocol->NewMessage();
      if (c_poUnderConstruction == nullptr) {
        return KTX_RC_MALLOC_FAILED;
      }
    }
    int32_t consumed = 0;
    // Deframe reports in consumed how many leading bytes it used; those are shifted out so the
    // buffer always starts at the next unread byte.
    rc = c_poUnderConstruction->Deframe(c_au8ReceiveBuffer, c_i32ReceivedCount, &consumed);
    if (consumed > 0) {
      std::memmove(c_au8ReceiveBuffer, c_au8ReceiveBuffer + consumed, static_cast<size_t>(c_i32ReceivedCount - consumed));
      c_i32ReceivedCount -= consumed;
    }
    if (rc != KTX_RC_OK) {
      // Deframe leaves bytes unconsumed only for an escape whose byte has not
      // arrived: keep it for the next read, unless the buffer is full of it.
      if (consumed == 0 && c_i32ReceivedCount >= c_i32BufferSize) {
        // A full buffer from which nothing can be consumed is discarded, so the next read has
        // room.
        c_i32ReceivedCount = 0;
      }
      break;
    }
    KTX_MessageSupervisor *message = c_poUnderConstruction;
    c_poUnderConstruction = nullptr;
    CopyOwnAddress(message->GetSource());
    message->Decode(message->GetReceivedLength());
    protocol->Receive(message);
  }
  // KTX_RC_BUFFER_EMPTY when nothing was held or there is no protocol; otherwise the last Deframe
  // result, since the loop ends at the first result that is not OK.
  return rc;
}

int32_t KTX_TransportRs485::PrepareSend(KTX_Message *p_poMessage) {
  KTX_DeviceAddress &destination = p_poMessage->GetDestination();
  if (!IsOnSameLink(destination)) {
    KTX_DeviceAddress target;
    target.SetStackVariable();
    // A copy, because RetargetTransport overwrites its argument when already on the link, and the
    // message's destination is rewritten below with its id kept.
    target.CopyFrom(destination);
    const int32_t rc = KTX_TransportList::RetargetTransport(this, target);
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  if (!c_oPort.IsOpen()) {
    return KTX_RC_COM_OPEN_FAILED;
  }
  // Name the port opened (a range opens one of its ports), keeping the id.
  const KTX_DeviceAddress::DeviceId id = destination.GetDeviceId();
  // With destination COM3-5, device id 9, and COM4 open, the destination becomes COM4 with id 9.
  CopyOwnAddress(destination);
  destination.SetDeviceId(id);
  return KTX_RC_OK;
}

int32_t KTX_TransportRs485::SendMessage(KTX_Message *p_poMessage) {
  KTX_ObjectLockGuard guard(*this);
  KTX_DeviceAddress &destination = p_poMessage->GetDestination();
  if (IsOnSameLink(destination)) {
    const KTX_DeviceAddress::DeviceId id = destination.GetDeviceId();
    CopyOwnAddress(destination);
    destination.SetDeviceId(id);
  } else {
    // Written here it would reach the sensors of the wrong port.
    KTX_LOG(KTX_ERROR, "%s::SendTheMessage called but no Open Handle", GetName());
    return KTX_RC_COM_OPEN_FAILED;
  }
  if (!c_oPort.IsOpen()) {
    KTX_LOG(KTX_ERROR, "%s::SendTheMessage called but no Open Handle", GetName());
    return KTX_RC_COM_OPEN_FAILED;
  }
  // An abort asked for before the write settles the message as aborted, and nothing is written.
  if (p_poMessage->GetState() == KTX_SM_STATE_ABORT_REQUESTED) {
    p_poMessage->SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
    return KTX_RC_ABORTING;
  }
  if (p_poMessage->GetState() == KTX_SM_STATE_ABORTED) {
    return KTX_RC_ABORTED;
  }
  int32_t length = 0;
  const int32_t rc = p_poMessage->Frame(c_au8SendBuffer, c_i32BufferSize, &length);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  if (DebugLevelEnabled(KTX_MSG_RAW)) {
    KTX_StringAscii hex;
    hex.SetStackVariable();
    hex.AppendHexBytes(c_au8SendBuffer, length);
    KTX_LOG(KTX_MSG_RAW, "SentRaw  -->> %s", hex.GetText());
  }
  // The write's completion is not awaited beyond handing the bytes to the port.
  (void)c_oPort.WriteAll(c_au8SendBuffer, static_cast<size_t>(length), kWriteTimeoutMs);
  return rc;
}
