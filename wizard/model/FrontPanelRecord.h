#pragma once
// What the Front Panel page shows of a sensor, copied out of the device
// state's cached GET items in one go. Times are kept as the sensor reports
// them (UTC).

#include "link/DeviceAddress.h"
#include "runtime/DateTime.h"
#include "runtime/Version.h"

#include <cstdint>

struct KTX_FrontPanelRecord {
  KTX_DeviceAddress::DeviceId au8DeviceId{};
  KTX_DeviceAddress::MacAddress au8Mac{};
  KTX_Version oSoftwareVersion;
  KTX_Version oBootLoaderVersion;
  int32_t i32HardwareModel = 0;
  int32_t i32HardwareVersion = 0;
  uint32_t u32TickMs = 0;
  uint32_t u32TickUs = 0;
  KTX_DateTime oTime;
  KTX_DateTime oTimeOfLastBoot;
  KTX_DateTime oTimeOfLastModeChange;
  KTX_DateTime oTimeOfCompile;
  uint32_t u32ProgramId = 0;
  int32_t i32ProgramMode = 0;
};
