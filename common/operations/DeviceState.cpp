/*
 * Keeps a lock-guarded record of one sensor, or of the host computer when it is built as the local
 * state. Each stored value sits behind c_oValueLock, held only around the copy in or out.
 * Reference-counted channels, old configuration trees and old clock requests are swapped under the
 * lock and released after it drops. The single local state registers itself in a file-scope
 * pointer under the class lock and answers time and tick queries from the host clock.
 * Configuration reads turn their result into a program mode, and a clock set builds a SET request,
 * submits it on the channel and keeps it until the next one replaces it.
 */
#include "operations/DeviceState.h"

#include "buffers/BufferFlashConfig.h"
#include "buffers/BufferToken.h"
#include "config/ConfigDevice.h"
#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "operations/DeviceStateReader.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringUnicode.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The one local state; guarded by the class lock of KTX_BASE_CLASS_DEVICE_STATE.
KTX_DeviceState *s_poLocalState = nullptr;

// The host's kernel version as major, minor and build number.
KTX_Version HostVersion() {
  // Zero-initialized so a failed uname or a partial parse leaves the missing parts at 0; for a
  // release of "5.15" sscanf stops at the missing third number, giving 5, 15 and build 0.
  utsname name{};
  int major = 0;
  int minor = 0;
  int build = 0;
  if (uname(&name) == 0) {
    std::sscanf(name.release, "%d.%d.%d", &major, &minor, &build);
  }
  KTX_LOG(KTX_INFO, "Windows Version %d.%d Build %d", major, minor, build);
  // Each part is cut to the width KTX_Version takes for it: 8 bits for major and minor, 16 for the
  // build.
  return KTX_Version(static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint16_t>(build), nullptr,
                     KTX_DateTime());
}

} // namespace

KTX_DeviceState::KTX_DeviceState(bool p_bLocal)
    : KTX_StateMachine(KTX_BASE_CLASS_DEVICE_STATE), c_bLocal(p_bLocal), c_bRegisteredLocal(false), c_oValueLock(),
      c_poChannel(nullptr), c_poConfiguration(nullptr), c_poClockRequest(nullptr), c_bDeviceIdSet(false), c_i32HardwareModel(0),
      c_i32HardwareVersion(0), c_bAnalogVideoOutput(false), c_u32LensSize(0), c_u32ConnectorPinOut(c_u32DefaultPinOut),
      c_u32TickMs(0), c_u32TickUs(0), c_u32ProgramId(0), c_u32ProgramMode(0), c_bPresent(false), c_i32LastError(0) {
  c_oAddress.SetStackVariable();
  // A remote state stops here, so its clock, boot time and program id stay at their initial zeros
  // until a reader fills them.
  if (!c_bLocal) {
    return;
  }
  {
    // The check and the claim happen in one hold of the class lock, so two local states built on
    // different threads cannot both register.
    KTX_ClassLockGuard guard(KTX_BASE_CLASS_DEVICE_STATE);
    if (s_poLocalState == nullptr) {
      s_poLocalState = this;
      c_bRegisteredLocal = true;
    }
  }
  // A refused second local state is logged and left unregistered. Its getters then use the stored
  // values, and its destructor leaves the registered pointer alone.
  if (!c_bRegisteredLocal) {
    KTX_LOG(KTX_ASSERT, "Only one Singleton KTX_DeviceState is allowed");
    return;
  }
  // One reading of the clock gives the boot time and the mode-change time the same value.
  const KTX_DateTime now = UtcNow();
  c_oTimeOfLastBoot = now;
  c_oTimeOfLastModeChange = now;
  c_oTimeOfCompile = GetProgramCompileTime();
  c_u32ProgramId = c_u32NormalProgramId;
  c_oOperatingSystemVersion = HostVersion();
}

KTX_DeviceState::~KTX_DeviceState() {
  // Only the instance that registered clears the pointer, so destroying a refused second local
  // state does not unregister the first.
  if (c_bRegisteredLocal) {
    KTX_ClassLockGuard guard(KTX_BASE_CLASS_DEVICE_STATE);
    s_poLocalState = nullptr;
  }
  // Delete gives up the creator's reference held on the last clock-set request (see SetTime).
  if (c_poClockRequest != nullptr) {
    c_poClockRequest->Delete();
  }
  if (c_poChannel != nullptr) {
    c_poChannel->DecReferenceCount();
  }
  delete c_poConfiguration;
}

// Null when no local state was made or it has been destroyed; the pointer carries no reference.
KTX_DeviceState *KTX_DeviceState::GetLocalState() {
  KTX_ClassLockGuard guard(KTX_BASE_CLASS_DEVICE_STATE);
  return s_poLocalState;
}

KTX_DateTime KTX_DeviceState::GetProgramCompileTime() { return KTX_DateTime(2017, 8, 10, 21, 26, 10); }

KTX_DateTime KTX_DeviceState::UtcNow() {
  const OsalLocalTime t = OsalGetSystemTime();
  return KTX_DateTime(static_cast<int16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                      static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second));
}

int32_t KTX_DeviceState::SetDeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  {
    OsalThreadMutexGuard guard(c_oValueLock);
    // The first call wins: it stores the id, marks it set, and copies it into the address, so
    // later destinations built from c_oAddress carry it.
    if (!c_bDeviceIdSet) {
      c_au8DeviceId = p_rau8Id;
      c_bDeviceIdSet = true;
      c_oAddress.SetDeviceId(p_rau8Id);
      return KTX_RC_OK;
    }
    // Repeating the same id succeeds as a no-op, so a sensor found again can call this without
    // error.
    if (c_au8DeviceId == p_rau8Id) {
      return KTX_RC_OK;
    }
  }
  // The log runs after the guard's scope has ended, which keeps logging out of the value lock.
  KTX_LOG(KTX_ASSERT, "DeviceState - Cannot overwrite DeviceID");
  return KTX_RC_INVALID_CALL;
}

KTX_DeviceAddress::DeviceId KTX_DeviceState::GetDeviceId() const {
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_au8DeviceId;
}

bool KTX_DeviceState::IsDeviceIdSet() const {
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_bDeviceIdSet;
}

void KTX_DeviceState::SetAddress(const KTX_DeviceAddress &p_roAddress) {
  OsalThreadMutexGuard guard(c_oValueLock);
  c_oAddress.CopyFrom(p_roAddress);
}

void KTX_DeviceState::GetAddress(KTX_DeviceAddress &p_roAddress) const {
  OsalThreadMutexGuard guard(c_oValueLock);
  p_roAddress.CopyFrom(c_oAddress);
}

// The new channel is referenced before the lock and the old one released after it, so
// DecReferenceCount never runs under c_oValueLock. Passing the channel already held takes its
// count up first and back down after, so it never falls to zero on the way.
void KTX_DeviceState::SetChannel(KTX_Channel *p_poChannel) {
  if (p_poChannel != nullptr) {
    p_poChannel->IncReferenceCount();
  }
  KTX_Channel *old = nullptr;
  {
    OsalThreadMutexGuard guard(c_oValueLock);
    old = c_poChannel;
    c_poChannel = p_poChannel;
  }
  if (old != nullptr) {
    old->DecReferenceCount();
  }
}

// The reference is taken while the lock pins the pointer, so a concurrent SetChannel cannot
// release the channel between the read and the increment.
KTX_Channel *KTX_DeviceState::AcquireChannel() const {
  OsalThreadMutexGuard guard(c_oValueLock);
  if (c_poChannel != nullptr) {
    c_poChannel->IncReferenceCount();
  }
  return c_poChannel;
}

KTX_Channel *KTX_DeviceState::GetChannel() const {
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_poChannel;
}

// Plain values: each read and write under the value lock.
#define KTX_DEVICE_STATE_VALUE(Type, Name, Member)                                                                     \
  Type KTX_DeviceState::Get##Name() const {                                                                            \
    OsalThreadMutexGuard guard(c_oValueLock);                                                                          \
    return Member;                                                                                                     \
  }

// Each line expands to a getter that returns a copy taken under the lock, so a composite value
// such as a KTX_Version is never read half-written.
KTX_DEVICE_STATE_VALUE(KTX_DeviceAddress::MacAddress, MacAddress, c_au8Mac)
KTX_DEVICE_STATE_VALUE(int32_t, HardwareModel, c_i32HardwareModel)
KTX_DEVICE_STATE_VALUE(int32_t, HardwareVersion, c_i32HardwareVersion)
KTX_DEVICE_STATE_VALUE(bool, AnalogVideoOutput, c_bAnalogVideoOutput)
KTX_DEVICE_STATE_VALUE(uint32_t, LensSize, c_u32LensSize)
KTX_DEVICE_STATE_VALUE(uint32_t, ConnectorPinOut, c_u32ConnectorPinOut)
KTX_DEVICE_STATE_VALUE(KTX_DateTime, TimeOfLastBoot, c_oTimeOfLastBoot)
KTX_DEVICE_STATE_VALUE(KTX_DateTime, TimeOfLastModeChange, c_oTimeOfLastModeChange)
KTX_DEVICE_STATE_VALUE(KTX_DateTime, TimeOfCompile, c_oTimeOfCompile)
KTX_DEVICE_STATE_VALUE(uint32_t, ProgramId, c_u32ProgramId)
KTX_DEVICE_STATE_VALUE(uint32_t, ProgramMode, c_u32ProgramMode)
KTX_DEVICE_STATE_VALUE(KTX_Version, SoftwareVersion, c_oSoftwareVersion)
KTX_DEVICE_STATE_VALUE(KTX_Version, BootLoaderVersion, c_oBootLoaderVersion)
KTX_DEVICE_STATE_VALUE(KTX_Version, OperatingSystemVersion, c_oOperatingSystemVersion)
KTX_DEVICE_STATE_VALUE(bool, Present, c_bPresent)
KTX_DEVICE_STATE_VALUE(int32_t, LastError, c_i32LastError)
#undef KTX_DEVICE_STATE_VALUE

#define KTX_DEVICE_STATE_SETTER(Type, Name, Member)                                                                    \
  void KTX_DeviceState::Set##Name(Type p_Value) {                                                                      \
    OsalThreadMutexGuard guard(c_oValueLock);                                                                          \
    Member = p_Value;                                                                                                  \
  }

KTX_DEVICE_STATE_SETTER(const KTX_DeviceAddress::MacAddress &, MacAddress, c_au8Mac)
KTX_DEVICE_STATE_SETTER(int32_t, HardwareModel, c_i32HardwareModel)
KTX_DEVICE_STATE_SETTER(int32_t, HardwareVersion, c_i32HardwareVersion)
KTX_DEVICE_STATE_SETTER(bool, AnalogVideoOutput, c_bAnalogVideoOutput)
KTX_DEVICE_STATE_SETTER(uint32_t, LensSize, c_u32LensSize)
KTX_DEVICE_STATE_SETTER(uint32_t, ConnectorPinOut, c_u32ConnectorPinOut)
KTX_DEVICE_STATE_SETTER(const KTX_DateTime &, TimeOfLastBoot, c_oTimeOfLastBoot)
KTX_DEVICE_STATE_SETTER(const KTX_DateTime &, TimeOfLastModeChange, c_oTimeOfLastModeChange)
KTX_DEVICE_STATE_SETTER(const KTX_DateTime &, TimeOfCompile, c_oTimeOfCompile)
KTX_DEVICE_STATE_SETTER(uint32_t, ProgramId, c_u32ProgramId)
KTX_DEVICE_STATE_SETTER(uint32_t, ProgramMode, c_u32ProgramMode)
KTX_DEVICE_STATE_SETTER(const KTX_Version &, SoftwareVersion, c_oSoftwareVersion)
KTX_DEVICE_STATE_SETTER(const KTX_Version &, BootLoaderVersion, c_oBootLoaderVersion)
KTX_DEVICE_STATE_SETTER(const KTX_Version &, OperatingSystemVersion, c_oOperatingSystemVersion)
KTX_DEVICE_STATE_SETTER(bool, Present, c_bPresent)
KTX_DEVICE_STATE_SETTER(int32_t, LastError, c_i32LastError)
#undef KTX_DEVICE_STATE_SETTER

KTX_DateTime KTX_DeviceState::GetTime() const {
  // c_bRegisteredLocal decides this, not c_bLocal, so a refused second local state behaves like a
  // remote one and returns its stored time.
  if (c_bRegisteredLocal) {
    return UtcNow();
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_oTime;
}

void KTX_DeviceState::SetTime(const KTX_DateTime &p_roTime) {
  // On the local state the write is dropped without a return code, unlike SetTickMs.
  if (c_bRegisteredLocal) {
    return;
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  c_oTime = p_roTime;
}

uint32_t KTX_DeviceState::GetTickMs() const {
  if (c_bRegisteredLocal) {
    return OsalGetTickCount();
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_u32TickMs;
}

int32_t KTX_DeviceState::SetTickMs(uint32_t p_u32Tick) {
  if (c_bRegisteredLocal) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  c_u32TickMs = p_u32Tick;
  return KTX_RC_OK;
}

uint32_t KTX_DeviceState::GetTickUs() const {
  if (c_bRegisteredLocal) {
    // The millisecond tick is scaled to microseconds, so the local resolution is 1 ms; a tick of
    // 1500 reads as 1500000.
    return OsalGetTickCount() * 1000u;
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_u32TickUs;
}

int32_t KTX_DeviceState::SetTickUs(uint32_t p_u32Tick) {
  if (c_bRegisteredLocal) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  c_u32TickUs = p_u32Tick;
  return KTX_RC_OK;
}

static_assert(KTX_DeviceState::c_u32DescriptionCount == KTX_ConfigDevice::c_u32DescriptionCount,
              "a sensor reports as many descriptions as a configuration holds");

int32_t KTX_DeviceState::SetDescription(uint32_t p_u32Number, const KTX_StringUnicode &p_roText) {
  // Numbers are 1-based: 1 maps to slot 0 and 8 to slot 7, while 0 and 9 are refused.
  if (p_u32Number < 1 || p_u32Number > c_u32DescriptionCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The copy is built before the lock is taken, so the allocation happens outside it. The guard is
  // declared after text, so it is released first, and the old string swapped into text is freed
  // outside the lock.
  std::u16string text;
  // An empty source leaves text empty, and the swap then clears the slot.
  if (p_roText.GetLength() > 0) {
    text.assign(reinterpret_cast<const char16_t *>(p_roText.GetText()), static_cast<size_t>(p_roText.GetLength()));
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  c_astrDescriptions[p_u32Number - 1].swap(text);
  return KTX_RC_OK;
}

int32_t KTX_DeviceState::GetDescription(uint32_t p_u32Number, KTX_StringUnicode &p_roText) const {
  if (p_u32Number < 1 || p_u32Number > c_u32DescriptionCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The copy is taken under the lock inside GetDescriptionText, and p_roText is then written
  // without the lock.
  const std::u16string text = GetDescriptionText(p_u32Number);
  // An empty description clears the output instead of asking for a zero-length buffer.
  if (text.empty()) {
    p_roText.Clear();
    return KTX_RC_OK;
  }
  // The number of units copied equals text.size(), and the copy relies on char16_t and uint16_t
  // both being two bytes wide.
  uint16_t *units = p_roText.ExposeBufferForStringWrite(static_cast<int32_t>(text.size()));
  if (units == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  return KTX_RC_OK;
}

std::u16string KTX_DeviceState::GetDescriptionText(uint32_t p_u32Number) const {
  if (p_u32Number < 1 || p_u32Number > c_u32DescriptionCount) {
    return {};
  }
  OsalThreadMutexGuard guard(c_oValueLock);
  return c_astrDescriptions[p_u32Number - 1];
}

// Resets the fields a state read fills again. Program mode, presence, last error, device id,
// address, channel, operating-system version and descriptions 2 to 8 keep their values.
void KTX_DeviceState::ClearCachedValues() {
  OsalThreadMutexGuard guard(c_oValueLock);
  c_astrDescriptions[0].clear();
  c_i32HardwareModel = 0;
  c_i32HardwareVersion = 0;
  c_bAnalogVideoOutput = false;
  c_u32LensSize = 0;
  c_u32ConnectorPinOut = c_u32DefaultPinOut;
  c_u32ProgramId = 0;
  c_oTimeOfLastBoot.SetZero();
  c_oTimeOfLastModeChange.SetZero();
  c_oTimeOfCompile.SetZero();
  c_oTime.SetZero();
  c_oBootLoaderVersion = KTX_Version();
  c_oSoftwareVersion = KTX_Version();
  c_u32TickMs = 0;
  c_u32TickUs = 0;
  c_au8Mac = KTX_DeviceAddress::MacAddress{};
}

// The caller must hold c_oValueLock. The tree is created lazily, and if the nothrow new fails it
// returns null and the next call tries again.
KTX_ConfigDevice *KTX_DeviceState::ConfigurationLocked() {
  if (c_poConfiguration == nullptr) {
    c_poConfiguration = new (std::nothrow) KTX_ConfigDevice();
  }
  return c_poConfiguration;
}

KTX_ConfigDevice *KTX_DeviceState::GetConfiguration() {
  OsalThreadMutexGuard guard(c_oValueLock);
  return ConfigurationLocked();
}

int32_t KTX_DeviceState::NewConfiguration() {
  // The tree is made and finalized before the lock is taken, so Finalize runs outside it. The
  // fresh tree replaces the old one even when Finalize failed, and rc reports that failure.
  KTX_ConfigDevice *fresh = new (std::nothrow) KTX_ConfigDevice();
  if (fresh == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  const int32_t rc = fresh->Finalize();
  KTX_ConfigDevice *old = nullptr;
  {
    OsalThreadMutexGuard guard(c_oValueLock);
    old = c_poConfiguration;
    c_poConfiguration = fresh;
  }
  delete old;
  return rc;
}

int32_t KTX_DeviceState::FinalizeConfiguration() {
  OsalThreadMutexGuard guard(c_oValueLock);
  KTX_ConfigDevice *config = ConfigurationLocked();
  return config != nullptr ? config->Finalize() : KTX_RC_MALLOC_FAILED;
}

int32_t KTX_DeviceState::ReadConfiguration(KTX_Buffer *p_poSource) {
  KTX_Buffer *source = p_poSource;
  if (source == nullptr) {
    // Without a caller source, the stored record is read from c_u32StoredConfigOffset, at most
    // c_u32StoredConfigMax bytes.
    source = new (std::nothrow) KTX_BufferFlashConfig(KTX_BufferFlash::c_u32ModeOffsetRead, c_u32StoredConfigOffset,
                                                       0, 0, c_u32StoredConfigMax);
  }
  // Starting at KTX_RC_BUFFER_EMPTY means a default source that could not be allocated ends up
  // reported as having no configuration.
  int32_t rc = KTX_RC_BUFFER_EMPTY;
  if (source != nullptr) {
    rc = source->GetStatus();
    if (rc == KTX_RC_OK) {
      KTX_BufferToken token;
      token.SetStackVariable();
      // The lock is held across the whole parse, so the tree cannot be replaced or read half-built
      // while the file is read into it.
      OsalThreadMutexGuard guard(c_oValueLock);
      KTX_Config *root = ConfigurationLocked();
      if (root == nullptr) {
        rc = KTX_RC_MALLOC_FAILED;
      } else {
        // ReadTokenFile gets the tree through a KTX_Config pointer to the root, which is filled
        // from the token file.
        rc = ReadTokenFile(&token, source, nullptr, &root);
        if (rc == KTX_RC_OK) {
          // The tree is finalized only after a clean read.
          rc = c_poConfiguration->Finalize();
        }
      }
    }
    // The source is deleted on every path where it exists, whether the caller's or the default
    // one.
    source->Delete();
  }
  // The outcome sets the mode: KTX_RC_OK gives 768, KTX_RC_BUFFER_EMPTY gives 769,
  // KTX_RC_CRC_FAILED gives 770, and any other error gives 771.
  uint32_t mode = KTX_PROGRAM_MODE_NORMAL_CORRUPTED;
  if (rc == KTX_RC_OK) {
    mode = KTX_PROGRAM_MODE_NORMAL_GOOD;
  } else if (rc == KTX_RC_BUFFER_EMPTY) {
    mode = KTX_PROGRAM_MODE_NORMAL_NO_CONFIG;
  } else if (rc == KTX_RC_CRC_FAILED) {
    mode = KTX_PROGRAM_MODE_NORMAL_CRC_FAILED;
  }
  SetProgramMode(mode);
  return rc;
}

int32_t KTX_DeviceState::ReadItems(const uint16_t *p_pu16Items, int32_t p_i32Count, KTX_StateMachine *p_poParent) {
  KTX_DeviceStateReader *reader = new (std::nothrow) KTX_DeviceStateReader();
  if (reader == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  const int32_t rc = reader->Start(this, p_pu16Items, p_i32Count, p_poParent);
  // The parent (and the request in flight) keep the reader alive from here on.
  reader->Delete();
  return rc;
}

int32_t KTX_DeviceState::SetTime(const KTX_DateTime &p_roTime, KTX_StateMachine *p_poParent) {
  // The channel is referenced for the whole send and released on every way out.
  KTX_Channel *channel = AcquireChannel();
  if (channel == nullptr) {
    return KTX_RC_INTERNAL_ERROR;
  }
  KTX_MessageSupervisor *request = KTX_MessageSupervisor::NewMessage();
  if (request == nullptr) {
    channel->DecReferenceCount();
    return KTX_RC_MALLOC_FAILED;
  }
  {
    OsalThreadMutexGuard guard(c_oValueLock);
    // The destination is copied under the lock because discovery may replace the address at any
    // time.
    request->SetDestination(c_oAddress);
  }
  request->SetMessageId(KTX_SMI_SET);
  // The payload is the item id, a 16-bit year, one byte each for month, day, hour, minute and
  // second, then a 32-bit zero: 2 + 2 + 5 + 4 = 13 bytes.
  int32_t rc = request->PutUint16(KTX_SMIS_TIME);
  if (rc == KTX_RC_OK) rc = request->PutUint16(static_cast<uint16_t>(p_roTime.GetYear()));
  if (rc == KTX_RC_OK) rc = request->PutUint8(p_roTime.GetMonth());
  if (rc == KTX_RC_OK) rc = request->PutUint8(p_roTime.GetDay());
  if (rc == KTX_RC_OK) rc = request->PutUint8(p_roTime.GetHour());
  if (rc == KTX_RC_OK) rc = request->PutUint8(p_roTime.GetMinute());
  if (rc == KTX_RC_OK) rc = request->PutUint8(p_roTime.GetSecond());
  if (rc == KTX_RC_OK) rc = request->PutUint32(0);
  if (rc == KTX_RC_OK && p_poParent != nullptr) {
    rc = request->RegisterParent(p_poParent);
  }
  if (rc == KTX_RC_OK) {
    rc = channel->Submit(request);
    // After a failed submit, the parent is detached only if it is still the one registered, so a
    // rejected request does not leave it attached.
    if (rc != KTX_RC_OK && p_poParent != nullptr && request->GetParent() == p_poParent) {
      request->DeregisterParent(p_poParent);
    }
  }
  // The creator's reference is kept until the next clock set or the state's
  // end: giving it up with Delete is what detaches the response, and a request
  // released otherwise would keep its response (and the response it) for ever.
  KTX_MessageSupervisor *previous = nullptr;
  {
    OsalThreadMutexGuard guard(c_oValueLock);
    previous = c_poClockRequest;
    // The request is kept even when building or submitting it failed, so the request before it is
    // always released here.
    c_poClockRequest = request;
  }
  if (previous != nullptr) {
    previous->Delete();
  }
  channel->DecReferenceCount();
  // On success the result is KTX_RC_IN_PROGRESS, and the outcome reaches p_poParent later through
  // the request.
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}
