/*
 * Emulates a set of sensors behind UDP sockets and pseudo-terminal buses, routing every message
 * through injected faults to a dispatcher and sending its answers back the same way. Open builds
 * the sensors, groups them into links, opens the sockets, buses and a wake-up eventfd, and records
 * in c_vi32Link which link each sensor uses. Run polls the wake-up, the broadcast sockets and the
 * bus masters, while one reader thread per UDP link blocks on that link's own socket. Incoming
 * bytes pass InboundDatagram or InboundFrame (drop, duplicate, delay), then the dispatcher, whose
 * answers return through Transmit to SendDatagram or SendFrame. All shared state is touched under
 * c_oLock, and RunTimers ticks the sensors, releases held messages and gives the loop its next
 * deadline.
 */
#include "sensor-sim/SensorSim.h"

#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The loop never waits longer than this, so Stop and timers are served promptly.
constexpr uint64_t c_u64MaxWaitMs = 500;

} // namespace

// Linear search by address, used to turn a link into the index a held message stores; a link not
// in the list yields 0, the first link.
int32_t KTX_SensorSim::UdpIndex(const KTX_SimUdpLink &p_roLink) const {
  for (size_t i = 0; i < c_vpoUdp.size(); ++i) {
    if (c_vpoUdp[i].get() == &p_roLink) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

// Same lookup over the buses, with the same fallback to index 0.
int32_t KTX_SensorSim::BusIndex(const KTX_SimBus &p_roBus) const {
  for (size_t i = 0; i < c_vpoBuses.size(); ++i) {
    if (c_vpoBuses[i].get() == &p_roBus) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

// The due time is on the monotonic clock: a 250 ms delay at now 10000 gives 10250, and the first
// RunTimers at or after that hands the item back. The bytes are copied, so a duplicate can be held
// or sent from the same vector.
void KTX_SensorSim::Delay(KTX_SimFaultPipe::Kind p_eKind, int32_t p_i32Link, uint32_t p_u32DelayMs,
                          const std::vector<uint8_t> &p_rvu8Bytes, uint32_t p_u32Ip, uint16_t p_u16Port, bool p_bCopy) {
  KTX_SimFaultPipe::Held held;
  held.u64Due = NowMs() + p_u32DelayMs;
  held.eKind = p_eKind;
  held.i32Link = p_i32Link;
  held.vu8Bytes = p_rvu8Bytes;
  held.u32Ip = p_u32Ip;
  held.u16Port = p_u16Port;
  held.bCopy = p_bCopy;
  c_oFaultPipe.Hold(std::move(held));
}

// CLOCK_MONOTONIC ignores wall-clock changes; 12 s and 345678901 ns becomes 12000 + 345 = 12345
// ms.
uint64_t KTX_SensorSim::NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The dispatcher gets the sensor list, the traffic log and a callback into Transmit; members start
// in declaration order, and c_vpoSensors and c_oTraffic come before c_oDispatcher and
// c_oFaultPipe, so both are already constructed when passed.
KTX_SensorSim::KTX_SensorSim(const KTX_SimOptions &p_roOptions)
    : c_oOptions(p_roOptions),
      c_oDispatcher(c_vpoSensors, c_oTraffic,
                    [this](KTX_SimDispatcher::Request &p_roRequest, std::vector<uint8_t> p_vu8Bytes,
                           const std::string &p_strText) { Transmit(p_roRequest, std::move(p_vu8Bytes), p_strText); }),
      c_oFaultPipe(c_oTraffic), c_bOpen(false), c_bLinks(false), c_iWakeFd(-1), c_u64LoopWakeMs(0), c_bStop(false) {}

// The loop thread and its readers end before the sockets, buses and eventfd they wait on are
// closed.
KTX_SensorSim::~KTX_SensorSim() {
  Stop();
  CloseLinks();
}

// Once it has succeeded, a second call returns OK and changes nothing; the lock is held for the
// whole build.
int32_t KTX_SensorSim::Open(bool p_bLinks) {
  OsalThreadMutexGuard guard(c_oLock);
  if (c_bOpen) {
    return KTX_RC_OK;
  }
  // With no sensors configured nothing is opened and no error text is set.
  if (c_oOptions.voSensors.empty()) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_strError.clear();
  int32_t rc = c_oTraffic.Open(c_oOptions.strTrafficLog, c_oOptions.bKeepTraffic);
  if (rc != KTX_RC_OK) {
    return Fail(rc, "traffic log " + c_oOptions.strTrafficLog + " cannot be opened");
  }
  c_bLinks = p_bLinks;
  // One timestamp is shared by all power-ons, so every sensor starts at the same instant.
  const uint64_t now = NowMs();
  for (size_t i = 0; i < c_oOptions.voSensors.size(); ++i) {
    const KTX_SimSensorConfig &config = c_oOptions.voSensors[i];
    c_vpoSensors.push_back(std::make_unique<KTX_SimSensor>(config));
    rc = c_vpoSensors.back()->PowerOn(now);
    if (rc != KTX_RC_OK) {
      return Fail(rc, "state folder " + config.strStateFolder + " cannot be created for sensor " + std::to_string(i));
    }
    // A UDP sensor with bSameUdpLink joins the most recently created UDP link and shares its
    // socket; the first UDP sensor always gets its own link because the list is still empty. Every
    // branch adds exactly one c_vi32Link entry per sensor.
    if (!config.bSerial && config.bSameUdpLink && !c_vpoUdp.empty()) {
      c_vpoUdp.back()->vi32Sensors.push_back(static_cast<int32_t>(i));
      c_vi32Link.push_back(static_cast<int32_t>(c_vpoUdp.size() - 1));
      continue;
    }
    if (!config.bSerial) {
      auto link = std::make_unique<KTX_SimUdpLink>();
      link->vi32Sensors.push_back(static_cast<int32_t>(i));
      link->u32BindIp = config.u32BindIp;
      link->u16Port = config.u16Port;
      // Broadcast answers go where the master's own broadcast went: its subnet's
      // address on loopback (the limited broadcast never leaves a namespace's
      // loopback), the limited broadcast elsewhere.
      link->u32BroadcastIp = (config.u32BindIp & 0xFF000000u) == KTX_SimUdpLink::c_u32Loopback ? KTX_SimUdpLink::c_u32LoopbackBroadcast
                                                                              : KTX_SimUdpLink::c_u32LimitedBroadcast;
      // A bind address of 0 has no subnet to broadcast on, so the subnet broadcast stays 0.
      link->u32SubnetBroadcastIp = config.u32BindIp == 0 ? 0 : KTX_SimUdpLink::SubnetBroadcast(config.u32BindIp, config.u32NetMask);
      // The seed is the base seed plus the number of links made so far, UDP and buses counted
      // together, so each link draws its own fault sequence: with seed 7, the third link overall
      // gets 9.
      link->oFaults.SetSeed(c_oOptions.u64Seed + c_vpoUdp.size() + c_vpoBuses.size());
      c_vi32Link.push_back(static_cast<int32_t>(c_vpoUdp.size()));
      c_vpoUdp.push_back(std::move(link));
      continue;
    }
    // A serial sensor looks up its bus by name, so sensors naming the same bus share one; a bus is
    // created only when the name is new, so at most one entry matches.
    KTX_SimBus *bus = nullptr;
    for (size_t b = 0; b < c_vpoBuses.size(); ++b) {
      if (c_vpoBuses[b]->strName == config.strBus) {
        bus = c_vpoBuses[b].get();
        c_vi32Link.push_back(static_cast<int32_t>(b));
      }
    }
    if (bus == nullptr) {
      auto created = std::make_unique<KTX_SimBus>();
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
    // A later sensor's non-zero COM port overrides the bus's; 0 keeps what an earlier sensor set.
    if (config.i32ComPort != 0) {
      bus->i32ComPort = config.i32ComPort;
    }
  }
  c_oDispatcher.SetSensorCount(c_vpoSensors.size());
  for (size_t l = 0; l < c_vpoUdp.size(); ++l) {
    auto &link = c_vpoUdp[l];
    // The sharing flag is read from the link's first sensor; without links the configured port of
    // the previous link is copied.
    if (l > 0 && c_oOptions.voSensors[static_cast<size_t>(link->vi32Sensors.front())].bSharePreviousPort) {
      // Opened in order: the one before has its port by now.
      link->u16Port = c_vpoUdp[l - 1]->u16Port;
    }
    // Index 0 and 1 are cast to the two directions, each taking its rates from aoFaults at the
    // same index.
    for (int d = 0; d < 2; ++d) {
      link->oFaults.SetRates(static_cast<KTX_SimDirection>(d), c_oOptions.aoFaults[d]);
    }
    link->oFaults.SetDelayMs(c_oOptions.u32FaultDelayMs);
    link->strName = "udp " + KTX_SimUdpLink::Endpoint(link->u32BindIp, link->u16Port);
    // With p_bLinks false the link is configured and named but no socket is bound.
    if (p_bLinks && (rc = link->Open(c_oTraffic)) != KTX_RC_OK) {
      return Fail(rc, "cannot bind " + KTX_SimUdpLink::Endpoint(link->u32BindIp, link->u16Port));
    }
  }
  for (auto &bus : c_vpoBuses) {
    for (int d = 0; d < 2; ++d) {
      bus->oFaults.SetRates(static_cast<KTX_SimDirection>(d), c_oOptions.aoFaults[d]);
    }
    bus->oFaults.SetDelayMs(c_oOptions.u32FaultDelayMs);
    bus->strLabel = "pty " + bus->strName;
    std::string why;
    if (p_bLinks && (rc = bus->Open(c_oOptions.strComDir, why)) != KTX_RC_OK) {
      return Fail(rc, "bus " + bus->strName + " cannot be opened" + (why.empty() ? std::string() : ": " + why));
    }
  }
  // The eventfd exists only with links; without it c_iWakeFd stays -1 and WakeLoop does nothing.
  if (p_bLinks) {
    c_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c_iWakeFd < 0) {
      return Fail(KTX_RC_OPERATION_FAILED, std::string("no eventfd (") + std::strerror(errno) + ")");
    }
  }
  // c_bOpen is set only after every step succeeded, so a failed Open can be retried.
  c_bOpen = true;
  for (const std::string &line : Describe()) {
    c_oTraffic.Line("sim", "%s", line.c_str());
  }
  return KTX_RC_OK;
}

// Tears down every sensor, link and bus built so far, so a retried Open starts from empty lists;
// c_bOpen is not set, and GetError reports p_strWhy.
int32_t KTX_SensorSim::Fail(int32_t p_i32Code, const std::string &p_strWhy) {
  KTX_LOG(KTX_ERROR, "SensorSim - %s", p_strWhy.c_str());
  c_strError = p_strWhy;
  CloseLinks();
  c_vpoSensors.clear();
  c_oDispatcher.SetSensorCount(0);
  c_vpoUdp.clear();
  c_vpoBuses.clear();
  c_vi32Link.clear();
  return p_i32Code;
}

// c_iWakeFd is reset to -1 after closing, so a later call, as the destructor makes after Fail,
// does not close the descriptor again.
void KTX_SensorSim::CloseLinks() {
  OsalThreadMutexGuard guard(c_oLock);
  for (auto &link : c_vpoUdp) {
    link->Close();
  }
  for (auto &bus : c_vpoBuses) {
    bus->Close();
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
    // 8 bytes as two hex digits each need 16 characters plus the terminator; each snprintf of size
    // 3 writes two digits and a terminator that the next byte's digits overwrite.
    char id[17];
    for (int b = 0; b < 8; ++b) {
      std::snprintf(id + 2 * b, 3, "%02X", config.aDeviceId[static_cast<size_t>(b)]);
    }
    std::string line = "sensor " + std::to_string(i) + " device " + id + " model " + std::to_string(config.u32Model);
    if (!config.bSerial) {
      const KTX_SimUdpLink &link = *c_vpoUdp[static_cast<size_t>(c_vi32Link[i])];
      line += " udp " + KTX_SimUdpLink::Endpoint(link.u32BindIp, link.u16Port);
    } else {
      const KTX_SimBus &bus = *c_vpoBuses[static_cast<size_t>(c_vi32Link[i])];
      // Before the bus is opened the slave path is empty and the bus name is shown instead.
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
  // An index out of range or a serial sensor yields port 0.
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
  // An index out of range or a UDP sensor yields an empty path.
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
  // The status is computed at the current clock reading.
  return c_vpoSensors[p_i32Sensor]->GetStatus(NowMs());
}

std::vector<KTX_SensorSim::Captured> KTX_SensorSim::TakeCaptured() {
  OsalThreadMutexGuard guard(c_oLock);
  std::vector<Captured> taken;
  // The swap hands the list over and leaves it empty, so each captured message is returned once.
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
  // A second Start while the loop thread runs returns OK without a new thread.
  if (c_oThread.joinable()) {
    return KTX_RC_OK;
  }
  // The flag is cleared before the thread starts, so an earlier Stop does not end the new loop at
  // once.
  c_bStop.store(false);
  c_oThread = std::thread([this] { Run(); });
  return KTX_RC_OK;
}

void KTX_SensorSim::Stop() {
  // The flag is set before the wake-up, so the loop sees it as soon as its wait returns.
  c_bStop.store(true);
  WakeLoop();
  if (c_oThread.joinable()) {
    c_oThread.join();
  }
}

void KTX_SensorSim::WakeLoop() {
  // Only a write to an eventfd: safe in a signal handler.
  if (c_iWakeFd >= 0) {
    // Adds one to the eventfd counter; the loop reads it back to zero.
    const uint64_t one = 1;
    (void)!write(c_iWakeFd, &one, sizeof one);
  }
}

void KTX_SensorSim::StartLinkReaders() {
  OsalThreadMutexGuard guard(c_oLock);
  for (auto &link : c_vpoUdp) {
    // Only links with a bound socket and no reader yet get one; the thread holds a raw pointer
    // that stays valid while c_vpoUdp owns the link.
    if (link->iFd >= 0 && !link->oReader.joinable()) {
      KTX_SimUdpLink *served = link.get();
      link->oReader = std::thread([this, served] { ServeUdp(*served); });
    }
  }
}

// The threads are collected under the lock but joined outside it: each reader takes c_oLock per
// datagram, so joining while holding it could wait forever.
void KTX_SensorSim::StopLinkReaders() {
  std::vector<std::thread> readers;
  {
    OsalThreadMutexGuard guard(c_oLock);
    for (auto &link : c_vpoUdp) {
      if (!link->oReader.joinable()) {
        continue;
      }
      link->WakeReader();
      readers.push_back(std::move(link->oReader));
    }
  }
  for (std::thread &reader : readers) {
    reader.join();
  }
}

void KTX_SensorSim::ServeUdp(KTX_SimUdpLink &p_roLink) {
  const int fd = p_roLink.iFd;
  // recvfrom blocks; a failure, including a reader woken for shutdown, goes back to the stop test.
  // A datagram over 4096 bytes is truncated.
  while (!c_bStop.load()) {
    uint8_t buffer[4096];
    sockaddr_in from {};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (got < 0 || c_bStop.load()) {
      continue;
    }
    // The lock is taken only after the receive, so a waiting reader never holds up the loop or the
    // other readers.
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

// next starts at now + 500 and is lowered to each sensor's due time and the earliest held message:
// at now 1000 with sensors due 1200 and 1800 and a message held to 1100, it returns 1100.
uint64_t KTX_SensorSim::RunTimers(uint64_t p_u64NowMs) {
  uint64_t next = p_u64NowMs + c_u64MaxWaitMs;
  for (auto &sensor : c_vpoSensors) {
    const uint64_t due = sensor->Tick(p_u64NowMs);
    next = due < next ? due : next;
  }
  // Held messages whose time has come; handling one may hold others.
  KTX_SimFaultPipe::Held item;
  // Handling an item may hold new ones, so the count cap bounds one call's work at 10000 items.
  for (size_t guard = 0; guard < 10000 && c_oFaultPipe.TakeDue(p_u64NowMs, item); ++guard) {
    switch (item.eKind) {
    // Released items are passed with faults off, so a message is faulted once; frames keep their
    // copy flag.
    case KTX_SimFaultPipe::INBOUND_DATAGRAM:
      InboundDatagram(*c_vpoUdp[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), item.u32Ip,
                      item.u16Port, false);
      break;
    case KTX_SimFaultPipe::OUTBOUND_DATAGRAM:
      SendDatagram(*c_vpoUdp[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), item.u32Ip, item.u16Port,
                   false);
      break;
    case KTX_SimFaultPipe::INBOUND_FRAME:
      InboundFrame(*c_vpoBuses[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), false, item.bCopy);
      break;
    case KTX_SimFaultPipe::OUTBOUND_FRAME:
      SendFrame(*c_vpoBuses[static_cast<size_t>(item.i32Link)], std::move(item.vu8Bytes), false);
      break;
    }
  }
  // Asked after the releases, so messages held while handling them count too.
  const uint64_t held = c_oFaultPipe.NextDue();
  next = held < next ? held : next;
  return next;
}

void KTX_SensorSim::Run() {
  StartLinkReaders();
  std::vector<pollfd> fds;
  // What each descriptor is: a UDP link (index) or a bus (-1 - index), or the wake-up.
  std::vector<int32_t> owners;
  // Each pass rebuilds the descriptor list under the lock, waits without it, then handles what is
  // ready under the lock again.
  while (!c_bStop.load()) {
    uint64_t next = 0;
    {
      OsalThreadMutexGuard guard(c_oLock);
      next = RunTimers(NowMs());
      c_u64LoopWakeMs = next;
      fds.clear();
      owners.clear();
      // The wake-up is always first, marked INT32_MIN; when c_iWakeFd is -1, poll ignores a
      // negative descriptor.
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
        // Bus b is stored as -1 - b, so bus 0 is -1 and bus 2 is -3, and never collides with a UDP
        // index of 0 or more.
        owners.push_back(-1 - static_cast<int32_t>(b));
      }
    }
    const uint64_t now = NowMs();
    // RunTimers never returns later than its now plus 500 ms, so the wait is at most 500 ms, and 0
    // when the deadline has passed.
    const int wait = next > now ? static_cast<int>(next - now) : 0;
    const int ready = poll(fds.data(), fds.size(), wait);
    // An interrupted wait leaves ready negative, so nothing is handled and the next pass begins.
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
        // Reading the counter back to zero keeps the next poll from returning at once.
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
  // Joins the readers after the stop flag is set, so each leaves its receive loop.
  StopLinkReaders();
}

void KTX_SensorSim::ReadUdp(KTX_SimUdpLink &p_roLink, int p_iFd) {
  // One datagram per readiness: the wait reports the socket again while more
  // are queued, which keeps the other links served and saves the read that
  // would only find the socket empty.
  uint8_t buffer[4096];
  sockaddr_in from {};
  socklen_t length = sizeof from;
  // MSG_DONTWAIT keeps a spurious readiness from blocking the loop.
  const ssize_t got = recvfrom(p_iFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
  if (got < 0) {
    return;
  }
  InboundDatagram(p_roLink, std::vector<uint8_t>(buffer, buffer + got), ntohl(from.sin_addr.s_addr),
                  ntohs(from.sin_port), true);
}

void KTX_SensorSim::ReadBus(KTX_SimBus &p_roBus) {
  // At most 64 reads per readiness, so one busy bus cannot hold up the rest; a read of 0 or less
  // ends the turn.
  for (int n = 0; n < 64; ++n) {
    uint8_t buffer[4096];
    const ssize_t got = read(p_roBus.iMaster, buffer, sizeof buffer);
    if (got <= 0) {
      return;
    }
    // The line echoes every byte to everyone on it, the sender included.
    WriteBus(p_roBus, buffer, static_cast<size_t>(got));
    // The bytes go to the bus's first sensor, which only selects the bus and its deframer;
    // InboundFrame then serves every sensor on it.
    ProcessSerial(p_roBus.vi32Sensors.front(), buffer, static_cast<int32_t>(got));
  }
}

void KTX_SensorSim::WriteBus(KTX_SimBus &p_roBus, const uint8_t *p_pu8Data, size_t p_szLength) {
  // Without links the bytes are captured as serial, with address and port 0.
  if (!c_bLinks) {
    c_voCaptured.push_back({true, 0, 0, std::vector<uint8_t>(p_pu8Data, p_pu8Data + p_szLength)});
    return;
  }
  // Write reports how many bytes did not fit.
  const size_t lost = p_roBus.Write(p_pu8Data, p_szLength);
  if (lost > 0) {
    c_oTraffic.Line(p_roBus.strLabel, "bus full: %zu of %zu bytes lost", lost, p_szLength);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Messages in and out

void KTX_SensorSim::ProcessDatagram(int32_t p_i32Sensor, const uint8_t *p_pu8Data, int32_t p_i32Length,
                                    uint32_t p_u32PeerIp, uint16_t p_u16PeerPort) {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || c_vpoSensors[p_i32Sensor]->GetConfig().bSerial ||
      p_i32Length < 0) {
    return;
  }
  // Timers run first, so sensor states and held messages are current before the datagram is
  // handled.
  RunTimers(NowMs());
  InboundDatagram(*c_vpoUdp[static_cast<size_t>(c_vi32Link[p_i32Sensor])],
                  std::vector<uint8_t>(p_pu8Data, p_pu8Data + p_i32Length), p_u32PeerIp, p_u16PeerPort, true);
}

void KTX_SensorSim::InboundDatagram(KTX_SimUdpLink &p_roLink, std::vector<uint8_t> p_vu8Bytes, uint32_t p_u32PeerIp,
                                    uint16_t p_u16PeerPort, bool p_bFaults) {
  // One fault decision per message: Apply may drop it (false ends it here) or change the bytes; a
  // duplicate makes two copies, each either held for the delay or handled at once with faults off.
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roLink.oFaults.Next(KTX_SIM_INBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!c_oFaultPipe.Apply(p_roLink.strName, decision, KTX_SIM_INBOUND, p_vu8Bytes)) {
      return;
    }
    const int copies = decision.bDuplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      if (decision.u32DelayMs != 0) {
        Delay(KTX_SimFaultPipe::INBOUND_DATAGRAM, UdpIndex(p_roLink), decision.u32DelayMs, p_vu8Bytes, p_u32PeerIp,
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
  // Every sensor sharing the link is served the same bytes with the same peer.
  for (int32_t sensor : p_roLink.vi32Sensors) {
    c_oDispatcher.Serve(sensor, p_vu8Bytes, peer, &p_roLink, nullptr, false, NowMs());
  }
}

void KTX_SensorSim::ProcessSerial(int32_t p_i32Sensor, const uint8_t *p_pu8Data, int32_t p_i32Length) {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Sensor < 0 || p_i32Sensor >= GetSensorCount() || !c_vpoSensors[p_i32Sensor]->GetConfig().bSerial ||
      p_i32Length < 0) {
    return;
  }
  RunTimers(NowMs());
  KTX_SimBus &bus = *c_vpoBuses[static_cast<size_t>(c_vi32Link[p_i32Sensor])];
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

void KTX_SensorSim::InboundFrame(KTX_SimBus &p_roBus, std::vector<uint8_t> p_vu8Bytes, bool p_bFaults, bool p_bCopy) {
  if (p_bFaults) {
    const KTX_SimFaultDecision decision = p_roBus.oFaults.Next(KTX_SIM_INBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!c_oFaultPipe.Apply(p_roBus.strLabel, decision, KTX_SIM_INBOUND, p_vu8Bytes)) {
      return;
    }
    const int copies = decision.bDuplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      if (decision.u32DelayMs != 0) {
        // The second copy (c > 0) is marked as the copy, delayed or not, so the dispatcher can
        // tell it apart.
        Delay(KTX_SimFaultPipe::INBOUND_FRAME, BusIndex(p_roBus), decision.u32DelayMs, p_vu8Bytes, 0, 0, c > 0);
      } else {
        InboundFrame(p_roBus, p_vu8Bytes, false, c > 0);
      }
    }
    return;
  }
  KTX_SimPeer peer;
  peer.bSerial = true;
  for (int32_t sensor : p_roBus.vi32Sensors) {
    c_oDispatcher.Serve(sensor, p_vu8Bytes, peer, nullptr, &p_roBus, p_bCopy, NowMs());
  }
}

void KTX_SensorSim::Transmit(KTX_SimDispatcher::Request &p_roRequest, std::vector<uint8_t> p_vu8Bytes, const std::string &p_strText) {
  const KTX_SimPeer &peer = *p_roRequest.poPeer;
  uint32_t toIp = peer.u32Ip;
  // Only a UDP link answers by broadcast: the link's broadcast address with the peer's port.
  const bool broadcast = p_roRequest.bBroadcastResponse && p_roRequest.poLink != nullptr;
  if (broadcast) {
    toIp = p_roRequest.poLink->u32BroadcastIp;
  }
  if (c_oTraffic.IsWanted()) {
    // The log shows the broadcast endpoint when broadcasting, otherwise the request's own sender
    // text.
    const std::string to = broadcast ? KTX_SimUdpLink::Endpoint(toIp, peer.u16Port) : p_roRequest.strFrom;
    c_oTraffic.Line(p_roRequest.strLabel, "->> %s  %s", to.c_str(), p_strText.c_str());
  }
  if (p_roRequest.poLink != nullptr) {
    SendDatagram(*p_roRequest.poLink, std::move(p_vu8Bytes), toIp, peer.u16Port, true);
  } else {
    SendFrame(*p_roRequest.poBus, std::move(p_vu8Bytes), true);
  }
}

void KTX_SensorSim::SendDatagram(KTX_SimUdpLink &p_roLink, std::vector<uint8_t> p_vu8Bytes, uint32_t p_u32Ip,
                                 uint16_t p_u16Port, bool p_bFaults) {
  // With a non-zero delay every copy is held and nothing is sent now; otherwise the copies go at
  // once.
  int copies = 1;
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roLink.oFaults.Next(KTX_SIM_OUTBOUND, static_cast<int32_t>(p_vu8Bytes.size()));
    if (!c_oFaultPipe.Apply(p_roLink.strName, decision, KTX_SIM_OUTBOUND, p_vu8Bytes)) {
      return;
    }
    copies = decision.bDuplicate ? 2 : 1;
    if (decision.u32DelayMs != 0) {
      for (int c = 0; c < copies; ++c) {
        Delay(KTX_SimFaultPipe::OUTBOUND_DATAGRAM, UdpIndex(p_roLink), decision.u32DelayMs, p_vu8Bytes, p_u32Ip, p_u16Port);
      }
      return;
    }
  }
  for (int c = 0; c < copies; ++c) {
    // Without links, or with the socket not bound, each copy is captured with its destination.
    if (!c_bLinks || p_roLink.iFd < 0) {
      c_voCaptured.push_back({false, p_u32Ip, p_u16Port, p_vu8Bytes});
      continue;
    }
    // A failed send is logged with errno and does not stop the other copy.
    if (!p_roLink.SendTo(p_vu8Bytes, p_u32Ip, p_u16Port)) {
      c_oTraffic.Line(p_roLink.strName, "send to %s failed: %s", KTX_SimUdpLink::Endpoint(p_u32Ip, p_u16Port).c_str(),
                      std::strerror(errno));
    }
  }
}

// Same decisions as SendDatagram; the bytes are already framed and every copy goes through
// WriteBus, so without links they are captured.
void KTX_SensorSim::SendFrame(KTX_SimBus &p_roBus, std::vector<uint8_t> p_vu8Framed, bool p_bFaults) {
  int copies = 1;
  if (p_bFaults) {
    const KTX_SimFaultDecision decision =
        p_roBus.oFaults.Next(KTX_SIM_OUTBOUND, static_cast<int32_t>(p_vu8Framed.size()));
    if (!c_oFaultPipe.Apply(p_roBus.strLabel, decision, KTX_SIM_OUTBOUND, p_vu8Framed)) {
      return;
    }
    copies = decision.bDuplicate ? 2 : 1;
    if (decision.u32DelayMs != 0) {
      for (int c = 0; c < copies; ++c) {
        Delay(KTX_SimFaultPipe::OUTBOUND_FRAME, BusIndex(p_roBus), decision.u32DelayMs, p_vu8Framed, 0, 0);
      }
      return;
    }
  }
  for (int c = 0; c < copies; ++c) {
    WriteBus(p_roBus, p_vu8Framed.data(), p_vu8Framed.size());
  }
}
