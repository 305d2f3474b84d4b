/*
 * Walks the system's interface list once and turns each IPv4 address of an adapter that is up and
 * not loopback into its directed broadcast address.
 */
#include "CliNetworkAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<uint32_t> CCliNetworkAdapters::GetBroadcastAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr) continue;
    // The loopback interface is no network adapter a sensor can sit behind.
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr);
    if (ip == 0) continue;
    if (addresses.empty()) addresses.push_back(0xFFFFFFFFu);
    addresses.push_back(ip | ~mask);
  }
  freeifaddrs(list);
  return addresses;
}
