#pragma once
// Puts new software on a sensor from a software file: reads the sensor's boot
// loader and software versions, stops when the file's version is already
// there, otherwise writes the file's image with a flash commit (the sensor is
// first rebooted into its flash-writing program) and reboots the sensor into
// the mode that suits the installed program.
//
// Software file: a 118-byte header (load address at 12 and program id at 28,
// both 32-bit little-endian; the version's 37-character text at 80), then the image.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/Version.h"

#include <cstdint>
#include <string>

class KTX_DeviceState;
class KTX_ComFlashFileWriter;
class KTX_DeviceStateReader;

enum KTX_SoftwareUpdaterState : int32_t {
  KTX_SU_STATE_READING_VERSIONS = 1025,
  KTX_SU_STATE_REBOOTING_FLASH_WRITER = 1026,
  KTX_SU_STATE_SENDING = 1027,
  KTX_SU_STATE_WRITING_FLASH = 1028,
  KTX_SU_STATE_REBOOTING_FINAL = 1029,
  KTX_SU_STATE_DONE = 1030,
  // Failed or aborted after the first reboot: the sensor is being brought
  // back to its normal program before the end is reported.
  KTX_SU_STATE_BRINGING_BACK = 1031,
};

// What the wizard reads of a software file's header.
struct KTX_SoftwareFileHeader {
  uint32_t u32LoadAddress = 0;
  uint32_t u32ProgramId = 0;
  KTX_Version oVersion;
};

class KTX_SoftwareUpdater : public KTX_ComBase {
public:
  static constexpr int32_t c_i32HeaderLength = 118;
  static constexpr uint32_t c_u32OptionNoFinalReboot = 1;
  static constexpr uint32_t c_u32OptionSkipVersionCheck = 2;
  // The sensor file the image goes into.
  static constexpr uint32_t c_u32SoftwareFileId = 1;

  explicit KTX_SoftwareUpdater(uint32_t p_u32Options);
  ~KTX_SoftwareUpdater() override;

  // Starts the update of p_poDevice's sensor from the file; see the class comment.
  // 0 or KTX_RC_IN_PROGRESS: running (or already done); any other code: nothing
  // runs and the parent is left again.
  int32_t Start(KTX_DeviceState *p_poDevice, const char *p_szFileName, KTX_StateMachine *p_poParent);
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Ends the update in 259. Once the sensor was rebooted out of its normal
  // program, the flash writer first brings it back (1031); aborting again
  // gives that up.
  int32_t Abort() override;
  // The flash writer's, kept when it ended.
  KTX_OperationOutcome GetOutcome() const override;
  // The device being updated (none before the start); no reference is given.
  KTX_DeviceState *GetDevice() const { return c_poDevice; }

  // Reads the header fields from the first 118 bytes of a software file: 0, or
  // KTX_RC_FILE_INVALID_FORMAT for a shorter header, or the version text's error.
  static int32_t ParseHeader(const uint8_t *p_pu8Header, int32_t p_i32Length, KTX_SoftwareFileHeader &p_roHeader);
  // The mode a sensor ends in after installing a program: 0 for an unknown program.
  static int32_t FinalMode(uint32_t p_u32ProgramId, bool p_bSerial);

private:
  int32_t Install(bool p_bCheckVersion);
  int32_t FinishedState() const override { return KTX_SU_STATE_DONE; }
  // The device and the links to the steps are under c_oLock. Both steps
  // carry the creator's reference, given up with ReleaseChild.

  std::string c_strFileName;
  KTX_DeviceState *c_poDevice;
  uint32_t c_u32Options;
  KTX_DeviceStateReader *c_poReader;
  KTX_ComFlashFileWriter *c_poWriter;
  KTX_OperationOutcome c_oOutcome;
};
