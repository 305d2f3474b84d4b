#include "sensor-sim/SensorSim.h"

#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint32_t c_u32Loopback = 0x7F000000u;
constexpr uint32_t c_u32LoopbackBroadcast = 0x7FFFFFFFu;
constexpr uint32_t c_u32LimitedBroadcast = 0xFFFFFFFFu;
// The loop never waits longer than this, so Stop and timers are served promptly.
constexpr uint64_t c_u64MaxWaitMs = 500;

std::string IpText(uint32_t p_u32Ip) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", p_u32Ip >> 24, (p_u32Ip >> 16) & 0xFF, (p_u32Ip >> 8) & 0xFF,
                p_u32Ip & 0xFF);
  return text;
}

std::string Endpoint(uint32_t p_u32Ip, uint16_t p_u16Port) { return IpText(p_u32Ip) + ":" + std::to_string(p_u16Port); }

sockaddr_in SocketAddress(uint32_t p_u32Ip, uint16_t p_u16Port) {
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(p_u16Port);
  address.sin_addr.s_addr = htonl(p_u32Ip);
  return address;
}

const char *DropReason(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_MESSAGE_CRC_MISMATCH:
    return "CRC mismatch";
  case KTX_RC_MESSAGE_CORRUPTED:
    return "length does not add up";
  case KTX_RC_BUFFER_EMPTY:
    return "message ends inside a field";
  default:
    return GetReturnCodeText(p_i32Code);
  }
}

std::string ComFolder(const std::string &p_strGiven) {
  if (!p_strGiven.empty()) {
    return p_strGiven;
  }
  if (const char *dir = std::getenv("TARNVEL_COM_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::string(config) + "/tarnvel/com";
  }
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/tarnvel/com";
}

std::string MessageText(KTX_MessageSupervisor &p_roMessage) {
  KTX_StringAscii text;
  text.SetStackVariable();
  // Room for a whole message line at once: the string grows exactly as asked,
  // which would otherwise copy the text at every field past the inline room.
  text.MakeRoomInBuffer(1024);
  p_roMessage.FormatText(text);
  // "seq=%04X ", written by hand: every message in and out is logged.
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned sequence = static_cast<unsigned>(p_roMessage.GetSequence() & 0xFFFF);
  std::string line = "seq=";
  for (int shift = 12; shift >= 0; shift -= 4) {
    line += kHex[(sequence >> shift) & 0xF];
  }
  line += ' ';
  if (text.GetText() != nullptr) {
    line += text.GetText();
  }
  return line;
}

} // namespace

struct KTX_SensorSim::UdpLink {
  // Every sensor on the link hears every datagram.
  std::vector<int32_t> vi32Sensors;
  uint32_t u32BindIp = 0;
  uint16_t u16Port = 0;
  int iFd = -1;
  std::vector<int> viBroadcastFds;
  uint32_t u32BroadcastIp = c_u32LimitedBroadcast;
  uint32_t u32SubnetBroadcastIp = 0;
  KTX_SimFaultInjector oFaults;
  std::string strName;
  std::thread oReader;
};

struct KTX_SensorSim::Bus {
  std::string strName;
  std::vector<int32_t> vi32Sensors;
  int iMaster = -1;
  int iSlave = -1;
  std::string strSlavePath;
  int32_t i32ComPort = 0;
  std::string strComLink;
  KTX_MessageSupervisor *poDeframer = nullptr;
  KTX_SimFaultInjector oFaults;
  std::string strLabel;
};

struct KTX_SensorSim::Delayed {
  enum Kind { INBOUND_DATAGRAM, OUTBOUND_DATAGRAM, INBOUND_FRAME, OUTBOUND_FRAME };
  uint64_t u64Due = 0;
  Kind eKind = INBOUND_DATAGRAM;
  int32_t i32Link = 0;
  std::vector<uint8_t> vu8Bytes;
  uint32_t u32Ip = 0;
  uint16_t u16Port = 0;
  // A second copy made by an injected duplicate.
  bool bCopy = false;
};

int32_t KTX_SensorSim::UdpIndex(const UdpLink &p_roLink) const {
  for (size_t i = 0; i < c_vpoUdp.size(); ++i) {
    if (c_vpoUdp[i].get() == &p_roLink) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

int32_t KTX_SensorSim::BusIndex(const Bus &p_roBus) const {
  for (size_t i = 0; i < c_vpoBuses.size(); ++i) {
    if (c_vpoBuses[i].get() == &p_roBus) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

void KTX_SensorSim::Delay(int32_t p_i32Kind, int32_t p_i32Link, uint32_t p_u32DelayMs,
                          const std::vector<uint8_t> &p_rvu8Bytes, uint32_t p_u32Ip, uint16_t p_u16Port, bool p_bCopy) {
  Delayed item;
  item.u64Due = NowMs() + p_u32DelayMs;
  item.eKind = static_cast<Delayed::Kind>(p_i32Kind);
  item.i32Link = p_i32Link;
  item.vu8Bytes = p_rvu8Bytes;
  item.u32Ip = p_u32Ip;
  item.u16Port = p_u16Port;
  item.bCopy = p_bCopy;
  c_voDelayed.push_back(std::move(item));
}

uint64_t KTX_SensorSim::NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

KTX_SensorSim::KTX_SensorSim(const KTX_SimOptions &p_roOptions)
    : c_oOptions(p_roOptions), c_bOpen(false), c_bLinks(false), c_iWakeFd(-1), c_u64LoopWakeMs(0), c_bStop(false) {}

KTX_SensorSim::~KTX_SensorSim() {
  Stop();
  CloseLinks();
}

int32_t KTX_SensorSim::Open(bool p_bLinks) {
  OsalThreadMutexGuard guard(c_oLock);
  if (c_bOpen) {
    return KTX_RC_OK;
  }
  if (c_oOptions.voSensors.empty()) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_strError.clear();
  int32_t rc = c_oTraffic.Open(c_oOptions.strTrafficLog, c_oOptions.bKeepTraffic);
  if (rc != KTX_RC_OK) {
    return Fail(rc, "traffic log " + c_oOptions.strTrafficLog + " cannot be opened");
  }
  c_bLinks = p_bLinks;
  const uint64_t now = NowMs();
  for (size_t i = 0; i < c_oOptions.voSensors.size(); ++i) {
    const KTX_SimSensorConfig &config = c_oOptions.voSensors[i];
    c_vpoSensors.push_back(std::make_unique<KTX_SimSensor>(config));
    c_voReplies.emplace_back();
    rc = c_vpoSensors.back()->PowerOn(now);
    if (rc != KTX_RC_OK) {
      return Fail(rc, "state folder " + config.strStateFolder + " cannot be created for sensor " + std::to_string(i));
    }
    if (!config.bSerial && config.bSameUdpLink && !c_vpoUdp.empty()) {
      c_vpoUdp.back()->vi32Sensors.push_back(static_cast<int32_t>(i));
      c_vi32Link.push_back(static_cast<int32_t>(c_vpoUdp.size() - 1));
      continue;
    }
    if (!config.bSerial) {
      auto link = std::make_unique<UdpLink>();
      link->vi32Sensors.push_back(static_cast<int32_t>(i));
      link->u32BindIp = config.u32BindIp;
      link->u16Port = config.u16Port;
      // Broadcast answers go where the master's own broadcast went: its subnet's
      // address on loopback (the limited broadcast never leaves a namespace's
      // loopback), the limited broadcast elsewhere.
      link->u32BroadcastIp = (config.u32BindIp & 0xFF000000u) == c_u32Loopback ? c_u32LoopbackBroadcast
                                                                              : c_u32LimitedBroadcast;
      link->u32SubnetBroadcastIp = config.u32BindIp == 0 ? 0 : SubnetBroadcast(config.u32BindIp, config.u32NetMask);
      link->oFaults.SetSeed(c_oOptions.u64Seed + c_vpoUdp.size() + c_vpoBuses.size());
      c_vi32Link.push_back(static_cast<int32_t>(c_vpoUdp.size()));
      c_vpoUdp.push_back(std::move(link));
      continue;
    }
    Bus *bus = nullptr;
    for (size_t b = 0; b < c_vpoBuses.size(); ++b) {
      if (c_vpoBuses[b]->strName == config.strBus) {
        bus = c_vpoBuses[b].get();
        c_vi32Link.push_back(static_cast<int32_t>(b));
      }
    }
    if (bus == nullptr) {
      auto created = std::make_unique<Bus>();
      created->strName = config.strBus;
      created->oFaults.SetSeed(c_oOptions.u64Seed + c_vpoUdp.size() + c_vpoBuses.size());
      created->poDeframer = KTX_MessageSupervisor::NewMessage();
      if (created->poDeframer == nullptr) {
        return Fail(KTX_RC_MALLOC_FAILED, "out of memory");
      }
      c_vi32Link.push_back(static_cast<int32_t>(c_vpoBuses.size()));
      c_vpoBuses.push_back(std::move(created));
      bus = c_vpoBuses.back().get();
    }
    bus->vi32Sensors.push_back(static_cast<int32_t>(i));
    if (config.i32ComPort != 0) {
      bus->i32ComPort = config.i32ComPort;
    }
  }
  for (size_t l = 0; l < c_vpoUdp.size(); ++l) {
    auto &link = c_vpoUdp[l];
    if (l > 0 && c_oOptions.voSensors[static_cast<size_t>(link->vi32Sensors.front())].bSharePreviousPort) {
      // Opened in order: the one before has its port by now.
      link->u16Port = c_vpoUdp[l - 1]->u16Port;
    }
    for (int d = 0; d < 2; ++d) {
      link->oFaults.SetRates(static_cast<KTX_SimDirection>(d), c_oOptions.aoFaults[d]);
    }
    link->oFaults.SetDelayMs(c_oOptions.u32FaultDelayMs);
    link->strName = "udp " + Endpoint(link->u32BindIp, link->u16Port);
    if (p_bLinks && (rc = OpenUdp(*link)) != KTX_RC_OK) {
      return Fail(rc, "cannot bind " + Endpoint(link->u32BindIp, link->u16Port));
    }
  }
  for (auto &bus : c_vpoBuses) {
    for (int d = 0; d < 2; ++d) {
      bus->oFaults.SetRates(static_cast<KTX_SimDirection>(d), c_oOptions.aoFaults[d]);
    }
    bus->oFaults.SetDelayMs(c_oOptions.u32FaultDelayMs);
    bus->strLabel = "pty " + bus->strName;
    std::string why;
    if (p_bLinks && (rc = OpenBus(*bus, why)) != KTX_RC_OK) {
      return Fail(rc, "bus " + bus->strName + " cannot be opened" + (why.empty() ? std::string() : ": " + why));
    }
  }
  if (p_bLinks) {
    c_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c_iWakeFd < 0) {
      return Fail(KTX_RC_OPERATION_FAILED, std::string("no eventfd (") + std::strerror(errno) + ")");
    }
  }
  c_bOpen = true;
  for (const std::string &line : Describe()) {
    c_oTraffic.Line("sim", "%s", line.c_str());
  }
  return KTX_RC_OK;
}

int32_t KTX_SensorSim::Fail(int32_t p_i32Code, const std::string &p_strWhy) {
  KTX_LOG(KTX_ERROR, "SensorSim - %s", p_strWhy.c_str());
  c_strError = p_strWhy;
  CloseLinks();
  c_vpoSensors.clear();
  c_voReplies.clear();
  c_vpoUdp.clear();
  c_vpoBuses.clear();
  c_vi32Link.clear();
  return p_i32Code;
}

uint32_t KTX_SensorSim::SubnetBroadcast(uint32_t p_u32Ip, uint32_t p_u32Mask) {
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

int32_t KTX_SensorSim::OpenUdp(UdpLink &p_roLink) {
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
  p_roLink.iFd = open(p_roLink.u32BindIp, p_roLink.u16Port, false);
  if (p_roLink.iFd < 0) {
    KTX_LOG(KTX_ERROR, "SensorSim - cannot bind %s (%s)", Endpoint(p_roLink.u32BindIp, p_roLink.u16Port).c_str(),
            std::strerror(errno));
    return KTX_RC_SOCKET_BIND_FAILED;
  }
  // The link's reader waits in the receive; sends never wait (MSG_DONTWAIT).
  // The time-out lets a reader that missed its stop signal see the flag.
  fcntl(p_roLink.iFd, F_SETFL, fcntl(p_roLink.iFd, F_GETFL) & ~O_NONBLOCK);
  const timeval check{0, 250000};
  setsockopt(p_roLink.iFd, SOL_SOCKET, SO_RCVTIMEO, &check, sizeof check);
  sockaddr_in bound {};
  socklen_t length = sizeof bound;
  getsockname(p_roLink.iFd, reinterpret_cast<sockaddr *>(&bound), &length);
  p_roLink.u16Port = ntohs(bound.sin_port);
  p_roLink.strName = "udp " + Endpoint(p_roLink.u32BindIp, p_roLink.u16Port);
  // A socket on the wildcard address hears every broadcast already; one on a
  // host address hears none, so the sensor also listens on the limited
  // broadcast and on its subnet's (the master sends to both, per adapter).
  if (p_roLink.u32BindIp != 0) {
    std::vector<uint32_t> broadcasts{c_u32LimitedBroadcast};
    for (uint32_t ip : {p_roLink.u32BroadcastIp, p_roLink.u32SubnetBroadcastIp}) {
      if (ip != 0 && ip != p_roLink.u32BindIp && std::find(broadcasts.begin(), broadcasts.end(), ip) == broadcasts.end()) {
        broadcasts.push_back(ip);
      }
    }
    for (uint32_t ip : broadcasts) {
      const int fd = open(ip, p_roLink.u16Port, true);
      if (fd >= 0) {
        p_roLink.viBroadcastFds.push_back(fd);
      } else {
        c_oTraffic.Line(p_roLink.strName, "cannot listen on %s", Endpoint(ip, p_roLink.u16Port).c_str());
      }
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_SensorSim::OpenBus(Bus &p_roBus, std::string &p_rstrWhy) {
  p_roBus.iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char path[128] = {};
  if (p_roBus.iMaster < 0 || grantpt(p_roBus.iMaster) != 0 || unlockpt(p_roBus.iMaster) != 0 ||
      ptsname_r(p_roBus.iMaster, path, sizeof path) != 0) {
    KTX_LOG(KTX_ERROR, "SensorSim - cannot create a pseudo-terminal (%s)", std::strerror(errno));
    return KTX_RC_COM_OPEN_FAILED;
  }
  p_roBus.strSlavePath = path;
  // The emulator keeps the slave side open in raw mode: the line discipline must
  // neither echo nor translate bytes before the peer configures the port, and the
  // master must not see a hang-up while no peer has the port open.
  p_roBus.iSlave = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (p_roBus.iSlave < 0) {
    return KTX_RC_COM_OPEN_FAILED;
  }
  struct termios settings {};
  if (tcgetattr(p_roBus.iSlave, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(p_roBus.iSlave, TCSANOW, &settings);
  }
  if (p_roBus.i32ComPort != 0) {
    const std::string folder = ComFolder(c_oOptions.strComDir);
    if (KTX_Path::MakeFolders(folder) != KTX_RC_OK) {
      p_rstrWhy = "cannot create the COM folder " + folder + " (" + std::strerror(errno) + ")";
      KTX_LOG(KTX_ERROR, "SensorSim - %s", p_rstrWhy.c_str());
      return KTX_RC_COM_OPEN_FAILED;
    }
    const std::string link = folder + "/COM" + std::to_string(p_roBus.i32ComPort);
    // A link already there is someone's port (a user's COM9 to /dev/ttyS8, or
    // another emulator's bus): it is left alone, and the bus is not opened.
    if (symlink(path, link.c_str()) != 0) {
      const int error = errno;
      if (error == EEXIST) {
        char target[PATH_MAX] = {};
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        p_rstrWhy = link + " exists already" + (length > 0 ? std::string(" (-> ") + target + ")" : std::string()) +
                    "; choose another --com number or remove it";
      } else {
        p_rstrWhy = "cannot link " + link + " (" + std::strerror(error) + ")";
      }
      KTX_LOG(KTX_ERROR, "SensorSim - %s", p_rstrWhy.c_str());
      return KTX_RC_COM_OPEN_FAILED;
    }
    p_roBus.strComLink = link;
  }
  p_roBus.strLabel = "pty " + p_roBus.strName;
  return KTX_RC_OK;
}

void KTX_SensorSim::CloseLinks() {
  OsalThreadMutexGuard guard(c_oLock);
  for (auto &link : c_vpoUdp) {
    if (link->iFd >= 0) {
      close(link->iFd);
      link->iFd = -1;
    }
    for (int fd : link->viBroadcastFds) {
      close(fd);
    }
    link->viBroadcastFds.clear();
  }
  for (auto &bus : c_vpoBuses) {
    if (!bus->strComLink.empty()) {
      unlink(bus->strComLink.c_str());
      bus->strComLink.clear();
    }
    if (bus->iSlave >= 0) {
      close(bus->iSlave);
      bus->iSlave = -1;
    }
    if (bus->iMaster >= 0) {
      close(bus->iMaster);
      bus->iMaster = -1;
    }
    if (bus->poDeframer != nullptr) {
      bus->poDeframer->Delete();
      bus->poDeframer = nullptr;
    }
  }
  if (c_iWakeFd >= 0) {
    close(c_iWakeFd);
    c_iWakeFd = -1;
  }
}

std::vector<std::string> KTX_SensorSim::Describe() const {
  OsalThreadMutexGuard guard(c_oLock);
  std::vector<std::string> lines;
  for (size_t i = 0; i < c_vpoSensors.size(); ++i) {
    const KTX_SimSensorConfig &config = c_vpoSensors[i]->GetConfig();
    char id[17];
    for (int b = 0; b < 8; ++b) {
      std::snprintf(id + 2 * b, 3, "%02X", config.aDeviceId[static_cast<size_t>(b)]);
    }
    std::string line = "sensor " + std::to_string(i) + " device " + id + " model " + std::to_string(config.u32Model);
    if (!config.bSerial) {
      const UdpLink &link = *c_vpoUdp[static_cast<size_t>(c_vi32Link[i])];
      line += " udp " + Endpoint(link.u32BindIp, link.u16Port);
    } else {
      const Bus &bus = *c_vpoBuses[static_cast<size_t>(c_vi32Link[i])];
      line += " pty " + (bus.strSlavePath.empty() ? bus.strName : bus.strSlavePath);
      if (!bus.strComLink.empty()) {
        line += " COM" + std::to_string(bus.i32ComPort) + " " + bus.strComLink;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

uint16_t KTX_SensorSim::GetUdpPort(int32_t p_i32Sensor) const {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || c_vpoSensors[p_i32Sensor]->GetConfig().bSerial) {
    return 0;
  }
  return c_vpoUdp[static_cast<size_t>(c_vi32Link[p_i32Sensor])]->u16Port;
}

uint32_t KTX_SensorSim::GetUdpAddress(int32_t p_i32Sensor) const {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || c_vpoSensors[p_i32Sensor]->GetConfig().bSerial) {
    return 0;
  }
  return c_vpoUdp[static_cast<size_t>(c_vi32Link[p_i32Sensor])]->u32BindIp;
}

std::string KTX_SensorSim::GetPtyPath(int32_t p_i32Sensor) const {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || !c_vpoSensors[p_i32Sensor]->GetConfig().bSerial) {
    return {};
  }
  return c_vpoBuses[static_cast<size_t>(c_vi32Link[p_i32Sensor])]->strSlavePath;
}

std::string KTX_SensorSim::GetComLink(int32_t p_i32Sensor) const {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || !c_vpoSensors[p_i32Sensor]->GetConfig().bSerial) {
    return {};
  }
  return c_vpoBuses[static_cast<size_t>(c_vi32Link[p_i32Sensor])]->strComLink;
}

KTX_SimSensorStatus KTX_SensorSim::GetStatus(int32_t p_i32Sensor) const {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount()) {
    return {};
  }
  return c_vpoSensors[p_i32Sensor]->GetStatus(NowMs());
}

std::vector<KTX_SensorSim::Captured> KTX_SensorSim::TakeCaptured() {
  OsalThreadMutexGuard guard(c_oLock);
  std::vector<Captured> taken;
  taken.swap(c_voCaptured);
  return taken;
}

// ---------------------------------------------------------------------------------------------------------
// The loop

int32_t KTX_SensorSim::Start() {
  int32_t rc = Open(true);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  if (c_oThread.joinable()) {
    return KTX_RC_OK;
  }
  c_bStop.store(false);
  c_oThread = std::thread([this] { Run(); });
  return KTX_RC_OK;
}

void KTX_SensorSim::Stop() {
  c_bStop.store(true);
  WakeLoop();
  if (c_oThread.joinable()) {
    c_oThread.join();
  }
}

void KTX_SensorSim::WakeLoop() {
  // Only a write to an eventfd: safe in a signal handler.
  if (c_iWakeFd >= 0) {
    const uint64_t one = 1;
    (void)!write(c_iWakeFd, &one, sizeof one);
  }
}

void KTX_SensorSim::StartLinkReaders() {
  OsalThreadMutexGuard guard(c_oLock);
  for (auto &link : c_vpoUdp) {
    if (link->iFd >= 0 && !link->oReader.joinable()) {
      UdpLink *served = link.get();
      link->oReader = std::thread([this, served] { ServeUdp(*served); });
    }
  }
}

void KTX_SensorSim::StopLinkReaders() {
  std::vector<std::thread> readers;
  {
    OsalThreadMutexGuard guard(c_oLock);
    for (auto &link : c_vpoUdp) {
      if (!link->oReader.joinable()) {
        continue;
      }
      // An empty datagram to the link's own address ends the reader's wait.
      sockaddr_in own {};
      socklen_t length = sizeof own;
      getsockname(link->iFd, reinterpret_cast<sockaddr *>(&own), &length);
      if (own.sin_addr.s_addr == htonl(INADDR_ANY)) {
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      }
      (void)sendto(link->iFd, "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&own), sizeof own);
      readers.push_back(std::move(link->oReader));
    }
  }
  for (std::thread &reader : readers) {
    reader.join();
  }
}

void KTX_SensorSim::ServeUdp(UdpLink &p_roLink) {
  const int fd = p_roLink.iFd;
  while (!c_bStop.load()) {
    uint8_t buffer[4096];
    sockaddr_in from {};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (got < 0 || c_bStop.load()) {
      continue;
    }
    OsalThreadMutexGuard guard(c_oLock);
    InboundDatagram(p_roLink, std::vector<uint8_t>(buffer, buffer + got), ntohl(from.sin_addr.s_addr),
                    ntohs(from.sin_port), true);
    // The request may have started a reboot or held an answer back: the loop
    // must not sleep past the new timer.
    if (RunTimers(NowMs()) < c_u64LoopWakeMs) {
      WakeLoop();
    }
  }
}

uint64_t KTX_SensorSim::RunTimers(uint64_t p_u64NowMs) {
  uint64_t next = p_u64NowMs + c_u64MaxWaitMs;
  for (auto &sensor : c_vpoSensors) {
    const uint64_t due = sensor->Tick(p_u64NowMs);
    next = due < next ? due : next;
  }
  // Delayed messages whose time has come; handling one may delay others.
  for (size_t guard = 0; guard < 10000; ++guard) {
    size_t found = c_voDelayed.size();
    for (size_t i = 0; i < c_voDelayed.size(); ++i) {
      if (c_voDelayed[i].u64Due <= p_u64NowMs && (found == c_voDelayed.size() || c_voDelayed[i].u64Due < c_voDelayed[found].u64Due)) {
        found = i;
      }
    }
    if (found == c_voDelayed.size()) {
      break;
    }
    Delayed item = std::move(c_voDelayed[found]);
    c_voDelayed.erase(c_voDelayed.begin() + static_cast<long>(found));
    switch (item.eKind) {
    case Delayed::INBOUND_DATAGRAM:
      InboundDatagram(*c_vpoUdp[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), item.u32Ip,
                      item.u16Port, false);
      break;
    case Delayed::OUTBOUND_DATAGRAM:
      SendDatagram(*c_vpoUdp[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), item.u32Ip, item.u16Port,
                   false);
      break;
    case Delayed::INBOUND_FRAME:
      InboundFrame(*c_vpoBuses[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), false, item.bCopy);
      break;
    case Delayed::OUTBOUND_FRAME:
      SendFrame(*c_vpoBuses[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), false);
      break;
    }
  }
  for (const Delayed &item : c_voDelayed) {
    next = item.u64Due < next ? item.u64Due : next;
  }
  return next;
}

void KTX_SensorSim::Run() {
  StartLinkReaders();
  std::vector<pollfd> fds;
  // What each descriptor is: a UDP link (index) or a bus (-1 - index), or the wake-up.
  std::vector<int32_t> owners;
  while (!c_bStop.load()) {
    uint64_t next = 0;
    {
      OsalThreadMutexGuard guard(c_oLock);
      next = RunTimers(NowMs());
      c_u64LoopWakeMs = next;
      fds.clear();
      owners.clear();
      fds.push_back({c_iWakeFd, POLLIN, 0});
      owners.push_back(INT32_MIN);
      for (size_t i = 0; i < c_vpoUdp.size(); ++i) {
        // The link's own address has its reader; its broadcast addresses are read here.
        for (int fd : c_vpoUdp[i]->viBroadcastFds) {
          fds.push_back({fd, POLLIN, 0});
          owners.push_back(static_cast<int32_t>(i));
        }
      }
      for (size_t b = 0; b < c_vpoBuses.size(); ++b) {
        fds.push_back({c_vpoBuses[b]->iMaster, POLLIN, 0});
        owners.push_back(-1 - static_cast<int32_t>(b));
      }
    }
    const uint64_t now = NowMs();
    const int wait = next > now ? static_cast<int>(next - now) : 0;
    const int ready = poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR) {
      KTX_LOG(KTX_ERROR, "SensorSim - poll failed (%s)", std::strerror(errno));
      break;
    }
    OsalThreadMutexGuard guard(c_oLock);
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
        continue;
      }
      if (owners[i] == INT32_MIN) {
        uint64_t count = 0;
        (void)!read(c_iWakeFd, &count, sizeof count);
      } else if (owners[i] >= 0) {
        ReadUdp(*c_vpoUdp[static_cast<size_t>(owners[i])], fds[i].fd);
      } else {
        ReadBus(*c_vpoBuses[static_cast<size_t>(-1 - owners[i])]);
      }
    }
  }
  // Also when the wait failed: the readers end with the loop.
  c_bStop.store(true);
  StopLinkReaders();
}

void KTX_SensorSim::ReadUdp(UdpLink &p_roLink, int p_iFd) {
  // One datagram per readiness: the wait reports the socket again while more
  // are queued, which keeps the other links served and saves the read that
  // would only find the socket empty.
  uint8_t buffer[4096];
  sockaddr_in from {};
  socklen_t length = sizeof from;
  const ssize_t got = recvfrom(p_iFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
  if (got < 0) {
    return;
  }
  InboundDatagram(p_roLink, std::vector<uint8_t>(buffer, buffer + got), ntohl(from.sin_addr.s_addr),
                  ntohs(from.sin_port), true);
}

void KTX_SensorSim::ReadBus(Bus &p_roBus) {
  for (int n = 0; n < 64; ++n) {
    uint8_t buffer[4096];
    const ssize_t got = read(p_roBus.iMaster, buffer, sizeof buffer);
    if (got <= 0) {
      return;
    }
    // The line echoes every byte to everyone on it, the sender included.
    WriteBus(p_roBus, buffer, static_cast<size_t>(got));
    ProcessSerial(p_roBus.vi32Sensors.front(), buffer, static_cast<int32_t>(got));
  }
}

void KTX_SensorSim::WriteBus(Bus &p_roBus, const uint8_t *p_pu8Data, size_t p_szLength) {
  if (!c_bLinks) {
    c_voCaptured.push_back({true, 0, 0, std::vector<uint8_t>(p_pu8Data, p_pu8Data + p_szLength)});
    return;
  }
  size_t done = 0;
  for (int attempt = 0; done < p_szLength && attempt < 100; ++attempt) {
    const ssize_t n = write(p_roBus.iMaster, p_pu8Data + done, p_szLength - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else if (n < 0 && errno == EAGAIN) {
      // Nobody drains the other side: wait briefly for room, then give up.
      pollfd out{p_roBus.iMaster, POLLOUT, 0};
      poll(&out, 1, 10);
    }
  }
  if (done < p_szLength) {
    c_oTraffic.Line(p_roBus.strLabel, "bus full: %zu of %zu bytes lost", p_szLength - done, p_szLength);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Messages in and out

bool KTX_SensorSim::ApplyFaults(const std::string &p_strLink, const KTX_SimFaultDecision &p_roDecision,
                                KTX_SimDirection p_eDir, std::vector<uint8_t> &p_rvu8Bytes) {
  const char *dir = p_eDir == KTX_SIM_INBOUND ? "in" : "out";
  if (p_roDecision.bDrop) {
    c_oTraffic.Line(p_strLink, "FAULT %s #%llu drop", dir, static_cast<unsigned long long>(p_roDecision.u64Index));
    return false;
  }
  if (p_roDecision.i32CorruptByte >= 0 && p_roDecision.i32CorruptByte < static_cast<int32_t>(p_rvu8Bytes.size())) {
    p_rvu8Bytes[static_cast<size_t>(p_roDecision.i32CorruptByte)] ^= p_roDecision.u8CorruptMask;
    c_oTraffic.Line(p_strLink, "FAULT %s #%llu corrupt byte %d mask %02X", dir,
                    static_cast<unsigned long long>(p_roDecision.u64Index), p_roDecision.i32CorruptByte,
                    p_roDecision.u8CorruptMask);
  }
  if (p_roDecision.bDuplicate) {
    c_oTraffic.Line(p_strLink, "FAULT %s #%llu duplicate", dir, static_cast<unsigned long long>(p_roDecision.u64Index));
  }
  if (p_roDecision.u32DelayMs != 0) {
    c_oTraffic.Line(p_strLink, "FAULT %s #%llu delay %u ms", dir,
                    static_cast<unsigned long long>(p_roDecision.u64Index), p_roDecision.u32DelayMs);
  }
  return true;
}

void KTX_SensorSim::ProcessDatagram(int32_t p_i32Sensor, const uint8_t *p_pu8Data, int32_t p_i32Length,
                                    uint32_t p_u32PeerIp, uint16_t p_u16PeerPort) {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || c_vpoSensors[p_i32Sensor]->GetConfig().bSerial ||
      p_i32Length < 0) {
    return;
  }
  RunTimers(NowMs());
  InboundDatagram(*c_vpoUdp[static_cast<size_t>(c_vi32Link[p_i32Sensor])],
                  std::vector<uint8_t>(p_pu8Data, p_pu8Data + p_i32Length), p_u32PeerIp, p_u16PeerPort, true);
}

void KTX_SensorSim::InboundDatagram(UdpLink &p_roLink, std::vector<uint8_t> p_vu8Bytes, uint32_t p_u32PeerIp,
                                    uint16_t p_u16PeerPort, bool p_bFaults) {
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roLink.oFaults.Next(KTX_SIM_INBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!ApplyFaults(p_roLink.strName, decision, KTX_SIM_INBOUND, p_vu8Bytes)) {
      return;
    }
    const int copies = decision.bDuplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      if (decision.u32DelayMs != 0) {
        Delay(Delayed::INBOUND_DATAGRAM, UdpIndex(p_roLink), decision.u32DelayMs, p_vu8Bytes, p_u32PeerIp,
              p_u16PeerPort);
      } else {
        InboundDatagram(p_roLink, p_vu8Bytes, p_u32PeerIp, p_u16PeerPort, false);
      }
    }
    return;
  }
  KTX_SimPeer peer;
  peer.u32Ip = p_u32PeerIp;
  peer.u16Port = p_u16PeerPort;
  for (int32_t sensor : p_roLink.vi32Sensors) {
    Serve(sensor, p_vu8Bytes, peer, &p_roLink, nullptr);
  }
}

void KTX_SensorSim::ProcessSerial(int32_t p_i32Sensor, const uint8_t *p_pu8Data, int32_t p_i32Length) {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || !c_vpoSensors[p_i32Sensor]->GetConfig().bSerial ||
      p_i32Length < 0) {
    return;
  }
  RunTimers(NowMs());
  Bus &bus = *c_vpoBuses[static_cast<size_t>(c_vi32Link[p_i32Sensor])];
  int32_t offset = 0;
  // Each pass consumes at least one byte or stops, so this ends.
  while (offset < p_i32Length && bus.poDeframer != nullptr) {
    int32_t consumed = 0;
    const int32_t rc = bus.poDeframer->Deframe(p_pu8Data + offset, p_i32Length - offset, &consumed);
    offset += consumed > 0 ? consumed : 0;
    if (rc == KTX_RC_OK) {
      const uint8_t *frame = bus.poDeframer->GetBuffer();
      std::vector<uint8_t> bytes(frame, frame + bus.poDeframer->GetReceivedLength());
      bus.poDeframer->Reset();
      InboundFrame(bus, std::move(bytes), true);
    } else if (rc == KTX_RC_BUFFER_EMPTY) {
      if (consumed <= 0) {
        break;
      }
    } else {
      c_oTraffic.Line(bus.strLabel, "deframing failed (%s); frame discarded", GetReturnCodeText(rc));
      bus.poDeframer->Reset();
      if (consumed <= 0) {
        ++offset;
      }
    }
  }
}

void KTX_SensorSim::InboundFrame(Bus &p_roBus, std::vector<uint8_t> p_vu8Bytes, bool p_bFaults, bool p_bCopy) {
  if (p_bFaults) {
    const KTX_SimFaultDecision decision = p_roBus.oFaults.Next(KTX_SIM_INBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!ApplyFaults(p_roBus.strLabel, decision, KTX_SIM_INBOUND, p_vu8Bytes)) {
      return;
    }
    const int copies = decision.bDuplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      if (decision.u32DelayMs != 0) {
        Delay(Delayed::INBOUND_FRAME, BusIndex(p_roBus), decision.u32DelayMs, p_vu8Bytes, 0, 0, c > 0);
      } else {
        InboundFrame(p_roBus, p_vu8Bytes, false, c > 0);
      }
    }
    return;
  }
  KTX_SimPeer peer;
  peer.bSerial = true;
  for (int32_t sensor : p_roBus.vi32Sensors) {
    Serve(sensor, p_vu8Bytes, peer, nullptr, &p_roBus, p_bCopy);
  }
}

struct KTX_SensorSim::Request {
  int32_t i32Sensor = 0;
  KTX_SimSensor *poSensor = nullptr;
  const KTX_SimPeer *poPeer = nullptr;
  UdpLink *poLink = nullptr;
  Bus *poBus = nullptr;
  const std::vector<uint8_t> *pvu8Bytes = nullptr;
  std::string strLabel;
  std::string strFrom;
  uint64_t u64NowMs = 0;
  // Answered to the link's broadcast address rather than to the requester.
  bool bBroadcastResponse = false;
  // A frame the fault injection repeated.
  bool bCopy = false;
};

void KTX_SensorSim::Serve(int32_t p_i32Sensor, const std::vector<uint8_t> &p_rvu8Bytes, const KTX_SimPeer &p_roPeer,
                          UdpLink *p_poLink, Bus *p_poBus, bool p_bCopy) {
  Request request;
  request.bCopy = p_bCopy;
  request.i32Sensor = p_i32Sensor;
  request.poSensor = c_vpoSensors[static_cast<size_t>(p_i32Sensor)].get();
  request.poPeer = &p_roPeer;
  request.poLink = p_poLink;
  request.poBus = p_poBus;
  request.pvu8Bytes = &p_rvu8Bytes;
  // The label and the sender's text only ever go into traffic lines.
  if (c_oTraffic.IsWanted()) {
    request.strLabel = p_poLink != nullptr ? p_poLink->strName : p_poBus->strLabel;
    request.strFrom = p_roPeer.bSerial ? std::string("bus") : Endpoint(p_roPeer.u32Ip, p_roPeer.u16Port);
  }
  request.u64NowMs = NowMs();
  KTX_SimSensor &sensor = *request.poSensor;
  sensor.Tick(request.u64NowMs);
  if (sensor.IsSilent(request.u64NowMs)) {
    c_oTraffic.Line(request.strLabel, "<<- %s  not heard: rebooting (%d bytes)", request.strFrom.c_str(),
                    static_cast<int32_t>(p_rvu8Bytes.size()));
    return;
  }
  KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
  if (message == nullptr) {
    return;
  }
  if (DecodeRequest(request, *message) && Admit(request, *message) && !Repeat(request, *message)) {
    Answer(request, *message);
  }
  message->Delete();
}

bool KTX_SensorSim::DecodeRequest(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  const std::vector<uint8_t> &bytes = *p_roRequest.pvu8Bytes;
  const int32_t length = static_cast<int32_t>(bytes.size());
  const char *from = p_roRequest.strFrom.c_str();
  if (length > p_roMessage.GetBufferSize() || length == 0) {
    c_oTraffic.Line(p_roRequest.strLabel, "<<- %s  DROPPED %d bytes: %s", from, length,
                    length == 0 ? "empty" : "longer than any message");
    return false;
  }
  std::memcpy(p_roMessage.GetBuffer(), bytes.data(), bytes.size());
  if (!p_roRequest.poPeer->bSerial) {
    KTX_DeviceAddress source;
    source.SetStackVariable();
    const uint32_t ip = p_roRequest.poPeer->u32Ip;
    const uint8_t octets[4] = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                               static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
    source.SetIpv4(octets, p_roRequest.poPeer->u16Port);
    p_roMessage.SetSource(source);
  }
  const KTX_SimSensor &sensor = *p_roRequest.poSensor;
  p_roMessage.SetLocalIdentity(sensor.GetMac(), sensor.GetDeviceId());
  // The sensor's own form, never the program's: a master in the same process
  // may run in the other one. A request in the legacy form carries no CRC; it
  // is read whatever the sensor's form and answered in its own form.
  p_roMessage.SetOwnLegacyMode(sensor.GetConfig().bLegacy);
  int32_t rc = p_roMessage.Decode(length, sensor.GetConfig().bLegacy);
  if (rc == KTX_RC_MESSAGE_CRC_MISMATCH && p_roMessage.Decode(length, true) == KTX_RC_OK && p_roMessage.IsLegacyForm()) {
    rc = KTX_RC_OK;
  }
  if (rc == KTX_RC_MESSAGE_FILTERED) {
    c_oTraffic.Line(p_roRequest.strLabel, "<<- %s  not for this sensor (address option)", from);
  } else if (rc != KTX_RC_OK) {
    c_oTraffic.Line(p_roRequest.strLabel, "<<- %s  DROPPED malformed (%s), %d bytes: %s", from, DropReason(rc), length,
                    KTX_SimTrafficLog::Hex(bytes.data(), length).c_str());
  }
  return rc == KTX_RC_OK;
}

bool KTX_SensorSim::Admit(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  const std::vector<uint8_t> &bytes = *p_roRequest.pvu8Bytes;
  const int32_t length = static_cast<int32_t>(bytes.size());
  const char *from = p_roRequest.strFrom.c_str();
  const std::string &label = p_roRequest.strLabel;
  KTX_SimSensor &sensor = *p_roRequest.poSensor;
  const int32_t protocol = p_roMessage.GetProtocol();
  if (protocol == KTX_PROTOCOL_RESPONSE_DEVICE_ID || protocol == KTX_PROTOCOL_RESPONSE_OPTIONS) {
    c_oTraffic.Line(label, "<<- %s  ignored response: %s", from, MessageText(p_roMessage).c_str());
    return false;
  }
  if (protocol != KTX_PROTOCOL_REQUEST_DEVICE_ID && protocol != KTX_PROTOCOL_REQUEST_OPTIONS) {
    c_oTraffic.Line(label, "<<- %s  DROPPED unknown protocol 0x%02X, %d bytes: %s", from,
                    static_cast<unsigned>(protocol & 0xFF), length, KTX_SimTrafficLog::Hex(bytes.data(), length).c_str());
    return false;
  }
  if (protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID && p_roMessage.GetDestination().HasDeviceId() &&
      p_roMessage.GetDestination().GetDeviceId() != sensor.GetDeviceId()) {
    c_oTraffic.Line(label, "<<- %s  not for this sensor: %s", from, MessageText(p_roMessage).c_str());
    return false;
  }
  if (c_oTraffic.IsWanted()) {
    c_oTraffic.Line(label, "<<- %s  %s", from, MessageText(p_roMessage).c_str());
  }
  p_roRequest.bBroadcastResponse =
      protocol == KTX_PROTOCOL_REQUEST_OPTIONS && p_roMessage.GetSource().GetBroadcast();
  if (!p_roRequest.poPeer->bSerial && !p_roRequest.bBroadcastResponse && !sensor.CanReach(p_roRequest.poPeer->u32Ip)) {
    c_oTraffic.Line(label, "->> %s  not answered: no route from %s", from, IpText(sensor.GetNetIp()).c_str());
    return false;
  }
  return true;
}

bool KTX_SensorSim::Repeat(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  // A line does not repeat frames, and a master never sends a sequence number
  // twice: on a bus only a copy the fault injection made is a copy. Anything
  // else read from the line is a new request, though its bytes may be those of
  // a request answered a moment ago (a new master process counts from 1 again).
  if (p_roRequest.poPeer->bSerial && !p_roRequest.bCopy) {
    return false;
  }
  const KTX_SimReplyCache::Answer *answer = c_voReplies[static_cast<size_t>(p_roRequest.i32Sensor)].Find(
      *p_roRequest.poPeer, static_cast<uint16_t>(p_roMessage.GetSequence()), *p_roRequest.pvu8Bytes,
      p_roRequest.poSensor->GetBootCount(), p_roRequest.u64NowMs);
  if (answer == nullptr) {
    return false;
  }
  Transmit(p_roRequest, answer->vu8Reply, answer->strText + " (repeated)");
  return true;
}

void KTX_SensorSim::Answer(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  KTX_SimSensor &sensor = *p_roRequest.poSensor;
  const int32_t protocol = p_roMessage.GetProtocol();
  KTX_MessageSupervisor *response = KTX_MessageSupervisor::NewMessage();
  if (response == nullptr) {
    return;
  }
  response->SetOwnLegacyMode(sensor.GetConfig().bLegacy);
  response->SetMessageId(p_roMessage.GetMessageId());
  int32_t result = KTX_RC_OK;
  if (!sensor.Handle(p_roMessage, *p_roRequest.poPeer, p_roRequest.u64NowMs, *response, result)) {
    c_oTraffic.Line(p_roRequest.strLabel, "->> %s  not answered: excluded by the request", p_roRequest.strFrom.c_str());
    response->Delete();
    return;
  }
  if (result != KTX_RC_OK) {
    // A refused request is answered with its result alone.
    response->Reset();
    response->SetMessageId(p_roMessage.GetMessageId());
  }
  // A device-id response names the requester when it named itself, and always the sensor.
  KTX_DeviceAddress destination;
  destination.SetStackVariable();
  if (protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID && p_roMessage.GetSource().HasDeviceId()) {
    destination.SetDeviceId(p_roMessage.GetSource().GetDeviceId());
  }
  KTX_DeviceAddress own;
  own.SetStackVariable();
  own.SetDeviceId(sensor.GetDeviceId());
  response->SetDestination(destination);
  response->SetSource(own);
  const uint16_t sequence = static_cast<uint16_t>(p_roMessage.GetSequence());
  int32_t rc = response->EncodeResponse(protocol, sequence, result,
                                        p_roMessage.IsLegacyForm() || sensor.GetConfig().bLegacy);
  if (rc != KTX_RC_OK) {
    c_oTraffic.Line(p_roRequest.strLabel, "->> %s  response cannot be encoded (%s)", p_roRequest.strFrom.c_str(),
                    GetReturnCodeText(rc));
    response->Delete();
    return;
  }
  std::vector<uint8_t> bytes(response->GetMessageData(), response->GetMessageData() + response->GetMessageLength());
  if (p_roRequest.poBus != nullptr) {
    // On a line the faults hit the framed bytes, as noise would.
    std::vector<uint8_t> framed(2 * bytes.size() + 2);
    int32_t framedLength = 0;
    rc = response->Frame(framed.data(), static_cast<int32_t>(framed.size()), &framedLength);
    framed.resize(rc == KTX_RC_OK ? static_cast<size_t>(framedLength) : 0);
    bytes.swap(framed);
  }
  KTX_SimReplyCache::Answer answer;
  answer.u16Sequence = sequence;
  answer.u32BootCount = sensor.GetBootCount();
  answer.vu8Request = *p_roRequest.pvu8Bytes;
  answer.vu8Reply = bytes;
  // The text is only ever logged, with the answer and with its repeats.
  if (c_oTraffic.IsWanted()) {
    answer.strText = MessageText(*response);
  }
  response->Delete();
  Transmit(p_roRequest, std::move(bytes), answer.strText);
  c_voReplies[static_cast<size_t>(p_roRequest.i32Sensor)].Remember(*p_roRequest.poPeer, std::move(answer),
                                                                    p_roRequest.u64NowMs);
}

void KTX_SensorSim::Transmit(Request &p_roRequest, std::vector<uint8_t> p_vu8Bytes, const std::string &p_strText) {
  const KTX_SimPeer &peer = *p_roRequest.poPeer;
  uint32_t toIp = peer.u32Ip;
  const bool broadcast = p_roRequest.bBroadcastResponse && p_roRequest.poLink != nullptr;
  if (broadcast) {
    toIp = p_roRequest.poLink->u32BroadcastIp;
  }
  if (c_oTraffic.IsWanted()) {
    const std::string to = broadcast ? Endpoint(toIp, peer.u16Port) : p_roRequest.strFrom;
    c_oTraffic.Line(p_roRequest.strLabel, "->> %s  %s", to.c_str(), p_strText.c_str());
  }
  if (p_roRequest.poLink != nullptr) {
    SendDatagram(*p_roRequest.poLink, std::move(p_vu8Bytes), toIp, peer.u16Port, true);
  } else {
    SendFrame(*p_roRequest.poBus, std::move(p_vu8Bytes), true);
  }
}

void KTX_SensorSim::SendDatagram(UdpLink &p_roLink, std::vector<uint8_t> p_vu8Bytes, uint32_t p_u32Ip,
                                 uint16_t p_u16Port, bool p_bFaults) {
  int copies = 1;
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roLink.oFaults.Next(KTX_SIM_OUTBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!ApplyFaults(p_roLink.strName, decision, KTX_SIM_OUTBOUND, p_vu8Bytes)) {
      return;
    }
    copies = decision.bDuplicate ? 2 : 1;
    if (decision.u32DelayMs != 0) {
      for (int c = 0; c < copies; ++c) {
        Delay(Delayed::OUTBOUND_DATAGRAM, UdpIndex(p_roLink), decision.u32DelayMs, p_vu8Bytes, p_u32Ip, p_u16Port);
      }
      return;
    }
  }
  for (int c = 0; c < copies; ++c) {
    if (!c_bLinks || p_roLink.iFd < 0) {
      c_voCaptured.push_back({false, p_u32Ip, p_u16Port, p_vu8Bytes});
      continue;
    }
    const sockaddr_in to = SocketAddress(p_u32Ip, p_u16Port);
    if (sendto(p_roLink.iFd, p_vu8Bytes.data(), p_vu8Bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
               sizeof to) < 0) {
      c_oTraffic.Line(p_roLink.strName, "send to %s failed: %s", Endpoint(p_u32Ip, p_u16Port).c_str(),
                      std::strerror(errno));
    }
  }
}

void KTX_SensorSim::SendFrame(Bus &p_roBus, std::vector<uint8_t> p_vu8Framed, bool p_bFaults) {
  int copies = 1;
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roBus.oFaults.Next(KTX_SIM_OUTBOUND, static_cast<int32_t>(p_vu8Framed.size()));
    if (!ApplyFaults(p_roBus.strLabel, decision, KTX_SIM_OUTBOUND, p_vu8Framed)) {
      return;
    }
    copies = decision.bDuplicate ? 2 : 1;
    if (decision.u32DelayMs != 0) {
      for (int c = 0; c < copies; ++c) {
        Delay(Delayed::OUTBOUND_FRAME, BusIndex(p_roBus), decision.u32DelayMs, p_vu8Framed, 0, 0);
      }
      return;
    }
  }
  for (int c = 0; c < copies; ++c) {
    WriteBus(p_roBus, p_vu8Framed.data(), p_vu8Framed.size());
  }
}
