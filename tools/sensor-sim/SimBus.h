#pragma once
// One pseudo-terminal RS-485 bus of the emulator. The emulator holds the master
// side, which echoes every byte the peer writes back onto the bus as the line
// does, and keeps the slave side open in raw mode itself; the peer opens the
// slave device, or the COMn link made for it in the COM folder. Every sensor on
// the bus hears every frame. The engine serialises every use.

#include "sensor-sim/SimFaultInjector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KTX_MessageSupervisor;

struct KTX_SimBus {
  std::string strName;
  std::vector<int32_t> vi32Sensors;
  int iMaster = -1;
  int iSlave = -1;
  std::string strSlavePath;
  int32_t i32ComPort = 0;
  std::string strComLink;
  // Collects the bytes read from the line into frames.
  KTX_MessageSupervisor *poDeframer = nullptr;
  KTX_SimFaultInjector oFaults;
  std::string strLabel;

  // Makes the pseudo-terminal and, with a COM port, its link in the COM folder
  // (p_strComDir, else $TARNVEL_COM_DIR, else $XDG_CONFIG_HOME/tarnvel/com). A
  // link already there is never replaced. On failure p_rstrWhy says why.
  int32_t Open(const std::string &p_strComDir, std::string &p_rstrWhy);
  // Removes the COM link made by Open, closes both sides, drops the deframer.
  void Close();
  // Writes the bytes, waiting briefly for room; returns how many found none.
  size_t Write(const uint8_t *p_pu8Data, size_t p_szLength);
};
