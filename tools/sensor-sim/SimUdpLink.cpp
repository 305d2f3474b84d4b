#include "sensor-sim/SimUdpLink.h"

#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

sockaddr_in SocketAddress(uint32_t p_u32Ip, uint16_t p_u16Port) {
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(p_u16Port);
  address.sin_addr.s_addr = htonl(p_u32Ip);
  return address;
}

} // namespace

std::string KTX_SimUdpLink::IpText(uint32_t p_u32Ip) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", p_u32Ip >> 24, (p_u32Ip >> 16) & 0xFF, (p_u32Ip >> 8) & 0xFF,
                p_u32Ip & 0xFF);
  return text;
}

std::string KTX_SimUdpLink::Endpoint(uint32_t p_u32Ip, uint16_t p_u16Port) { return IpText(p_u32Ip) + ":" + std::to_string(p_u16Port); }

uint32_t KTX_SimUdpLink::SubnetBroadcast(uint32_t p_u32Ip, uint32_t p_u32Mask) {
  uint32_t broadcast = p_u32Ip | ~p_u32Mask;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    return broadcast;
  }
  for (const ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_netmask == nullptr ||
        ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr) != p_u32Ip) {
      continue;
    }
    // An address added without a broadcast address ("ip addr add" without
    // "brd") is reported with the host address itself (or nothing) in its place;
    // the kernel still takes the subnet's all-ones address as broadcast there.
    broadcast = p_u32Ip | ~ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr);
    if ((a->ifa_flags & IFF_BROADCAST) != 0 && a->ifa_broadaddr != nullptr) {
      const uint32_t reported = ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_broadaddr)->sin_addr.s_addr);
      if (reported != 0 && reported != p_u32Ip) {
        broadcast = reported;
      }
    }
    break;
  }
  freeifaddrs(list);
  return broadcast;
}

int32_t KTX_SimUdpLink::Open(KTX_SimTrafficLog &p_roTraffic) {
  auto open = [](uint32_t p_u32Ip, uint16_t p_u16Port, bool p_bShared) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (p_bShared) {
      // Every sensor on the link hears a broadcast: they all bind the same address.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in address = SocketAddress(p_u32Ip, p_u16Port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  iFd = open(u32BindIp, u16Port, false);
  if (iFd < 0) {
    KTX_LOG(KTX_ERROR, "SensorSim - cannot bind %s (%s)", Endpoint(u32BindIp, u16Port).c_str(),
            std::strerror(errno));
    return KTX_RC_SOCKET_BIND_FAILED;
  }
  // The link's reader waits in the receive; sends never wait (MSG_DONTWAIT).
  // The time-out lets a reader that missed its stop signal see the flag.
  fcntl(iFd, F_SETFL, fcntl(iFd, F_GETFL) & ~O_NONBLOCK);
  const timeval check{0, 250000};
  setsockopt(iFd, SOL_SOCKET, SO_RCVTIMEO, &check, sizeof check);
  sockaddr_in bound {};
  socklen_t length = sizeof bound;
  getsockname(iFd, reinterpret_cast<sockaddr *>(&bound), &length);
  u16Port = ntohs(bound.sin_port);
  strName = "udp " + Endpoint(u32BindIp, u16Port);
  // A socket on the wildcard address hears every broadcast already; one on a
  // host address hears none, so the sensor also listens on the limited
  // broadcast and on its subnet's (the master sends to both, per adapter).
  if (u32BindIp != 0) {
    std::vector<uint32_t> broadcasts{c_u32LimitedBroadcast};
    for (uint32_t ip : {u32BroadcastIp, u32SubnetBroadcastIp}) {
      if (ip != 0 && ip != u32BindIp && std::find(broadcasts.begin(), broadcasts.end(), ip) == broadcasts.end()) {
        broadcasts.push_back(ip);
      }
    }
    for (uint32_t ip : broadcasts) {
      const int fd = open(ip, u16Port, true);
      if (fd >= 0) {
        viBroadcastFds.push_back(fd);
      } else {
        p_roTraffic.Line(strName, "cannot listen on %s", Endpoint(ip, u16Port).c_str());
      }
    }
  }
  return KTX_RC_OK;
}

void KTX_SimUdpLink::Close() {
  if (iFd >= 0) {
    close(iFd);
    iFd = -1;
  }
  for (int fd : viBroadcastFds) {
    close(fd);
  }
  viBroadcastFds.clear();
}

void KTX_SimUdpLink::WakeReader() const {
  sockaddr_in own {};
  socklen_t length = sizeof own;
  getsockname(iFd, reinterpret_cast<sockaddr *>(&own), &length);
  if (own.sin_addr.s_addr == htonl(INADDR_ANY)) {
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  (void)sendto(iFd, "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&own), sizeof own);
}

bool KTX_SimUdpLink::SendTo(const std::vector<uint8_t> &p_rvu8Bytes, uint32_t p_u32Ip, uint16_t p_u16Port) const {
  const sockaddr_in to = SocketAddress(p_u32Ip, p_u16Port);
  return sendto(iFd, p_rvu8Bytes.data(), p_rvu8Bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
                sizeof to) >= 0;
}
