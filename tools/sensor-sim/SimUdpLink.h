#pragma once
// One UDP link of the emulator: a socket on the sensor's own address and port,
// read by a thread of its own that waits in the receive (see KTX_SensorSim),
// and, for a sensor on a host address, sockets on the broadcast addresses it
// also listens on. Every sensor on the link hears every datagram. The engine
// serialises every use but the reader's receive.

#include "sensor-sim/SimFaultInjector.h"
#include "sensor-sim/SimTrafficLog.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct KTX_SimUdpLink {
  static constexpr uint32_t c_u32Loopback = 0x7F000000u;
  static constexpr uint32_t c_u32LoopbackBroadcast = 0x7FFFFFFFu;
  static constexpr uint32_t c_u32LimitedBroadcast = 0xFFFFFFFFu;

  std::vector<int32_t> vi32Sensors;
  uint32_t u32BindIp = 0;
  uint16_t u16Port = 0;
  int iFd = -1;
  std::vector<int> viBroadcastFds;
  // Where broadcast answers go, and the subnet's broadcast address heard too.
  uint32_t u32BroadcastIp = c_u32LimitedBroadcast;
  uint32_t u32SubnetBroadcastIp = 0;
  KTX_SimFaultInjector oFaults;
  std::string strName;
  std::thread oReader;

  // Binds the link's own socket (port 0: an ephemeral one, read back into
  // u16Port) and its broadcast sockets; a broadcast address that cannot be
  // bound is logged and left out.
  int32_t Open(KTX_SimTrafficLog &p_roTraffic);
  void Close();
  // Ends the reader's wait: an empty datagram to the link's own address.
  void WakeReader() const;
  // Sends without waiting; false (errno set) when the system refused.
  bool SendTo(const std::vector<uint8_t> &p_rvu8Bytes, uint32_t p_u32Ip, uint16_t p_u16Port) const;

  // The broadcast address of the subnet of a host address (host order): the
  // one of the local interface holding the address, else the address with the
  // host part of p_u32Mask set.
  static uint32_t SubnetBroadcast(uint32_t p_u32Ip, uint32_t p_u32Mask);
  static std::string IpText(uint32_t p_u32Ip);
  static std::string Endpoint(uint32_t p_u32Ip, uint16_t p_u16Port);
};
