#pragma once
// What one emulated sensor is: identity, hardware, versions, network settings,
// timings and where it keeps its flash between runs. Filled from the command
// line (SimOptions.h) or directly by tests.

#include "link/DeviceAddress.h"
#include "runtime/Version.h"

#include <cstdint>
#include <string>

struct KTX_SimSensorConfig {
  // 1 Pedestrian Waiting Area, 2 Pedestrian On-Crossing, 3 Vehicle Call.
  uint32_t u32Model = 1;
  uint32_t u32HardwareVersion = 1;
  KTX_DeviceAddress::DeviceId aDeviceId{0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  KTX_DeviceAddress::MacAddress aMac{0x02, 0x54, 0x56, 0x00, 0x00, 0x01};
  // Versions of the installed programs when the state folder holds no image for them.
  KTX_Version oBootLoaderVersion{1, 0, 4, "", KTX_DateTime(2016, 3, 1, 10, 0, 0)};
  KTX_Version oBurnInVersion{1, 0, 1, "", KTX_DateTime(2016, 3, 1, 10, 5, 0)};
  KTX_Version oSoftwareVersion{2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0)};
  // The program the sensor starts in: 1 boot loader, 2 burn-in, 3 normal.
  uint32_t u32StartProgram = 3;
  bool bAnalogVideo = true;
  uint32_t u32LensSize = 8;
  uint32_t u32PinOut = 1;
  // Description 1 (descriptions 2 to 8 are empty).
  std::string strDescription;

  // Link: UDP on a host address and port (port 0: ephemeral), or a pseudo-terminal
  // bus; sensors naming the same bus share one pseudo-terminal.
  bool bSerial = false;
  uint32_t u32BindIp = 0x7F000001u; // host order
  uint16_t u16Port = 5150;
  std::string strBus = "bus0";
  // Answer on the UDP link of the UDP sensor defined before this one (several
  // sensors behind one address, each hearing every datagram).
  bool bSameUdpLink = false;
  // Listen on the port that the UDP sensor defined before this one was given:
  // sensors counted up on an ephemeral port share one, so that one directed
  // broadcast to their subnet reaches them all.
  bool bSharePreviousPort = false;
  // When non-zero, the bus's slave device is also linked as COMn in the COM folder.
  int32_t i32ComPort = 0;

  // The sensor's own network settings (host order). An IP of 0 means "the bind
  // address"; wrong settings make the sensor unable to answer its peers directly.
  uint32_t u32NetIp = 0;
  uint32_t u32NetMask = 0xFF000000u;
  uint32_t u32NetGateway = 0;

  // How long the sensor is silent while it reboots, and how long a flash commit runs.
  uint32_t u32RebootMs = 3000;
  uint32_t u32FlashMs = 3000;
  // The normal program refuses a configuration erase (only the flash-writing
  // program or the boot loader performs it).
  bool bEraseNeedsFlashWriter = false;
  // When non-zero every configuration erase is refused with this code, in every program.
  int32_t i32EraseResult = 0;
  // A write handle unused this long is given up when another peer opens the
  // same file for writing (a master that aborted a write never closes it).
  uint32_t u32WriteTakeOverMs = 5000;
  // The first reads of each opened file answer "busy" (status 2, no data).
  uint32_t u32BusyReads = 0;

  // The sensor's clock at power-on runs this many seconds ahead of the
  // computer's UTC (behind when negative): a sensor whose clock has drifted.
  int64_t i64ClockOffsetSeconds = 0;

  // Faults met in the field, one switch each.
  // The final flash answer (countdown 0) reports this error count, and a
  // configuration committed that way is stored with a CRC that fails.
  uint32_t u32FlashErrors = 0;
  // Reads end (status 1) halfway through the file; the end address announced
  // in every read answer stays the whole file's.
  bool bEarlyEnd = false;
  // The flash countdown stays at its first value: nothing is ever committed.
  bool bStuckCountdown = false;
  // Every read of an opened file answers busy (status 2, no data).
  bool bBusyForever = false;
  // SET_MODE is answered as accepted and the sensor never reboots.
  bool bIgnoreReboot = false;
  // When 0 to 3, the configuration's state every boot reports in the low
  // byte of modes 768 and 1024, whatever is stored (a sensor that cannot
  // read what it holds: 3).
  int32_t i32BootConfigState = -1;
  // The sensor speaks the legacy form (no address part, no CRC), whatever the
  // form of the program it runs in.
  bool bLegacy = false;
  // Size of one camera picture (a field, rows twice as tall as pixels are
  // wide) when no display format has chosen one: the QVGA stream's.
  int32_t i32SnapshotWidth = 320;
  int32_t i32SnapshotHeight = 120;

  // When non-zero every snapshot open is refused with this result code (a
  // sensor whose cameras fail).
  int32_t i32SnapshotResult = 0;
  // When non-zero every N-th snapshot served (the N-th, the 2N-th, ...) lacks
  // its start-of-image marker: a picture that no JPEG decoder takes.
  uint32_t u32BadSnapshotEvery = 0;

  // When non-zero every GET request is answered with this result code and no
  // items (a sensor whose state cannot be read).
  int32_t i32GetResult = 0;
  // GET requests are heard and never answered (a state read that hangs).
  bool bGetSilent = false;

  // Parent folder of the sensor's own state folder; empty: nothing is kept.
  std::string strStateFolder;
};
