#pragma once
// Where a request came from: a UDP peer's address and port, or a bus (every
// master on a bus is the same peer).

#include <cstdint>

// Where a request came from.
struct KTX_SimPeer {
  bool bSerial = false;
  uint32_t u32Ip = 0; // host order
  uint16_t u16Port = 0;
  bool operator==(const KTX_SimPeer &p_roOther) const {
    return bSerial == p_roOther.bSerial && u32Ip == p_roOther.u32Ip && u16Port == p_roOther.u16Port;
  }
};
