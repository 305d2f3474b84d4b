#pragma once
// The wizard's picture of one sensor: how to reach it (address and channel),
// who it is (device id, MAC address, hardware model), what it runs (program id
// and mode, versions, compile time), its clock and counters, whether it
// answered the last search, the descriptions it reports, and its configuration
// tree. Discovery creates the states of remote sensors; readers fill them from
// GET responses.
//
// The values are written on the reactor thread that decoded a response while
// the user-interface thread may read them, so every value goes through a leaf
// lock of its own: each getter returns a copy, each setter writes one value.
//
// A state made with p_bLocal true describes the computer the program runs on:
// its time and ticks are read from the clock at each call.

#include "link/DeviceAddress.h"
#include "operations/StateMachine.h"
#include "runtime/DateTime.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/Version.h"

#include <cstdint>
#include <string>

class KTX_Buffer;
class KTX_Channel;
class KTX_ConfigDevice;
class KTX_MessageSupervisor;
class KTX_StringUnicode;

// Program modes a configuration read leaves behind.
enum KTX_DeviceProgramMode : uint32_t {
  KTX_PROGRAM_MODE_NORMAL_GOOD = 768,
  KTX_PROGRAM_MODE_NORMAL_NO_CONFIG = 769,
  KTX_PROGRAM_MODE_NORMAL_CRC_FAILED = 770,
  KTX_PROGRAM_MODE_NORMAL_CORRUPTED = 771,
};

class KTX_DeviceState : public KTX_StateMachine {
public:
  static constexpr uint32_t c_u32NormalProgramId = 3;
  static constexpr uint32_t c_u32DefaultPinOut = 1;
  // Where the stored configuration record lies in the flash store, and its largest size.
  static constexpr uint32_t c_u32StoredConfigOffset = 0xF00000u;
  static constexpr uint32_t c_u32StoredConfigMax = 0x100000u;
  static constexpr uint32_t c_u32DescriptionCount = 8;

  explicit KTX_DeviceState(bool p_bLocal = false);
  ~KTX_DeviceState() override;

  bool IsLocal() const { return c_bLocal; }

  // The first call stores the id and makes it the address's device id; a later
  // call with another id is refused with KTX_RC_INVALID_CALL.
  int32_t SetDeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id);
  KTX_DeviceAddress::DeviceId GetDeviceId() const;
  bool IsDeviceIdSet() const;

  void SetAddress(const KTX_DeviceAddress &p_roAddress);
  // A copy of the address (it changes when discovery finds the sensor again).
  void GetAddress(KTX_DeviceAddress &p_roAddress) const;
  // Releases the old channel, references the new one.
  void SetChannel(KTX_Channel *p_poChannel);
  // The channel with a reference the caller releases, or none.
  KTX_Channel *AcquireChannel() const;
  // For comparisons only: no reference is given.
  KTX_Channel *GetChannel() const;

  KTX_DeviceAddress::MacAddress GetMacAddress() const;
  void SetMacAddress(const KTX_DeviceAddress::MacAddress &p_rau8Mac);
  int32_t GetHardwareModel() const;
  void SetHardwareModel(int32_t p_i32Model);
  int32_t GetHardwareVersion() const;
  void SetHardwareVersion(int32_t p_i32Version);
  bool GetAnalogVideoOutput() const;
  void SetAnalogVideoOutput(bool p_bPresent);
  uint32_t GetLensSize() const;
  void SetLensSize(uint32_t p_u32Size);
  uint32_t GetConnectorPinOut() const;
  void SetConnectorPinOut(uint32_t p_u32PinOut);
  // The sensor's clock; the local state reads the computer's UTC time, and setting it does nothing there.
  KTX_DateTime GetTime() const;
  void SetTime(const KTX_DateTime &p_roTime);
  KTX_DateTime GetTimeOfLastBoot() const;
  void SetTimeOfLastBoot(const KTX_DateTime &p_roTime);
  KTX_DateTime GetTimeOfLastModeChange() const;
  void SetTimeOfLastModeChange(const KTX_DateTime &p_roTime);
  KTX_DateTime GetTimeOfCompile() const;
  void SetTimeOfCompile(const KTX_DateTime &p_roTime);
  // The local state reads the tick at each call and refuses to set it (KTX_RC_OPERATION_NOT_PERMITTED).
  uint32_t GetTickMs() const;
  int32_t SetTickMs(uint32_t p_u32Tick);
  uint32_t GetTickUs() const;
  int32_t SetTickUs(uint32_t p_u32Tick);
  uint32_t GetProgramId() const;
  void SetProgramId(uint32_t p_u32Id);
  uint32_t GetProgramMode() const;
  void SetProgramMode(uint32_t p_u32Mode);
  KTX_Version GetSoftwareVersion() const;
  void SetSoftwareVersion(const KTX_Version &p_roVersion);
  KTX_Version GetBootLoaderVersion() const;
  void SetBootLoaderVersion(const KTX_Version &p_roVersion);
  KTX_Version GetOperatingSystemVersion() const;
  void SetOperatingSystemVersion(const KTX_Version &p_roVersion);
  bool GetPresent() const;
  void SetPresent(bool p_bPresent);
  int32_t GetLastError() const;
  void SetLastError(int32_t p_i32Error);
  // Descriptions 1 to 8 as the sensor last reported them; KTX_RC_INVALID_PARAMETER
  // for other numbers. They are the state's own, not the configuration tree's:
  // a state read writes them on a reactor thread while the tree is the user's
  // to edit on the user-interface thread.
  int32_t SetDescription(uint32_t p_u32Number, const KTX_StringUnicode &p_roText);
  int32_t GetDescription(uint32_t p_u32Number, KTX_StringUnicode &p_roText) const;
  // Description p_u32Number as UTF-16 text, "" for numbers out of range.
  std::u16string GetDescriptionText(uint32_t p_u32Number) const;

  // Resets what a state read fills, before the read starts.
  void ClearCachedValues();

  // The configuration root, created with defaults when absent (none when it cannot be made).
  KTX_ConfigDevice *GetConfiguration();
  // A new default tree in place of the old one, finalized; KTX_RC_MALLOC_FAILED when it cannot be made.
  int32_t NewConfiguration();
  int32_t FinalizeConfiguration();
  // Reads a configuration token file into the tree and sets the program mode
  // from the outcome. p_poSource is consumed (Delete); without it the stored
  // configuration record of the flash store is read.
  int32_t ReadConfiguration(KTX_Buffer *p_poSource);

  // Reads GET items from the sensor through a new reader with p_poParent as its parent.
  int32_t ReadItems(const uint16_t *p_pu16Items, int32_t p_i32Count, KTX_StateMachine *p_poParent);
  // Sends the sensor its new time; p_poParent learns the outcome from the request.
  int32_t SetTime(const KTX_DateTime &p_roTime, KTX_StateMachine *p_poParent);

  // The local state, when one was made.
  static KTX_DeviceState *GetLocalState();
  // The build time the local state reports as its time of compile.
  static KTX_DateTime GetProgramCompileTime();
  // The computer's clock in UTC, to the second: what a sensor's clock is set to and compared with.
  static KTX_DateTime UtcNow();

private:
  KTX_ConfigDevice *ConfigurationLocked();

  const bool c_bLocal;
  bool c_bRegisteredLocal;
  // Leaf lock of the values; nothing is called while it is held.
  mutable OsalThreadMutex c_oValueLock;
  KTX_DeviceAddress c_oAddress;
  KTX_Channel *c_poChannel;
  KTX_ConfigDevice *c_poConfiguration;
  // The last clock-set request, with the creator's reference.
  KTX_MessageSupervisor *c_poClockRequest;
  KTX_DeviceAddress::DeviceId c_au8DeviceId{};
  bool c_bDeviceIdSet;
  KTX_DeviceAddress::MacAddress c_au8Mac{};
  int32_t c_i32HardwareModel;
  int32_t c_i32HardwareVersion;
  bool c_bAnalogVideoOutput;
  uint32_t c_u32LensSize;
  uint32_t c_u32ConnectorPinOut;
  KTX_DateTime c_oTime;
  KTX_DateTime c_oTimeOfLastBoot;
  KTX_DateTime c_oTimeOfLastModeChange;
  KTX_DateTime c_oTimeOfCompile;
  uint32_t c_u32TickMs;
  uint32_t c_u32TickUs;
  uint32_t c_u32ProgramId;
  uint32_t c_u32ProgramMode;
  KTX_Version c_oSoftwareVersion;
  KTX_Version c_oBootLoaderVersion;
  KTX_Version c_oOperatingSystemVersion;
  bool c_bPresent;
  int32_t c_i32LastError;
  std::u16string c_astrDescriptions[c_u32DescriptionCount];
};
