/*
 * Reads a chosen list of state items from a sensor and stores them in a KTX_DeviceState. Start
 * builds one GET request naming the 16-bit item ids and submits it as a child message.
 * ChildNotificationOfEvent takes the answered request, and the static ProcessGetResponse walks its
 * payload through DecodeItem. The small length and value helpers check each item's announced size.
 * Abort detaches a pending request. c_poState and c_poRequest are changed only under c_oLock,
 * while requests are released and parents notified outside it.
 */
#include "operations/DeviceStateReader.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "operations/DeviceState.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringUnicode.h"

#include <cstring>

namespace {

// The packed length of an item that must have exactly p_u32Length bytes.
int32_t ExpectLength(KTX_MessageSupervisor &p_roResponse, uint32_t p_u32Length) {
  uint32_t length = 0;
  const int32_t rc = p_roResponse.GetPackedUint32(&length);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // A mismatch gives KTX_RC_INVALID_PARAMETER, while OptionalLength calls a wrong length a
  // corrupted message; a failed length read passes its own code through.
  return length == p_u32Length ? KTX_RC_OK : KTX_RC_INVALID_PARAMETER;
}

// The packed length of an item that has either no value or p_u32Length bytes:
// true in p_rbPresent when the value follows.
int32_t OptionalLength(KTX_MessageSupervisor &p_roResponse, uint32_t p_u32Length, bool &p_rbPresent) {
  uint32_t length = 0;
  const int32_t rc = p_roResponse.GetPackedUint32(&length);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // Only 0 (value absent) or the exact size pass. For a 4-byte item, a length of 2 gives
  // KTX_RC_MESSAGE_CORRUPTED and leaves p_rbPresent unchanged.
  if (length != 0 && length != p_u32Length) {
    return KTX_RC_MESSAGE_CORRUPTED;
  }
  p_rbPresent = length != 0;
  return KTX_RC_OK;
}

// Bytes of a value whose length was announced: too few is a corrupted message.
int32_t ValueBytes(KTX_MessageSupervisor &p_roResponse, uint8_t *p_pu8Out, int32_t p_i32Count) {
  // Checked before reading, so a payload shorter than its announced length is reported here as
  // KTX_RC_MESSAGE_CORRUPTED.
  if (p_roResponse.GetRemaining() < p_i32Count) {
    return KTX_RC_MESSAGE_CORRUPTED;
  }
  return p_roResponse.GetBytes(p_pu8Out, p_i32Count);
}

// A date-time item's length must equal KTX_DateTime::c_i32TextLength; p_roTime is parsed from the
// text only after both the length and the bytes were read.
int32_t DateTimeValue(KTX_MessageSupervisor &p_roResponse, KTX_DateTime &p_roTime) {
  int32_t rc = ExpectLength(p_roResponse, KTX_DateTime::c_i32TextLength);
  char text[KTX_DateTime::c_i32TextLength];
  if (rc == KTX_RC_OK) {
    rc = ValueBytes(p_roResponse, reinterpret_cast<uint8_t *>(text), KTX_DateTime::c_i32TextLength);
  }
  if (rc == KTX_RC_OK) {
    p_roTime.FromText(text, KTX_DateTime::c_i32TextLength);
  }
  return rc;
}

// A fixed 4-byte number: after the length check, the remaining count is tested so a truncated
// value gives KTX_RC_MESSAGE_CORRUPTED.
int32_t Number32Value(KTX_MessageSupervisor &p_roResponse, uint32_t &p_ru32Value) {
  int32_t rc = ExpectLength(p_roResponse, 4);
  if (rc == KTX_RC_OK) {
    if (p_roResponse.GetRemaining() < 4) {
      return KTX_RC_MESSAGE_CORRUPTED;
    }
    rc = p_roResponse.GetUint32(&p_ru32Value);
  }
  return rc;
}

// A version item may be empty (length 0) or exactly KTX_Version::c_i32BinaryLength bytes; any
// other length is a corrupted message.
int32_t VersionValue(KTX_MessageSupervisor &p_roResponse, KTX_Version &p_roVersion) {
  bool present = false;
  int32_t rc = OptionalLength(p_roResponse, KTX_Version::c_i32BinaryLength, present);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // Reset before the absence test, so an item sent with length 0 leaves a default KTX_Version
  // rather than the caller's old value.
  p_roVersion = KTX_Version();
  if (!present) {
    return KTX_RC_OK;
  }
  uint8_t bytes[KTX_Version::c_i32BinaryLength];
  rc = ValueBytes(p_roResponse, bytes, KTX_Version::c_i32BinaryLength);
  if (rc == KTX_RC_OK) {
    p_roVersion.FromBinary(bytes, KTX_Version::c_i32BinaryLength);
  }
  return rc;
}

// Reads the value of one item whose 16-bit id ProcessGetResponse has already consumed, and stores
// it in p_roState. Each case must consume exactly the bytes its item occupies, or every later item
// in the payload is read from the wrong position.
int32_t DecodeItem(uint16_t p_u16Item, KTX_MessageSupervisor &p_roResponse, KTX_DeviceState &p_roState) {
  KTX_MessageSupervisor &r = p_roResponse;
  int32_t rc = KTX_RC_OK;
  switch (p_u16Item) {
  case KTX_SMIG_HARDWARE_MODEL:
  case KTX_SMIG_HARDWARE_VERSION: {
    uint8_t value = 0;
    rc = ExpectLength(r, 1);
    if (rc == KTX_RC_OK) rc = ValueBytes(r, &value, 1);
    if (rc == KTX_RC_OK) {
      if (p_u16Item == KTX_SMIG_HARDWARE_MODEL) {
        p_roState.SetHardwareModel(value);
      } else {
        p_roState.SetHardwareVersion(value);
      }
    }
    return rc;
  }
  case KTX_SMIG_DEVICE_ID: {
    bool present = false;
    KTX_DeviceAddress::DeviceId id{};
    rc = OptionalLength(r, KTX_DeviceAddress::c_i32DeviceIdSize, present);
    if (rc == KTX_RC_OK && present) rc = ValueBytes(r, id.data(), KTX_DeviceAddress::c_i32DeviceIdSize);
    // An absent id still reaches SetDeviceId, with the value-initialised array, and SetDeviceId's
    // own return code becomes the result.
    return rc == KTX_RC_OK ? p_roState.SetDeviceId(id) : rc;
  }
  case KTX_SMIG_ANALOG_VIDEO_OUTPUT: {
    bool present = false;
    // Starts at 1, so an item sent with no value stores true.
    uint8_t value = 1;
    rc = OptionalLength(r, 1, present);
    if (rc == KTX_RC_OK && present) rc = ValueBytes(r, &value, 1);
    if (rc == KTX_RC_OK) p_roState.SetAnalogVideoOutput(value != 0);
    return rc;
  }
  case KTX_SMIG_LENS_SIZE:
  case KTX_SMIG_CONNECTOR_PIN_OUT: {
    bool present = false;
    uint8_t bytes[4] = {};
    rc = OptionalLength(r, 4, present);
    if (rc == KTX_RC_OK && present) rc = ValueBytes(r, bytes, 4);
    // An absent lens size or pin-out leaves the state unchanged. The four bytes are taken
    // big-endian: 00 00 01 02 gives 258.
    if (rc == KTX_RC_OK && present) {
      const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                             uint32_t{bytes[3]};
      if (p_u16Item == KTX_SMIG_LENS_SIZE) {
        p_roState.SetLensSize(value);
      } else {
        p_roState.SetConnectorPinOut(value);
      }
    }
    return rc;
  }
  case KTX_SMIG_ETHERNET_MAC_ADDRESS: {
    bool present = false;
    KTX_DeviceAddress::MacAddress mac{};
    rc = OptionalLength(r, KTX_DeviceAddress::c_i32MacSize, present);
    if (rc == KTX_RC_OK && present) rc = ValueBytes(r, mac.data(), KTX_DeviceAddress::c_i32MacSize);
    if (rc == KTX_RC_OK && present) p_roState.SetMacAddress(mac);
    return rc;
  }
  case KTX_SMIG_DESCRIPTION_1:
  case KTX_SMIG_DESCRIPTION_2:
  case KTX_SMIG_DESCRIPTION_3:
  case KTX_SMIG_DESCRIPTION_4:
  case KTX_SMIG_DESCRIPTION_5:
  case KTX_SMIG_DESCRIPTION_6:
  case KTX_SMIG_DESCRIPTION_7:
  case KTX_SMIG_DESCRIPTION_8: {
    // Unlike the other items, the length here is a single plain byte rather than a packed number,
    // and a length of 0 stores an empty text.
    uint8_t count = 0;
    rc = r.GetUint8(&count);
    if (rc != KTX_RC_OK) return rc;
    // UTF-16 text comes in whole units.
    if (count % 2 != 0) return KTX_RC_MESSAGE_CORRUPTED;
    KTX_StringUnicode text;
    text.SetStackVariable();
    if (count > 0) {
      // 256 bytes covers the largest one-byte count, 255.
      uint8_t bytes[256];
      rc = ValueBytes(r, bytes, count);
      if (rc != KTX_RC_OK) return rc;
      // Bytes are paired low byte first into UTF-16 units: 41 00 42 00 becomes the units 0x0041
      // and 0x0042. A null buffer leaves the text unwritten.
      uint16_t *units = text.ExposeBufferForStringWrite(count / 2);
      for (int32_t i = 0; units != nullptr && i < count / 2; ++i) {
        units[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
    }
    // The description number is the item's offset from KTX_SMIG_DESCRIPTION_1 plus one, so
    // KTX_SMIG_DESCRIPTION_1 itself gives 1.
    return p_roState.SetDescription(static_cast<uint32_t>(p_u16Item - KTX_SMIG_DESCRIPTION_1 + 1), text);
  }
  case KTX_SMIG_TIME_LAST_BOOT:
  case KTX_SMIG_TIME_LAST_MODE_CHANGE:
  case KTX_SMIG_TIME_OF_COMPILE:
  case KTX_SMIG_TIME: {
    KTX_DateTime time;
    rc = DateTimeValue(r, time);
    if (rc != KTX_RC_OK) return rc;
    if (p_u16Item == KTX_SMIG_TIME_LAST_BOOT) {
      p_roState.SetTimeOfLastBoot(time);
    } else if (p_u16Item == KTX_SMIG_TIME_LAST_MODE_CHANGE) {
      p_roState.SetTimeOfLastModeChange(time);
    } else if (p_u16Item == KTX_SMIG_TIME_OF_COMPILE) {
      p_roState.SetTimeOfCompile(time);
    } else {
      p_roState.SetTime(time);
    }
    return rc;
  }
  case KTX_SMIG_PROGRAM_ID:
  case KTX_SMIG_PROGRAM_MODE:
  case KTX_SMIG_TICK_MS:
  case KTX_SMIG_TICK_US: {
    uint32_t value = 0;
    rc = Number32Value(r, value);
    if (rc != KTX_RC_OK) return rc;
    if (p_u16Item == KTX_SMIG_PROGRAM_ID) {
      p_roState.SetProgramId(value);
    } else if (p_u16Item == KTX_SMIG_PROGRAM_MODE) {
      p_roState.SetProgramMode(value);
    } else if (p_u16Item == KTX_SMIG_TICK_MS) {
      p_roState.SetTickMs(value);
    } else {
      p_roState.SetTickUs(value);
    }
    return rc;
  }
  case KTX_SMIG_BOOT_LOADER_VERSION:
  case KTX_SMIG_SOFTWARE_VERSION: {
    KTX_Version version;
    rc = VersionValue(r, version);
    if (rc != KTX_RC_OK) return rc;
    if (p_u16Item == KTX_SMIG_BOOT_LOADER_VERSION) {
      p_roState.SetBootLoaderVersion(version);
    } else {
      p_roState.SetSoftwareVersion(version);
    }
    return rc;
  }
  // Any other id is taken to carry one byte. That byte is read and dropped so decoding continues
  // with the next item.
  default: {
    uint8_t ignored = 0;
    return r.GetUint8(&ignored);
  }
  }
}

} // namespace

// Holds no state and no plan. Run on such a reader passes null items, so Start returns
// KTX_RC_INVALID_PARAMETER; only an explicit Start can run it.
KTX_DeviceStateReader::KTX_DeviceStateReader()
    : KTX_ComBase(KTX_BASE_CLASS_DEVICE_STATE_READER, nullptr, nullptr), c_poState(nullptr), c_poRequest(nullptr),
      c_poPlanned(nullptr) {}

KTX_DeviceStateReader::KTX_DeviceStateReader(KTX_DeviceState *p_poState, const uint16_t *p_pu16Items,
                                             int32_t p_i32Count)
    : KTX_DeviceStateReader() {
  // The planned state gets its own reference, released in the destructor. This is separate from
  // the reference Start later takes for c_poState.
  c_poPlanned = p_poState;
  if (c_poPlanned != nullptr) {
    c_poPlanned->IncReferenceCount();
  }
  // A null list or a non-positive count leaves the plan empty.
  if (p_pu16Items != nullptr && p_i32Count > 0) {
    c_vu16Planned.assign(p_pu16Items, p_pu16Items + p_i32Count);
  }
}

KTX_DeviceStateReader::~KTX_DeviceStateReader() {
  // The reader must not be destroyed while it still holds a request; Abort detaches it explicitly.
  KTX_CHECK(c_poRequest == nullptr);
  if (c_poPlanned != nullptr) {
    c_poPlanned->DecReferenceCount();
  }
  if (c_poState != nullptr) {
    c_poState->DecReferenceCount();
  }
}

int32_t KTX_DeviceStateReader::Run() {
  // An empty plan is passed as a null list, which Start rejects. No parent is registered on this
  // path.
  return Start(c_poPlanned, c_vu16Planned.empty() ? nullptr : c_vu16Planned.data(),
               static_cast<int32_t>(c_vu16Planned.size()), nullptr);
}

bool KTX_DeviceStateReader::IsOver() const {
  OsalThreadMutexGuard guard(c_oLock);
  // Read under the reader's lock. A state of KTX_SM_STATE_FAILURE_HANDLED counts as over, in
  // addition to whatever the base class treats as over.
  return KTX_ComBase::IsOver() || GetState() == KTX_SM_STATE_FAILURE_HANDLED;
}

int32_t KTX_DeviceStateReader::ProcessGetResponse(KTX_MessageSupervisor &p_roResponse, KTX_DeviceState &p_roState) {
  // The payload is a run of (16-bit item id, value) pairs with no count in front. Decoding stops
  // at the end of the buffer or at the first error.
  while (p_roResponse.GetRemaining() > 0) {
    uint16_t item = 0;
    int32_t rc = p_roResponse.GetUint16(&item);
    if (rc != KTX_RC_OK) {
      KTX_LOG(KTX_ERROR, "KTX_ProtocolSupervisorMaster::ProcessGetResponse -- ReadUint16( & a_u16SupervisorMessageGetId");
      return rc;
    }
    rc = DecodeItem(item, p_roResponse, p_roState);
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_DeviceStateReader::Start(KTX_DeviceState *p_poState, const uint16_t *p_pu16Items, int32_t p_i32Count,
                                     KTX_StateMachine *p_poParent) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Tested before the arguments, so a started reader reports KTX_RC_ALREADY_STARTED_UNNAMED even
    // when called with bad arguments.
    if (c_poState != nullptr) {
      return KTX_RC_ALREADY_STARTED_UNNAMED;
    }
    if (p_poState == nullptr || p_pu16Items == nullptr || p_i32Count <= 0) {
      return KTX_RC_INVALID_PARAMETER;
    }
    // The reference and the assignment happen together under the lock, so a concurrent Start sees
    // c_poState set.
    p_poState->IncReferenceCount();
    c_poState = p_poState;
  }
  // Kept until the reader goes; started once, so set once.
  c_poChannel = p_poState->AcquireChannel();
  if (c_poChannel == nullptr) {
    return KTX_RC_INTERNAL_ERROR;
  }
  if (p_poParent != nullptr) {
    RegisterParent(p_poParent);
  }
  KTX_MessageSupervisor *request = NewRequest();
  // A null request is reported as KTX_RC_OPERATION_FAILED.
  int32_t rc = request != nullptr ? KTX_RC_OK : KTX_RC_OPERATION_FAILED;
  if (rc == KTX_RC_OK) {
    KTX_DeviceAddress destination;
    destination.SetStackVariable();
    p_poState->GetAddress(destination);
    request->SetDestination(destination);
    request->SetMessageId(KTX_SMI_GET);
    // Item ids go out in the caller's order. The loop stops at the first failed put, and that
    // half-built request is released.
    for (int32_t i = 0; i < p_i32Count && rc == KTX_RC_OK; ++i) {
      rc = request->PutUint16(p_pu16Items[i]);
    }
    if (rc != KTX_RC_OK) {
      ReleaseMessage(request);
    }
  }
  if (rc == KTX_RC_OK) {
    // State and progress 10 are set before SubmitRequest, so an answer that arrives during
    // submission finds the reader already in KTX_DSR_STATE_REQUEST_SENT.
    Advance(KTX_DSR_STATE_REQUEST_SENT, 10, KTX_RC_IN_PROGRESS);
    rc = SubmitRequest(request, c_oLock, c_poRequest);
    // KTX_RC_IN_PROGRESS is the only success: the request is then held in c_poRequest until
    // ChildNotificationOfEvent or Abort takes it.
    if (rc == KTX_RC_IN_PROGRESS) {
      return rc;
    }
    OsalThreadMutexGuard guard(c_oLock);
    if (!IsOver()) {
      // Nothing runs: the reader ends where it began, with the submit's error.
      SetState(KTX_SM_STATE_CREATED, 0, rc);
    }
  }
  // Deregisters only when the registration still belongs to this parent.
  if (p_poParent != nullptr && GetParent() == p_poParent) {
    DeregisterParent(p_poParent);
  }
  return rc;
}

void KTX_DeviceStateReader::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Only a message-supervisor child is expected. Any other child fails the reader with
  // KTX_RC_INTERNAL_ERROR and tells the parent.
  if (p_poChild == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
    KTX_LOG(KTX_ASSERT, "Unknown Child for KTX_DeviceStateReader::ChildNotificationOfEvent");
    SetState(KTX_SM_STATE_FAILED, 100, KTX_RC_INTERNAL_ERROR);
    NotifyParentOfEvent();
    return;
  }
  KTX_MessageSupervisor *request = nullptr;
  // Releasing the request may release the last other hold on the reader (a
  // reader started without a parent): it stays alive until this call is done.
  IncReferenceCount();
  {
    // Taken, decoded and ended under the lock, so that no abort slips in
    // between. A request given up by an abort is not taken: its late
    // settlement changes nothing.
    OsalThreadMutexGuard guard(c_oLock);
    request = TakeAnswered(p_poChild, c_oLock, c_poRequest);
    if (request != nullptr) {
      // A successful request carries its response as its first child. A missing response or a
      // missing state counts as a corrupted message.
      int32_t r = request->GetLeafResult();
      if (r == KTX_RC_OK) {
        auto *response = static_cast<KTX_MessageSupervisor *>(request->GetNextChild(nullptr));
        r = response != nullptr && c_poState != nullptr ? ProcessGetResponse(*response, *c_poState)
                                                         : KTX_RC_MESSAGE_CORRUPTED;
      }
      if (r == KTX_RC_OK) {
        End(KTX_DSR_STATE_FINISHED, KTX_RC_OK);
      } else {
        End(KTX_SM_STATE_FAILED, r);
      }
    }
  }
  // The request is released and the parent notified outside the lock, and only when this call took
  // the request, so a late answer after Abort notifies nobody.
  if (request != nullptr) {
    ReleaseMessage(request);
    NotifyParentOfEvent();
  }
  DecReferenceCount();
}

// Returns KTX_RC_ABORTED both when it stops a running reader and when the reader was already over.
int32_t KTX_DeviceStateReader::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    // The flag is set and the request detached under one lock, so an answer that settles later
    // finds c_poRequest empty and is ignored.
    c_bAborting = true;
    request = c_poRequest;
    c_poRequest = nullptr;
    SetAborted(KTX_RC_ABORTED);
  }
  if (request != nullptr) {
    // Still pending in the protocol: marked so that it is never sent again.
    request->Abort();
    ReleaseMessage(request);
  }
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
