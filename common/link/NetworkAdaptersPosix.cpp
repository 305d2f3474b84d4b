/*
 * Lists this computer's IPv4 adapters on a POSIX system. List collects each IPv4 address and
 * netmask from getifaddrs, reads the route table text from /proc/net/route and passes both to
 * Select. Select drops entries that are down, loopback or have address 0, looks up each one's
 * default-route gateway and derives its broadcast address. SearchAddresses turns the adapters into
 * broadcast targets.
 */
#include "link/NetworkAdapters.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

namespace {

// The gateway of p_strName's default route in the route table, 0 without one.
uint32_t GatewayOf(const std::string &p_strName, const std::string &p_strRouteTable) {
  std::istringstream lines(p_strRouteTable);
  std::string line;
  std::getline(lines, line); // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    // Only a row for this interface whose destination is all zeros, the default route, counts; the
    // first such row with a valid gateway wins.
    if (!(fields >> name >> destination >> gateway) || name != p_strName || destination != "00000000") {
      continue;
    }
    // The table prints the address as the host reads its network-order bytes.
    char *end = nullptr;
    const unsigned long value = std::strtoul(gateway.c_str(), &end, 16);
    // The gateway must be exactly eight hex digits with nothing left over, else the row is
    // skipped.
    if (end != gateway.c_str() + gateway.size() || gateway.size() != 8) {
      continue;
    }
    // On a little-endian host, "0101A8C0" reads as 0x0101A8C0, and ntohl gives 0xC0A80101, which
    // is 192.168.1.1.
    return ntohl(static_cast<uint32_t>(value));
  }
  return 0;
}

} // namespace

std::vector<KTX_NetworkAdapters::Adapter> KTX_NetworkAdapters::Select(const std::vector<Interface> &p_voInterfaces,
                                                                      const std::string &p_strRouteTable) {
  std::vector<Adapter> adapters;
  for (const Interface &entry : p_voInterfaces) {
    if ((entry.u32Flags & IFF_UP) == 0 || (entry.u32Flags & IFF_LOOPBACK) != 0 || entry.u32Address == 0) {
      continue;
    }
    adapters.push_back(Adapter{entry.u32Address, entry.u32Mask, GatewayOf(entry.strName, p_strRouteTable),
                               entry.u32Address | ~entry.u32Mask});
  }
  return adapters;
}

std::vector<KTX_NetworkAdapters::Adapter> KTX_NetworkAdapters::List() {
  std::vector<Interface> interfaces;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    return {};
  }
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr) {
      continue;
    }
    interfaces.push_back(Interface{entry->ifa_name != nullptr ? entry->ifa_name : "", entry->ifa_flags,
                                   ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr),
                                   ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr)});
  }
  freeifaddrs(list);
  std::ifstream routes("/proc/net/route");
  // An unreadable route file gives an empty table, so every gateway is 0.
  const std::string table((std::istreambuf_iterator<char>(routes)), std::istreambuf_iterator<char>());
  return Select(interfaces, table);
}

std::vector<uint32_t> KTX_NetworkAdapters::SearchAddresses(const std::vector<Adapter> &p_voAdapters) {
  std::vector<uint32_t> addresses;
  for (const Adapter &adapter : p_voAdapters) {
    if (addresses.empty()) {
      addresses.push_back(0xFFFFFFFFu);
    }
    addresses.push_back(adapter.u32Broadcast);
  }
  return addresses;
}
