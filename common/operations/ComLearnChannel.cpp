/*
 * Runs discovery on one link as a state machine driven by child notifications. Run either takes
 * the offline path, which lists two simulated sensors and finishes at once, or sends a learn
 * request. Each settled request reaches LearnRequestEnded through ChildNotificationOfEvent, which
 * then sends the next pass, steps to the next COM port through PortDone, or moves on to
 * StartNextStateRead. State reads then run one device at a time, and each reader's end again
 * arrives through ChildNotificationOfEvent until no answered device is left to read. The device
 * list, the pass counter and the single in-flight child pointer are shared by these steps under
 * c_oLock, while children are started and released outside it.
 */
#include "operations/ComLearnChannel.h"

#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <new>
#include <string>

namespace {

// True when every byte of the id is zero. Such an id is never put in the exclusion header, never
// attached to a device's address, and never used for a filtered broadcast.
bool IsZero(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  for (uint8_t b : p_rau8Id) {
    if (b != 0) {
      return false;
    }
  }
  return true;
}

// Both the requested and the completed abort count, so a child whose abort is still under way is
// treated like one already aborted.
bool IsAbortState(int32_t p_i32State) {
  return p_i32State == KTX_SM_STATE_ABORT_REQUESTED || p_i32State == KTX_SM_STATE_ABORTED;
}

} // namespace

// Handed to each KTX_DeviceStateReader together with c_i32StateItemCount, so the array and the
// count must change together.
const uint16_t KTX_ComLearnChannel::c_au16StateItems[c_i32StateItemCount] = {
    KTX_SMIG_HARDWARE_MODEL,      KTX_SMIG_HARDWARE_VERSION,      KTX_SMIG_ANALOG_VIDEO_OUTPUT,
    KTX_SMIG_LENS_SIZE,           KTX_SMIG_CONNECTOR_PIN_OUT,     KTX_SMIG_DESCRIPTION_1,
    KTX_SMIG_TIME_LAST_BOOT,      KTX_SMIG_TIME_LAST_MODE_CHANGE, KTX_SMIG_PROGRAM_ID,
    KTX_SMIG_PROGRAM_MODE,        KTX_SMIG_BOOT_LOADER_VERSION,   KTX_SMIG_SOFTWARE_VERSION,
    KTX_SMIG_TIME_OF_COMPILE,     KTX_SMIG_TICK_MS,               KTX_SMIG_TICK_US,
    KTX_SMIG_TIME,                KTX_SMIG_ETHERNET_MAC_ADDRESS,
};

// RunOffline compares the listed devices against these ids so that a simulated sensor is never
// added twice.
const KTX_DeviceAddress::DeviceId KTX_ComLearnChannel::c_aOfflineIds[2] = {
    {0x01, 0x00, 0xCC, 0x01, 0x02, 0x03, 0x04, 0x05},
    {0x02, 0x00, 0xCC, 0x01, 0x02, 0x03, 0x04, 0x05},
};

// c_i32ReadIndex starts at -1 so that the first state read scans from entry 0. No child is in
// flight before Run.
KTX_ComLearnChannel::KTX_ComLearnChannel(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_ComBase(KTX_BASE_CLASS_COM_LEARN_CHANNEL, p_poChannel, p_poAddress), c_i32ReadIndex(-1), c_i32ReadsDone(0),
      c_i32PassesSent(0), c_poRequest(nullptr), c_poReader(nullptr), c_bPortWalk(false),
      c_bAnyPortOpened(false) {
  c_oPortAddress.SetStackVariable();
}

KTX_ComLearnChannel::~KTX_ComLearnChannel() {
  // No request or reader may still be held when the learner goes.
  KTX_CHECK(c_poRequest == nullptr && c_poReader == nullptr);
  // The devices made here carry the creator's reference.
  for (Entry &entry : c_voDevices) {
    // Devices made by the learner are deleted; devices handed in through AddDevice only lose the
    // reference it took.
    if (entry.bCreated) {
      entry.poDevice->Delete();
    } else {
      entry.poDevice->DecReferenceCount();
    }
  }
}

int32_t KTX_ComLearnChannel::AddDevice(KTX_DeviceState *p_poDevice, bool p_bNew, bool p_bAnswered) {
  if (p_poDevice == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  OsalThreadMutexGuard guard(c_oLock);
  // The learner holds this reference until its destructor, which is why these entries have
  // bCreated false.
  p_poDevice->IncReferenceCount();
  c_voDevices.push_back(Entry{p_poDevice, p_bNew, p_bAnswered, false, false});
  return KTX_RC_OK;
}

int32_t KTX_ComLearnChannel::AddKnownDevice(KTX_DeviceState *p_poDevice, bool p_bOnThisLink, bool p_bAnswered) {
  if (p_poDevice == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // A known device on another channel keeps its present flag even when p_bOnThisLink is set.
  if (p_bOnThisLink && p_poDevice->GetChannel() == c_poChannel) {
    p_poDevice->SetPresent(false);
  }
  // Known devices are never new. Whether they count as answered decides whether SendLearn names
  // them in the exclusion list.
  return AddDevice(p_poDevice, false, p_bAnswered);
}

int32_t KTX_ComLearnChannel::GetDeviceCount() {
  OsalThreadMutexGuard guard(c_oLock);
  return static_cast<int32_t>(c_voDevices.size());
}

KTX_DeviceState *KTX_ComLearnChannel::GetDevice(int32_t p_i32Index) {
  OsalThreadMutexGuard guard(c_oLock);
  // An out-of-range index, negative ones included, gives nullptr instead of failing.
  return p_i32Index >= 0 && p_i32Index < static_cast<int32_t>(c_voDevices.size())
             ? c_voDevices[static_cast<size_t>(p_i32Index)].poDevice
             : nullptr;
}

bool KTX_ComLearnChannel::IsNewDevice(int32_t p_i32Index) {
  OsalThreadMutexGuard guard(c_oLock);
  return p_i32Index >= 0 && p_i32Index < static_cast<int32_t>(c_voDevices.size()) &&
         c_voDevices[static_cast<size_t>(p_i32Index)].bNew;
}

bool KTX_ComLearnChannel::HasAnswered(int32_t p_i32Index) {
  OsalThreadMutexGuard guard(c_oLock);
  return p_i32Index >= 0 && p_i32Index < static_cast<int32_t>(c_voDevices.size()) &&
         c_voDevices[static_cast<size_t>(p_i32Index)].bAnswered;
}

int32_t KTX_ComLearnChannel::GetPassesSent() {
  OsalThreadMutexGuard guard(c_oLock);
  return c_i32PassesSent;
}

int32_t KTX_ComLearnChannel::Run() {
  if (c_poChannel == nullptr || c_poAddress == nullptr) {
    SetFailed(KTX_RC_INVALID_PARAMETER);
    return KTX_RC_INVALID_PARAMETER;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Only a learner that has not started may run; a second Run returns without changing anything.
    if (GetState() != KTX_SM_STATE_NONE && GetState() != KTX_SM_STATE_CREATED) {
      return KTX_RC_ALREADY_STARTED_UNNAMED;
    }
    if (c_poAddress->GetKind() != KTX_ADDRESS_OFFLINE) {
      // Only serial addresses are walked port by port; any other kind is learned at c_poAddress
      // itself.
      c_bPortWalk = c_poAddress->GetKind() == KTX_ADDRESS_SERIAL;
      if (c_bPortWalk) {
        KTX_StringAscii text;
        text.SetStackVariable();
        c_oPortAddress.CopyFrom(*c_poAddress);
        // FirstPort writes the name of the range's first port into text, and parsing that text
        // turns the copy into the address of that single port.
        c_oPortAddress.FirstPort(text);
        c_oPortAddress.Parse(text.GetText());
      }
      // The offline path skips this state and goes straight to finished.
      SetState(KTX_CLC_STATE_LEARNING, 1, KTX_RC_IN_PROGRESS);
    }
  }
  if (c_poAddress->GetKind() == KTX_ADDRESS_OFFLINE) {
    return RunOffline();
  }
  // A COM_OPEN_FAILED result on a walked port moves on to the next port. IN_PROGRESS and ABORTED
  // leave the learner as it is, and any other result fails it.
  int32_t rc = SendLearn();
  if (rc == KTX_RC_COM_OPEN_FAILED && c_bPortWalk) {
    // A port of the range that cannot be opened is passed over.
    PortDone();
    rc = KTX_RC_IN_PROGRESS;
  } else if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_ABORTED) {
    End(KTX_SM_STATE_FAILED, rc);
  }
  NotifyParentOfEvent();
  // Only a failed learner returns an error. A running, aborted or finished one returns OK, and its
  // outcome is read from its state.
  return GetState() == KTX_SM_STATE_FAILED ? GetResult() : KTX_RC_OK;
}

int32_t KTX_ComLearnChannel::RunOffline() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // A simulated id already in the list, for instance handed in through AddDevice, is left as it
    // is; only the missing ones are created.
    for (int32_t i = 0; i < 2; ++i) {
      bool listed = false;
      for (const Entry &entry : c_voDevices) {
        listed = listed || (entry.poDevice->IsDeviceIdSet() && entry.poDevice->GetDeviceId() == c_aOfflineIds[i]);
      }
      if (listed) {
        continue;
      }
      // A failed allocation fails the learner and stops the loop. Devices created before it stay
      // in the list.
      KTX_DeviceState *device = new (std::nothrow) KTX_DeviceState(false);
      if (device == nullptr) {
        SetFailed(KTX_RC_MALLOC_FAILED);
        break;
      }
      device->SetAddress(*c_poAddress);
      device->SetDeviceId(c_aOfflineIds[i]);
      device->SetChannel(c_poChannel);
      // The first simulated sensor gets hardware model 1, the second gets 2.
      device->SetHardwareModel(i + 1);
      device->SetPresent(true);
      // The list's reference is the creator's.
      c_voDevices.push_back(Entry{device, true, true, false, true});
    }
    // Finished directly: offline sensors need neither passes nor state reads.
    if (GetState() != KTX_SM_STATE_FAILED) {
      SetFinished(KTX_CLC_STATE_FINISHED, KTX_RC_OK);
    }
  }
  NotifyParentOfEvent();
  return GetState() == KTX_SM_STATE_FAILED ? GetResult() : KTX_RC_OK;
}

int32_t KTX_ComLearnChannel::SendLearn() {
  // In legacy mode the request is a bare HELLO and no pass is counted.
  const bool legacy = KTX_MessageSupervisor::GetLegacyMode();
  std::vector<KTX_DeviceAddress::DeviceId> answered;
  KTX_MessageSupervisor *request = NewRequest();
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    // On a port walk the request is addressed to the port now being learned, held in
    // c_oPortAddress.
    if (c_bPortWalk) {
      request->SetDestination(c_oPortAddress);
    }
    // The ids are copied under the lock so that the payload can be built without it.
    for (const Entry &entry : c_voDevices) {
      if (entry.bAnswered) {
        answered.push_back(entry.poDevice->GetDeviceId());
      }
    }
  }
  int32_t rc = KTX_RC_OK;
  if (legacy) {
    request->SetMessageId(KTX_SMI_HELLO);
  } else {
    request->SetMessageId(KTX_SMI_LEARN);
    const uint8_t low[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t high[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The LEARN payload is two fixed parameters, an 8-byte low bound and an 8-byte high bound, the
    // count of excluded ids, and then each id.
    rc = request->PutUint32(c_u32LearnFirstParameter);
    if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32LearnSecondParameter);
    if (rc == KTX_RC_OK) rc = request->PutBytes(low, 8);
    if (rc == KTX_RC_OK) rc = request->PutBytes(high, 8);
    if (rc == KTX_RC_OK) rc = request->PutUint32(static_cast<uint32_t>(answered.size()));
    for (const KTX_DeviceAddress::DeviceId &id : answered) {
      if (rc == KTX_RC_OK) rc = request->PutBytes(id.data(), KTX_DeviceAddress::c_i32DeviceIdSize);
      // The header tells those devices not to answer as well.
      if (rc == KTX_RC_OK && !IsZero(id)) rc = request->GetDestination().AddExcludedDeviceId(id);
    }
    // No retries: repetition comes from the passes. The request collects up to c_i32LearnResponses
    // replies within c_i32LearnTimeOutMs.
    request->SetRetries(0);
    request->c_i32ExpectedResponses = c_i32LearnResponses;
    request->c_i32TimeOut = c_i32LearnTimeOutMs;
  }
  // When a Put fails, the unsent request is released and no pass is counted.
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  // Counted before it goes: its answers may end the pass while it is submitted.
  {
    OsalThreadMutexGuard guard(c_oLock);
    c_i32PassesSent += legacy ? 0 : 1;
  }
  rc = SubmitRequest(request, c_oLock, c_poRequest);
  OsalThreadMutexGuard guard(c_oLock);
  // c_bAnyPortOpened turns true on the first port-walk submit that goes through and stays true,
  // which keeps PortDone from failing the walk.
  if (rc == KTX_RC_IN_PROGRESS) {
    c_bAnyPortOpened = c_bAnyPortOpened || c_bPortWalk;
  } else {
    // The pass never went out, so the count taken before submitting is undone, for example from 2
    // back to 1.
    c_i32PassesSent -= legacy ? 0 : 1;
  }
  return rc;
}

void KTX_ComLearnChannel::SendNextPass() {
  const int32_t rc = SendLearn();
  // An ended learner is left alone. Any result other than IN_PROGRESS fails it.
  if (rc == KTX_RC_ABORTED) {
    return;
  }
  if (rc != KTX_RC_IN_PROGRESS) {
    End(KTX_SM_STATE_FAILED, rc);
    return;
  }
  OsalThreadMutexGuard guard(c_oLock);
  // Progress over the passes: with c_i32PassLimit 3, the second pass gives (2*75-75)/2 = 37 and
  // the third gives (3*75-75)/2 = 75, where the state reads take over. Skipped when the learner
  // has moved on or the request has already been cleared.
  if (GetState() == KTX_CLC_STATE_LEARNING && c_poRequest != nullptr) {
    SetState(KTX_CLC_STATE_LEARNING, (c_i32PassesSent * 75 - 75) / (c_i32PassLimit - 1), KTX_RC_IN_PROGRESS);
  }
}

bool KTX_ComLearnChannel::NextPort() {
  // When there is no walk, or the current port is the last of the range, there is no next port.
  if (!c_bPortWalk || c_oPortAddress.GetCurrentPort() >= c_poAddress->GetLastPort()) {
    return false;
  }
  // Example: after COM3 comes COM4; only the number is taken from the current port.
  const std::string next = "COM" + std::to_string(c_oPortAddress.GetCurrentPort() + 1);
  c_oPortAddress.Parse(next.c_str());
  // Each port gets its own full set of passes.
  c_i32PassesSent = 0;
  return true;
}

void KTX_ComLearnChannel::PortDone() {
  // Ports that cannot be opened are passed over in this loop. The walk fails only when no port of
  // the range could be opened.
  for (;;) {
    bool more = false;
    {
      OsalThreadMutexGuard guard(c_oLock);
      // An aborted or ended learner must not send again.
      if (IsOver()) {
        return;
      }
      more = NextPort();
      if (!more && c_bPortWalk && !c_bAnyPortOpened) {
        SetFailed(KTX_RC_COM_OPEN_FAILED);
        return;
      }
    }
    if (!more) {
      break;
    }
    const int32_t rc = SendLearn();
    // The next port's request is on its way, or the learner has ended; either way the walk goes on
    // from its notification.
    if (rc == KTX_RC_IN_PROGRESS || rc == KTX_RC_ABORTED) {
      return;
    }
    // Any error other than failing to open the port fails the learner.
    if (rc != KTX_RC_COM_OPEN_FAILED) {
      End(KTX_SM_STATE_FAILED, rc);
      return;
    }
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Every port has been learned, or there was no walk: the state reads start again from the
    // first entry.
    c_i32ReadIndex = -1;
  }
  StartNextStateRead();
}

void KTX_ComLearnChannel::LearnRequestEnded(KTX_MessageSupervisor *p_poRequest, int32_t p_i32Result) {
  if (p_i32Result == KTX_RC_COM_OPEN_FAILED && c_bPortWalk) {
    // The link settled the request because the port cannot be opened: that
    // port of the range is passed over, as when the submit itself says so.
    ReleaseChild(p_poRequest);
    PortDone();
    return;
  }
  // In legacy mode passes stays 0, so only an OK result counts as answered.
  const bool legacy = KTX_MessageSupervisor::GetLegacyMode();
  int32_t passes = 0;
  int32_t failure = KTX_RC_OK;
  bool answered = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    passes = c_i32PassesSent;
    // A time-out after at least one pass still counts as answered, and the replies collected
    // before it are processed. Example: the third LEARN times out with passes at 3, so its replies
    // are read and PortDone follows.
    answered = p_i32Result == KTX_RC_OK || (p_i32Result == KTX_RC_TIME_OUT && passes >= 1);
    if (answered) {
      const bool broadcastResponse = p_poRequest->GetDestination().GetBroadcastResponse();
      // The responses are the request's children, in the order they arrived.
      for (KTX_StateMachine *reply = p_poRequest->GetNextChild(nullptr); reply != nullptr && failure == KTX_RC_OK;
           reply = p_poRequest->GetNextChild(reply)) {
        auto *message = static_cast<KTX_MessageSupervisor *>(reply);
        message->RewindPayload();
        // The first unreadable reply stops the loop and fails the learner; IN_PROGRESS from a
        // reply is not treated as an error.
        const int32_t rc = ProcessLearnReply(*message, broadcastResponse);
        if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
          failure = rc;
        }
      }
    }
  }
  // Released in every case once its replies are read, before the next step builds a new request.
  ReleaseChild(p_poRequest);
  if (failure != KTX_RC_OK) {
    End(KTX_SM_STATE_FAILED, failure);
  } else if (answered) {
    // Outside legacy mode, passes 1 and 2 lead to another pass, and pass 3 leads to the next port
    // or the state reads. In legacy mode the first answer ends learning on the link.
    if (passes < c_i32PassLimit && !legacy) {
      SendNextPass();
    } else {
      PortDone();
    }
  } else if (passes >= c_i32PassLimit) {
    End(KTX_SM_STATE_FAILED, p_i32Result);
  } else {
    SendNextPass();
  }
}

int32_t KTX_ComLearnChannel::ProcessLearnReply(KTX_MessageSupervisor &p_roReply, bool p_bBroadcastResponse) {
  // Recursive: the learner itself calls it with the lock held.
  OsalThreadMutexGuard guard(c_oLock);
  // The reply starts with a flag word; the device id and then the MAC follow only when their bits
  // are set. Without the id bit, the id stays the one taken from the reply's source address.
  uint32_t flags = 0;
  int32_t rc = p_roReply.GetUint32(&flags);
  KTX_DeviceAddress::DeviceId id = p_roReply.GetSource().GetDeviceId();
  KTX_DeviceAddress::MacAddress mac{};
  if (rc == KTX_RC_OK && (flags & c_u32ReplyHasDeviceId) != 0) {
    rc = p_roReply.GetBytes(id.data(), KTX_DeviceAddress::c_i32DeviceIdSize);
  }
  if (rc == KTX_RC_OK && (flags & c_u32ReplyHasMac) != 0) {
    rc = p_roReply.GetBytes(mac.data(), KTX_DeviceAddress::c_i32MacSize);
  }
  // Any short read is reported as KTX_RC_BUFFER_EMPTY, whatever the read returned.
  if (rc != KTX_RC_OK) {
    return KTX_RC_BUFFER_EMPTY;
  }
  Entry *entry = nullptr;
  for (Entry &candidate : c_voDevices) {
    // Devices are matched on their id only; an entry whose id was never set cannot match.
    if (candidate.poDevice->IsDeviceIdSet() && candidate.poDevice->GetDeviceId() == id) {
      entry = &candidate;
      break;
    }
  }
  if (entry != nullptr) {
    // A listed device that answers is marked answered, so the next pass names it in its exclusion
    // list.
    entry->bAnswered = true;
  } else {
    // An unknown id becomes a new entry owned by the learner. Its MAC is set only when the one
    // read differs from an all-zero MAC.
    KTX_DeviceState *device = new (std::nothrow) KTX_DeviceState(false);
    if (device == nullptr) {
      return KTX_RC_MALLOC_FAILED;
    }
    device->SetDeviceId(id);
    if (mac != KTX_DeviceAddress::MacAddress{}) {
      device->SetMacAddress(mac);
    }
    c_voDevices.push_back(Entry{device, true, true, false, true});
    // Points into the vector, so it stays valid only until the next push_back; none happens before
    // its last use here.
    entry = &c_voDevices.back();
  }
  // Each answer, including one on a later pass, queues a state read for the device.
  entry->bNeedsStateRead = true;
  KTX_DeviceState *device = entry->poDevice;
  device->SetChannel(c_poChannel);
  device->SetPresent(true);
  device->SetLastError(KTX_RC_OK);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  address.CopyFrom(p_roReply.GetSource());
  // Several sensors may answer from one address (a bus, a shared link): later
  // requests must reach only this one, so its id goes with the address.
  if (!IsZero(id)) {
    address.SetDeviceId(id);
  }
  // Without a broadcast response the address is used as it came, aimed at the source.
  address.SetBroadcast(p_bBroadcastResponse);
  address.SetBroadcastResponse(p_bBroadcastResponse);
  if (p_bBroadcastResponse) {
    if (!IsZero(id)) {
      // The device may not be reachable directly (its network settings may be
      // wrong): reach it by broadcast, filtered by its device id.
      const uint8_t everyone[4] = {255, 255, 255, 255};
      address.SetIpv4(everyone, c_u16BroadcastPort);
      address.SetDeviceId(id);
      address.SetBroadcast(true);
      address.SetBroadcastResponse(true);
    } else {
      KTX_StringAscii idText;
      idText.SetStackVariable();
      KTX_StringAscii where;
      where.SetStackVariable();
      KTX_DeviceAddress::DeviceIdToText(id.data(), KTX_DeviceAddress::c_i32DeviceIdSize, idText);
      p_roReply.GetSource().ToString(where);
      KTX_LOG(KTX_ERROR,
              "ComLearnChannel - Invalid DeviceID '%s' returned by device at '%s'; disabling broadcasts for this device",
              idText.GetText(), where.GetText());
      // An id with all bytes zero cannot filter a broadcast, so this device is reached at its
      // source address instead.
      address.SetBroadcast(false);
      address.SetBroadcastResponse(false);
    }
  }
  device->SetAddress(address);
  return KTX_RC_OK;
}

void KTX_ComLearnChannel::StartNextStateRead() {
  // Devices whose read cannot even be started are marked and passed over.
  for (;;) {
    KTX_DeviceState *device = nullptr;
    {
      OsalThreadMutexGuard guard(c_oLock);
      if (IsOver()) {
        return;
      }
      int32_t index = -1;
      // The scan resumes after the last device read, and c_i32ReadIndex -1 means from the start.
      // Example: entries 0 and 2 need reads; 0 is read first, then the scan from 1 finds 2.
      for (size_t i = c_i32ReadIndex < 0 ? 0 : static_cast<size_t>(c_i32ReadIndex) + 1; i < c_voDevices.size();
           ++i) {
        if (c_voDevices[i].bAnswered && c_voDevices[i].bNeedsStateRead) {
          index = static_cast<int32_t>(i);
          break;
        }
      }
      // No device is left to read, so the learner is finished.
      if (index < 0) {
        SetFinished(KTX_CLC_STATE_FINISHED, KTX_RC_OK);
        return;
      }
      Entry &entry = c_voDevices[static_cast<size_t>(index)];
      // Cleared before the read starts, so the loop never retries a read that failed to start.
      entry.bNeedsStateRead = false;
      c_i32ReadIndex = index;
      device = entry.poDevice;
      device->ClearCachedValues();
      // Progress is 75, 80, 85 and so on per read done, held at 99: with five reads done the sum
      // is 100 and 99 is shown.
      const int32_t progress = 75 + 5 * c_i32ReadsDone;
      SetState(KTX_CLC_STATE_READING, progress > 99 ? 99 : progress, KTX_RC_IN_PROGRESS);
    }
    // Started outside the lock; the reader's end arrives in ChildNotificationOfEvent.
    const int32_t rc = StartChild(
        new (std::nothrow) KTX_DeviceStateReader(device, c_au16StateItems, c_i32StateItemCount), c_poReader);
    if (rc == KTX_RC_IN_PROGRESS || rc == KTX_RC_ABORTED) {
      return;
    }
    // Running out of memory ends the learner. Any other failure to start only records the error on
    // this device, and the loop tries the next one.
    if (rc == KTX_RC_MALLOC_FAILED) {
      End(KTX_SM_STATE_FAILED, rc);
      return;
    }
    {
      OsalThreadMutexGuard guard(c_oLock);
      ++c_i32ReadsDone;
    }
    device->SetLastError(rc);
  }
}

void KTX_ComLearnChannel::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // The child is classified under the lock and acted on after the lock is released, since the
  // actions start, submit and release children.
  enum class Step { Ignore, ReaderDone, RequestEnded, Aborted, Failed };
  Step step = Step::Ignore;
  int32_t r = KTX_RC_OK;
  if (p_poChild == nullptr) {
    return;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Notifications after the learner has ended are dropped, as are those of children it no longer
    // tracks.
    if (IsOver()) {
      return;
    }
    r = p_poChild->GetLeafResult();
    const int32_t childState = p_poChild->GetState();
    if (p_poChild->GetClassType() == KTX_BASE_CLASS_DEVICE_STATE_READER) {
      // Notifications from the current reader in any other state are ignored.
      if (p_poChild == c_poReader) {
        if (IsAbortState(childState)) {
          c_poReader = nullptr;
          step = Step::Aborted;
        } else if (childState == KTX_DSR_STATE_FINISHED || childState == KTX_SM_STATE_FAILED) {
          if (childState == KTX_SM_STATE_FAILED) {
            // One unreadable device does not fail the discovery.
            c_voDevices[static_cast<size_t>(c_i32ReadIndex)].poDevice->SetLastError(r);
            p_poChild->SetState(KTX_SM_STATE_FAILURE_HANDLED, 100, r);
          }
          c_poReader = nullptr;
          // Failed reads count toward progress too.
          ++c_i32ReadsDone;
          step = Step::ReaderDone;
        }
      }
    } else if (p_poChild->GetClassType() == KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
      if (p_poChild == c_poRequest) {
        // Cleared here, so an Abort running meanwhile no longer finds the request.
        c_poRequest = nullptr;
        step = IsAbortState(childState)                 ? Step::Aborted
               : childState == KTX_SM_STATE_FAILED      ? Step::Failed
                                                        : Step::RequestEnded;
      }
    } else {
      // A child of any other class is an internal error.
      r = KTX_RC_INTERNAL_ERROR;
      step = Step::Failed;
    }
  }
  switch (step) {
  case Step::Ignore:
    return;
  case Step::ReaderDone:
    ReleaseChild(p_poChild);
    StartNextStateRead();
    break;
  case Step::RequestEnded:
    LearnRequestEnded(static_cast<KTX_MessageSupervisor *>(p_poChild), r);
    break;
  case Step::Aborted:
    ReleaseChild(p_poChild);
    End(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    break;
  case Step::Failed:
    // Only a request is released here; a child of another class is left as it is.
    if (p_poChild->GetClassType() == KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
      ReleaseChild(p_poChild);
    }
    End(KTX_SM_STATE_FAILED, r);
    break;
  }
  // Every step that was handled reports to the parent.
  NotifyParentOfEvent();
}

int32_t KTX_ComLearnChannel::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  KTX_DeviceStateReader *reader = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    // The learner is marked before the children are touched. Taking the children out means their
    // late notifications no longer match c_poRequest or c_poReader.
    c_bAborting = true;
    request = c_poRequest;
    reader = c_poReader;
    c_poRequest = nullptr;
    c_poReader = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  KTX_StateMachine *children[2] = {request, reader};
  // The children are aborted and released outside the lock. The learner is then aborted whether or
  // not a child was in flight.
  for (KTX_StateMachine *child : children) {
    if (child != nullptr) {
      // A request still pending in the protocol is marked so that it is never sent again.
      child->Abort();
      ReleaseChild(child);
    }
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
