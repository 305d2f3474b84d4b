#pragma once
// The computer's network adapters a sensor can be searched behind: every IPv4
// address of an interface that is up, with its mask, its subnet's broadcast
// address and the interface's default gateway. The loopback interface is
// left out (no sensor sits behind it; a sensor on this computer is reached by
// naming its 127.x address), and so is an interface that is down, so that a
// computer without a connected adapter lists none. The Select Device page and
// the command line both search "Ethernet" over this one list.

#include <cstdint>
#include <string>
#include <vector>

class KTX_NetworkAdapters {
public:
  // Every value in host byte order.
  struct Adapter {
    uint32_t u32Address;
    uint32_t u32Mask;
    uint32_t u32Gateway; // 0 when the interface has no default route
    uint32_t u32Broadcast;
  };
  // One IPv4 address of an interface as the system lists it (the flags are
  // the system's IFF_ flags).
  struct Interface {
    std::string strName;
    uint32_t u32Flags;
    uint32_t u32Address;
    uint32_t u32Mask;
  };

  // The adapters of this computer, in the order the system lists them.
  static std::vector<Adapter> List();
  // The adapters among p_voInterfaces, their gateways taken from
  // p_strRouteTable (the text of /proc/net/route).
  static std::vector<Adapter> Select(const std::vector<Interface> &p_voInterfaces, const std::string &p_strRouteTable);
  // Where a search over every adapter goes: 255.255.255.255 first, then the
  // broadcast address of each adapter. Empty without adapters.
  static std::vector<uint32_t> SearchAddresses(const std::vector<Adapter> &p_voAdapters);
};
