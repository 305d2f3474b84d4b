#pragma once
// The broadcast addresses a search over "Ethernet" goes to, as the Select
// Device page lists them: 255.255.255.255 before the first adapter address,
// then the directed broadcast address of every IPv4 address of every adapter.

#include <cstdint>
#include <vector>

class CCliNetworkAdapters {
public:
  // Each address in host byte order; empty when the system lists none.
  static std::vector<uint32_t> GetBroadcastAddresses();
};
