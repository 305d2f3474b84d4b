/*
 * Keeps one emulated sensor's running state and answers the requests addressed to it. PowerOn
 * loads what the state folder holds (configuration record, installed images, operation log) and
 * calls Boot, which sets program, mode, boot time and running version. SET_MODE only schedules a
 * reboot: Tick later silences the sensor, closes its files and calls Boot again once the reboot
 * time has passed. Handle dispatches each decoded request by message id, either to the file and
 * item helpers, which work on these members directly, or to HandleSetMode. The engine has to call
 * Tick by the time Tick last returned, so that reboots and flash commits happen on time.
 */
#include "sensor-sim/SimSensor.h"

#include "sensor-sim/SimSoftwareImage.h"

#include "buffers/Crc32.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/ByteOrder.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// gmtime_r splits the seconds as UTC; tm_year counts from 1900 and tm_mon from 0, hence the
// additions below.
KTX_DateTime FromUtc(int64_t p_i64Seconds) {
  const time_t t = static_cast<time_t>(p_i64Seconds);
  struct tm parts {};
  gmtime_r(&t, &parts);
  return KTX_DateTime(static_cast<int16_t>(parts.tm_year + 1900), static_cast<uint8_t>(parts.tm_mon + 1),
                      static_cast<uint8_t>(parts.tm_mday), static_cast<uint8_t>(parts.tm_hour),
                      static_cast<uint8_t>(parts.tm_min), static_cast<uint8_t>(parts.tm_sec));
}

// The base mode of each program, and whether the program accepts it.
bool ValidProgramMode(uint32_t p_u32ProgramId, uint32_t p_u32Mode) {
  // Only the bits above the low byte matter. Mode 770 has base 768 and is accepted for program 3,
  // as is 1027 (base 1024); program ids other than 1 to 3 are always refused.
  const uint32_t base = p_u32Mode & ~0xFFu;
  switch (p_u32ProgramId) {
  case 1:
    return base == 256;
  case 2:
    return base == 512;
  case 3:
    return base == 768 || base == 1024;
  default:
    return false;
  }
}

} // namespace

KTX_SimSensor::KTX_SimSensor(const KTX_SimSensorConfig &p_roConfig)
    : c_oConfig(p_roConfig), c_u32ProgramId(0), c_u32ProgramMode(0), c_u32BootCount(0), c_i64BootUtc(0),
      c_u64BootMs(0), c_i64ClockOffset(p_roConfig.i64ClockOffsetSeconds), c_bRebootPending(false), c_u64RebootAtMs(0), c_bRebooting(false),
      c_u64BackAtMs(0), c_u32NextProgramId(0), c_u32NextMode(0),
      c_u32DisplayFormatCount(0), c_i32SnapshotWidth(p_roConfig.i32SnapshotWidth),
      c_i32SnapshotHeight(p_roConfig.i32SnapshotHeight), c_u32SnapshotCount(0) {
  // Index 0 stays default. The versions from the configuration apply until PowerOn finds a stored
  // image for a program.
  c_aoInstalled[1] = KTX_SimSoftwareImage::Normalize(c_oConfig.oBootLoaderVersion);
  c_aoInstalled[2] = KTX_SimSoftwareImage::Normalize(c_oConfig.oBurnInVersion);
  c_aoInstalled[3] = KTX_SimSoftwareImage::Normalize(c_oConfig.oSoftwareVersion);
}

int32_t KTX_SimSensor::PowerOn(uint64_t p_u64NowMs) {
  int32_t rc = KTX_RC_OK;
  // Without a state folder nothing is loaded and the store stays closed.
  if (!c_oConfig.strStateFolder.empty()) {
    // The folder name is the 8 id bytes as 16 upper-case hex digits. Each snprintf writes two
    // digits plus a terminator that the next pass overwrites, so the buffer needs 17.
    char id[17];
    for (int i = 0; i < 8; ++i) {
      std::snprintf(id + 2 * i, 3, "%02X", c_oConfig.aDeviceId[static_cast<size_t>(i)]);
    }
    // A failed open is returned at the end, but the sensor still boots, with the configured
    // versions and no stored configuration.
    rc = c_oStore.Open(c_oConfig.strStateFolder + "/" + id);
  }
  if (c_oStore.IsOpen()) {
    c_oStore.Load(KTX_SimStateStore::c_szConfigFile, c_vu8ConfigRecord);
    for (uint32_t program = 1; program <= 3; ++program) {
      std::vector<uint8_t> image;
      uint32_t imageProgram = 0;
      KTX_Version version;
      // A stored image counts only if it parses and names the program whose file it was kept in;
      // otherwise the configured version stays.
      if (c_oStore.Load(KTX_SimStateStore::ImageFileName(program), image) == KTX_RC_OK &&
          KTX_SimSoftwareImage::ReadRecord(image.data(), static_cast<uint32_t>(image.size()), &imageProgram,
                                           &version) == KTX_RC_OK &&
          imageProgram == program) {
        c_aoInstalled[program] = version;
      }
    }
    c_oLog.Load(c_oStore);
  }
  c_u64BootMs = p_u64NowMs;
  // Program 1 starts in mode 256, program 2 in 512, any other in 768; Boot then adds the
  // configuration's condition to 768.
  uint32_t mode = 768;
  if (c_oConfig.u32StartProgram == 1) {
    mode = 256;
  } else if (c_oConfig.u32StartProgram == 2) {
    mode = 512;
  }
  Boot(c_oConfig.u32StartProgram, mode);
  c_u64BootMs = p_u64NowMs;
  return rc;
}

int64_t KTX_SimSensor::UtcSeconds() const {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

KTX_DateTime KTX_SimSensor::Clock() const { return FromUtc(UtcSeconds() + c_i64ClockOffset); }

void KTX_SimSensor::Boot(uint32_t p_u32ProgramId, uint32_t p_u32Mode) {
  // Every file handle is dropped, so a flash write not yet committed is lost with its file.
  c_oFiles.CloseAll();
  const uint32_t base = p_u32Mode & ~0xFFu;
  uint32_t mode = base;
  // For bases 768 and 1024 the low byte carries the configuration condition (0 to 3), or the
  // configured override when that is not negative. A good record gives 768, a record with a bad
  // CRC gives 770.
  if (base == 768 || base == 1024) {
    // A sensor whose own check of its configuration fails, however well stored.
    mode = base + (c_oConfig.i32BootConfigState >= 0 ? static_cast<uint32_t>(c_oConfig.i32BootConfigState)
                                                     : ConfigCondition());
  }
  // A sensor's boot time always moves on by at least a second, so that whoever
  // watches it can tell that it rebooted.
  int64_t bootUtc = UtcSeconds() + c_i64ClockOffset;
  // Example: the previous boot was at UTC 1000 and a reboot within the same second reads 1000
  // again, so the boot time becomes 1001.
  if (c_u32BootCount > 0 && bootUtc <= c_i64BootUtc) {
    bootUtc = c_i64BootUtc + 1;
  }
  // The mode change time follows the boot time only on the first boot or when the program or final
  // mode differs; a reboot into the same program and mode keeps the old time.
  const bool changed = c_u32BootCount == 0 || p_u32ProgramId != c_u32ProgramId || mode != c_u32ProgramMode;
  c_i64BootUtc = bootUtc;
  c_oBootTime = FromUtc(bootUtc);
  if (changed) {
    c_oModeChangeTime = c_oBootTime;
  }
  c_u32ProgramId = p_u32ProgramId;
  c_u32ProgramMode = mode;
  // A program id above 3 runs with the normal program's version.
  c_oRunning = c_aoInstalled[p_u32ProgramId <= 3 ? p_u32ProgramId : 3];
  // The count rises on every boot, the first included, so anything keyed on it stops matching
  // after a reboot.
  ++c_u32BootCount;
  AddLogEntry("Boot: program %u, mode %u, version %s", c_u32ProgramId, c_u32ProgramMode,
              c_oRunning.GetDisplay().c_str());
}

// True as soon as the reboot time is reached, even before Tick has turned the pending order into a
// reboot, so nothing is answered in between.
bool KTX_SimSensor::IsSilent(uint64_t p_u64NowMs) const {
  return c_bRebooting || (c_bRebootPending && p_u64NowMs >= c_u64RebootAtMs);
}

uint64_t KTX_SimSensor::Tick(uint64_t p_u64NowMs) {
  // A flash write that ran out before the power went is kept; one still
  // running when it goes is lost with the open files.
  c_oFileRequests.CommitFinishedFlashes(c_bRebootPending && p_u64NowMs >= c_u64RebootAtMs ? c_u64RebootAtMs
                                                                                        : p_u64NowMs);
  // Flashes are committed first, and at the reboot time when one is due. With a reboot at 4000 and
  // a flash ending at 5000, a Tick at 6000 commits nothing and the file is closed here, so that
  // write is lost.
  if (c_bRebootPending && p_u64NowMs >= c_u64RebootAtMs) {
    c_bRebootPending = false;
    c_bRebooting = true;
    // Counted from the reboot time, not from this Tick, so a late Tick does not lengthen the
    // silence: a reboot at 1000 with 3000 ms gives 4000, and a Tick at 5000 boots at once below.
    c_u64BackAtMs = c_u64RebootAtMs + c_oConfig.u32RebootMs;
    c_oFiles.CloseAll();
  }
  if (c_bRebooting && p_u64NowMs >= c_u64BackAtMs) {
    c_bRebooting = false;
    c_u64BootMs = p_u64NowMs;
    // Boots into the program and mode of the last SET_MODE order.
    Boot(c_u32NextProgramId, c_u32NextMode);
  }
  // The next event is the pending reboot or the return from it, or the earliest end of a flash
  // write in progress if that comes sooner. The result is UINT64_MAX when there is none, stuck
  // countdowns included.
  uint64_t next = UINT64_MAX;
  if (c_bRebootPending) {
    next = c_u64RebootAtMs;
  } else if (c_bRebooting) {
    next = c_u64BackAtMs;
  }
  for (const OpenFile &file : c_oFiles.All()) {
    if (!file.bCommitted) {
      next = std::min(next, c_oFileRequests.FlashEndMs(file));
    }
  }
  return next;
}

uint32_t KTX_SimSensor::GetNetIp() const { return c_oConfig.u32NetIp != 0 ? c_oConfig.u32NetIp : c_oConfig.u32BindIp; }

bool KTX_SimSensor::CanReach(uint32_t p_u32Ip) const {
  const uint32_t ip = GetNetIp();
  const uint32_t mask = c_oConfig.u32NetMask;
  const uint32_t gateway = c_oConfig.u32NetGateway;
  // A mask must be contiguous ones from the top and must leave a host part.
  const bool maskOk = mask != 0xFFFFFFFFu && ((~mask) & ((~mask) + 1)) == 0;
  if (ip == 0 && c_oConfig.u32BindIp == 0) {
    // On the wildcard address without network settings of its own the sensor
    // has every address of the host, and so a route to whoever reached it.
    return true;
  }
  // The mask test works because ~mask plus one carries through all low ones only when they are
  // contiguous. 0xFFFFFF00 gives 0xFF & 0x100 = 0; 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100, which
  // is not 0, so that mask is refused. A mask of 0 passes and puts every address in the subnet.
  if (ip == 0 || !maskOk) {
    return false;
  }
  if ((p_u32Ip & mask) == (ip & mask)) {
    return true;
  }
  // Any other peer is reachable only through a gateway that is set, is not the sensor itself and
  // lies in the sensor's own subnet; the peer's address is not checked further.
  return gateway != 0 && gateway != ip && (gateway & mask) == (ip & mask);
}

void KTX_SimSensor::AddLogEntry(const char *p_szFormat, ...) {
  char text[512];
  va_list args;
  va_start(args, p_szFormat);
  // vsnprintf cuts text longer than 511 characters.
  std::vsnprintf(text, sizeof text, p_szFormat, args);
  va_end(args);
  // Each entry starts with the sensor's clock, offset included, and the log is handed the store so
  // the entry is kept.
  c_oLog.Add(Clock().GetText() + " " + text, c_oStore);
}

uint32_t KTX_SimSensor::ConfigCondition() const {
  const std::vector<uint8_t> &r = c_vu8ConfigRecord;
  // Record layout: little-endian CRC, little-endian data length, then the data. Fewer than 8
  // bytes, an erased header (either word all ones) or two zero words mean no configuration (1).
  if (r.size() < 8) {
    return 1;
  }
  const uint32_t crc = KTX_ByteOrder::LoadLe32(r.data());
  const uint32_t length = KTX_ByteOrder::LoadLe32(r.data() + 4);
  if (crc == 0xFFFFFFFFu || length == 0xFFFFFFFFu || (crc == 0 && length == 0)) {
    return 1;
  }
  // A length above 1 MiB, or one beyond the bytes present, means corrupted (3): a record of 8 +
  // 100 bytes announcing 200 gives 3.
  if (length > c_u32MaxConfigLength || r.size() < 8u + length) {
    return 3;
  }
  // The CRC covers only the data, starting from 0. A match gives 0, a mismatch 2.
  return KTX_Crc32Update(0, r.data() + 8, length) == crc ? 0 : 2;
}

bool KTX_SimSensor::ConfigData(std::vector<uint8_t> &p_rvu8Data) const {
  p_rvu8Data.clear();
  const uint32_t condition = ConfigCondition();
  // A record with a failing CRC still yields its data, so the status and the config file show what
  // is stored. For both accepted conditions the length read below lies within the record.
  if (condition != 0 && condition != 2) {
    return false;
  }
  const uint32_t length = KTX_ByteOrder::LoadLe32(c_vu8ConfigRecord.data() + 4);
  p_rvu8Data.assign(c_vu8ConfigRecord.begin() + 8, c_vu8ConfigRecord.begin() + 8 + length);
  return true;
}

KTX_SimSensorStatus KTX_SimSensor::GetStatus(uint64_t p_u64NowMs) const {
  KTX_SimSensorStatus status;
  status.u32ProgramId = c_u32ProgramId;
  status.u32ProgramMode = c_u32ProgramMode;
  // Reported as rebooting from the moment the reboot time passes, whether or not Tick has run.
  status.bRebooting = IsSilent(p_u64NowMs);
  status.bRebootPending = c_bRebootPending;
  status.u32BootCount = c_u32BootCount;
  status.oBootTime = c_oBootTime;
  status.oModeChangeTime = c_oModeChangeTime;
  status.oClock = Clock();
  for (int i = 0; i < 4; ++i) {
    status.aoInstalled[i] = c_aoInstalled[i];
  }
  status.oRunning = c_oRunning;
  status.vu8ConfigRecord = c_vu8ConfigRecord;
  // vu8Config stays empty when there is no usable record.
  ConfigData(status.vu8Config);
  status.i32OpenFiles = static_cast<int32_t>(c_oFiles.All().size());
  status.vu32DisplayFormat = c_vu32DisplayFormat;
  status.u32DisplayFormatCount = c_u32DisplayFormatCount;
  status.vstrLog.assign(c_oLog.Entries().begin(), c_oLog.Entries().end());
  status.u32SnapshotCount = c_u32SnapshotCount;
  return status;
}

// ---------------------------------------------------------------------------------------------------------
// Requests

bool KTX_SimSensor::Handle(KTX_MessageSupervisor &p_roRequest, const KTX_SimPeer &p_roPeer, uint64_t p_u64NowMs,
                           KTX_MessageSupervisor &p_roResponse, int32_t &p_ri32Result) {
  bool answer = true;
  int32_t rc = KTX_RC_OK;
  // The payload is read from its start, whatever was read from it before the handler was called.
  p_roRequest.RewindPayload();
  switch (p_roRequest.GetMessageId()) {
  case KTX_SMI_HELLO:
    rc = c_oItemRequests.WriteIdentity(p_roResponse);
    break;
  case KTX_SMI_ECHO: {
    // ECHO sends back the remaining payload unchanged; an empty payload gives an empty answer.
    const int32_t n = p_roRequest.GetRemaining();
    const uint8_t *data = p_roRequest.GetPayloadPointer(n);
    rc = (n > 0 && data != nullptr) ? p_roResponse.PutBytes(data, n) : KTX_RC_OK;
    break;
  }
  case KTX_SMI_LEARN:
    rc = c_oItemRequests.HandleLearn(p_roRequest, p_roResponse, answer);
    break;
  case KTX_SMI_GET:
    // A set result code replaces the item handler entirely; a silent GET still gets its result,
    // and only the answer is withheld.
    answer = !c_oConfig.bGetSilent;
    rc = c_oConfig.i32GetResult != 0 ? c_oConfig.i32GetResult
                                     : c_oItemRequests.HandleGet(p_roRequest, p_u64NowMs, p_roResponse);
    break;
  case KTX_SMI_SET:
    rc = c_oItemRequests.HandleSet(p_roRequest);
    break;
  case KTX_SMI_SET_MODE:
    rc = HandleSetMode(p_roRequest, p_u64NowMs);
    break;
  case KTX_SMI_FILE_OPEN:
    rc = c_oFileRequests.HandleOpen(p_roRequest, p_roPeer, p_u64NowMs, p_roResponse);
    break;
  case KTX_SMI_FILE_CLOSE:
    rc = c_oFileRequests.HandleClose(p_roRequest);
    break;
  case KTX_SMI_FILE_READ_DIRECT:
    rc = c_oFileRequests.HandleRead(p_roRequest, p_u64NowMs, p_roResponse);
    break;
  case KTX_SMI_FILE_WRITE_DIRECT:
    rc = c_oFileRequests.HandleWrite(p_roRequest, p_u64NowMs, p_roResponse);
    break;
  case KTX_SMI_FILE_WRITE_FLASH:
    rc = c_oFileRequests.HandleFlash(p_roRequest, p_u64NowMs, p_roResponse);
    break;
  default:
    // Unknown ids are still answered, with this result code.
    rc = KTX_RC_OPERATION_NOT_IMPLEMENTED_YET;
    break;
  }
  // answer stays true unless a LEARN or GET has set it false.
  p_ri32Result = rc;
  return answer;
}

int32_t KTX_SimSensor::HandleSetMode(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs) {
  uint32_t delay = 0;
  uint32_t program = 0;
  uint32_t mode = 0;
  // Payload: delay in ms, program id and mode, each a uint32, read in that order. The first read
  // that fails ends the request with its code.
  int32_t rc = p_roRequest.GetUint32(&delay);
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&program);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&mode);
  }
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // A delay above 600000 ms is refused, as is any program and mode pair that ValidProgramMode
  // rejects.
  if (!ValidProgramMode(program, mode) || delay > 600000) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_oConfig.bIgnoreReboot) {
    // Accepted, and nothing happens: program, mode and boot time stay.
    AddLogEntry("Mode change ordered: program %u, mode %u, in %u ms (ignored)", program, mode, delay);
    return KTX_RC_OK;
  }
  // A later order replaces one still waiting (the wizard orders twice, the
  // second time with a short delay).
  c_bRebootPending = true;
  // Nothing reboots here. Tick turns this time into silence and then into a Boot with the stored
  // program and mode; a delay of 0 makes the sensor silent at once through IsSilent.
  c_u64RebootAtMs = p_u64NowMs + delay;
  c_u32NextProgramId = program;
  c_u32NextMode = mode;
  AddLogEntry("Mode change ordered: program %u, mode %u, in %u ms", program, mode, delay);
  return KTX_RC_OK;
}
