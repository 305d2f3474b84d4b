#pragma once
// What a fleet backup read from one sensor, for the repository to take.

#include <cstdint>
#include <vector>

struct KTX_FleetBackup {
  // False for a sensor that keeps no configuration (new or erased).
  bool bHasConfiguration = false;
  // The configuration file as the sensor sent it.
  std::vector<uint8_t> vu8Configuration;
  // The snapshot's JPEG when one was asked for and read.
  std::vector<uint8_t> vu8Snapshot;
};
