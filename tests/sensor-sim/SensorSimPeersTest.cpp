// What a sensor owes the master when the line misbehaves or the master does:
// duplicated requests are answered once and consistently, an abandoned write
// handle does not block later writers for ever, busy reads, its own message
// form, where it listens, and a clean refusal to start.

#include "SimTestSupport.h"

#include "support/TestDir.h"

#include "link/MessageIds.h"
#include "runtime/ReturnCode.h"
#include "support/NamespaceRequirement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int32_t Call(SimTestClient &p_roClient, uint16_t p_u16Id, const std::vector<uint8_t> &p_rvu8Payload,
             std::vector<uint8_t> *p_pvu8Out = nullptr) {
  return CallSensor(p_roClient, p_u16Id, p_rvu8Payload, p_pvu8Out);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> p_oValues) {
  std::vector<uint8_t> out;
  for (uint32_t v : p_oValues) {
    PutBe32(out, v);
  }
  return out;
}

struct LinkCase {
  const char *szName;
  bool bSerial;
};

void PrintTo(const LinkCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class SensorSimDuplicates : public ::testing::TestWithParam<LinkCase> {};

// The configuration download as the wizard's flash writer runs it: reboot into
// the flash-writing mode, open for writing, blocks of 512, FILE_WRITE_FLASH
// again until the countdown is 0, close, reboot into the normal program; every
// datagram or frame the sensor receives arrives twice.
TEST_P(SensorSimDuplicates, ConfigurationWriteCompletesWithEveryInboundRequestDuplicated) {
  KTX_SimOptions options;
  KTX_SimSensorConfig config = FastSensor(GetParam().bSerial);
  config.u32FlashMs = 300;
  options.voSensors.push_back(config);
  options.aoFaults[KTX_SIM_INBOUND].f64Duplicate = 1.0;
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  auto client = GetParam().bSerial ? SimTestClient::Pty(sim.GetPtyPath(0)) : SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
  ASSERT_NE(client, nullptr);

  auto reboot = [&](uint32_t p_u32Mode) {
    const uint32_t boots = sim.GetStatus(0).u32BootCount;
    ASSERT_EQ(Call(*client, KTX_SMI_SET_MODE, Words({0, 3, p_u32Mode})), KTX_RC_OK);
    ASSERT_TRUE(WaitUntil([&] {
      const KTX_SimSensorStatus status = sim.GetStatus(0);
      return status.u32BootCount > boots && !status.bRebooting;
    }));
    EXPECT_EQ(sim.GetStatus(0).u32ProgramMode & ~0xFFu, p_u32Mode);
  };
  reboot(1024);

  std::vector<uint8_t> data(1300);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  const uint32_t size = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> out;
  ASSERT_EQ(Call(*client, KTX_SMI_FILE_OPEN, Words({4, 2, 0, size, size}), &out), KTX_RC_OK);
  ASSERT_EQ(out.size(), 4u);
  const uint32_t handle = GetBe32(out, 0);
  EXPECT_EQ(sim.GetStatus(0).i32OpenFiles, 1) << "the repeated open must not open the file again";
  for (uint32_t at = 0; at < size; at += 512) {
    const uint32_t n = std::min<uint32_t>(512, size - at);
    std::vector<uint8_t> write = Words({handle, at, n});
    write.insert(write.end(), data.begin() + at, data.begin() + at + n);
    ASSERT_EQ(Call(*client, KTX_SMI_FILE_WRITE_DIRECT, write, &out), KTX_RC_OK) << "block at " << at;
    EXPECT_EQ(out, Words({handle, at, n}));
  }
  uint32_t countdown = 1;
  int polls = 0;
  for (; countdown != 0 && polls < 200; ++polls) {
    ASSERT_EQ(Call(*client, KTX_SMI_FILE_WRITE_FLASH, Words({handle}), &out), KTX_RC_OK);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(GetBe32(out, 0), handle);
    countdown = GetBe32(out, 4);
    ASSERT_LE(countdown, 500u);
    if (countdown != 0) {
      // The master polls on a period; here: until the sensor's clock has moved on.
      const uint64_t asked = KTX_SensorSim::NowMs();
      WaitUntil([&] { return KTX_SensorSim::NowMs() >= asked + 20; });
    }
  }
  EXPECT_EQ(countdown, 0u);
  EXPECT_GT(polls, 1) << "the countdown was to be polled";
  ASSERT_EQ(Call(*client, KTX_SMI_FILE_CLOSE, Words({handle})), KTX_RC_OK);
  reboot(768);
  const KTX_SimSensorStatus status = sim.GetStatus(0);
  EXPECT_EQ(status.vu8Config, data);
  EXPECT_EQ(status.u32ProgramMode, 768u) << "the configuration must be good at boot";
  EXPECT_EQ(status.i32OpenFiles, 0);
  sim.Stop();
  int repeated = 0;
  for (const std::string &line : sim.GetTrafficLog().GetLines()) {
    repeated += line.find("(repeated)") != std::string::npos ? 1 : 0;
  }
  EXPECT_GE(repeated, 6) << "every request was to arrive twice";
}

INSTANTIATE_TEST_SUITE_P(Links, SensorSimDuplicates,
                         ::testing::Values(LinkCase{"udp", false}, LinkCase{"pty", true}),
                         [](const ::testing::TestParamInfo<LinkCase> &p_roInfo) { return p_roInfo.param.szName; });

// Sensors without links: requests go in through ProcessDatagram and the answers
// come out of the capture list.
class SensorSimOffline : public ::testing::Test {
protected:
  void Open(const KTX_SimSensorConfig &p_roConfig) {
    KTX_SimOptions options;
    options.voSensors.push_back(p_roConfig);
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(c_poSim->Open(false), KTX_RC_OK);
  }
  // Encodes a request to the sensor (the sequence number is the next one).
  std::vector<uint8_t> Request(uint16_t p_u16Id, const std::vector<uint8_t> &p_rvu8Payload, int p_iOwnLegacy = -1) {
    KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
    KTX_DeviceAddress destination;
    destination.SetStackVariable();
    const uint8_t octets[4] = {127, 0, 0, 1};
    destination.SetIpv4(octets, 5150);
    destination.SetDeviceId(c_aDefaultId);
    message->SetDestination(destination);
    message->SetMessageId(p_u16Id);
    if (p_iOwnLegacy >= 0) {
      message->SetOwnLegacyMode(p_iOwnLegacy != 0);
    }
    PutPayload(*message, p_rvu8Payload);
    EXPECT_EQ(message->Encode(), KTX_RC_OK);
    std::vector<uint8_t> bytes(message->GetMessageData(), message->GetMessageData() + message->GetMessageLength());
    message->Delete();
    return bytes;
  }
  std::vector<std::vector<uint8_t>> Send(const std::vector<uint8_t> &p_rvu8Request, uint16_t p_u16Port = 40000) {
    c_poSim->ProcessDatagram(0, p_rvu8Request.data(), static_cast<int32_t>(p_rvu8Request.size()), 0x7F000001u,
                             p_u16Port);
    std::vector<std::vector<uint8_t>> answers;
    for (KTX_SensorSim::Captured &c : c_poSim->TakeCaptured()) {
      answers.push_back(std::move(c.vu8Bytes));
    }
    return answers;
  }
  // The handle of an open's answer, 0 when refused.
  static uint32_t Handle(const std::vector<uint8_t> &p_rvu8Answer) {
    int32_t result = -1;
    auto decoded = SimTestClient::Decode(p_rvu8Answer, &result);
    const std::vector<uint8_t> payload = decoded != nullptr ? PayloadOf(*decoded) : std::vector<uint8_t>();
    return result == KTX_RC_OK && payload.size() == 4 ? GetBe32(payload, 0) : 0;
  }

  std::unique_ptr<KTX_SensorSim> c_poSim;
};

TEST_F(SensorSimOffline, RepeatedRequestIsAnsweredWithTheFirstAnswerAndNotCarriedOutAgain) {
  Open(FastSensor(false));
  const std::vector<uint8_t> open = Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10}));
  const auto first = Send(open);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_NE(Handle(first[0]), 0u);
  EXPECT_EQ(Send(open), first) << "the same bytes from the same peer: the same answer";
  EXPECT_EQ(c_poSim->GetStatus(0).i32OpenFiles, 1);
  // The open again under a new sequence number (a retry after a lost answer)
  // is a new request: it replaces the handle.
  const auto retried = Send(Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10})));
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_NE(Handle(retried[0]), Handle(first[0]));
  EXPECT_EQ(c_poSim->GetStatus(0).i32OpenFiles, 1);
  // The same bytes from another peer are that peer's own request (and meet the
  // open write handle of the first peer).
  const auto other = Send(open, 40001);
  ASSERT_EQ(other.size(), 1u);
  int32_t result = 0;
  SimTestClient::Decode(other[0], &result);
  EXPECT_EQ(result, KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN);
  // After a reboot nothing is remembered: the repeat is carried out. (An empty
  // datagram moves the sensor's timers along.)
  const std::vector<uint8_t> hello = Request(KTX_SMI_SET_MODE, Words({0, 3, 768}));
  ASSERT_EQ(Send(hello).size(), 1u);
  ASSERT_TRUE(WaitUntil([&] {
    c_poSim->ProcessDatagram(0, nullptr, 0, 0x7F000001u, 40000);
    c_poSim->TakeCaptured();
    return c_poSim->GetStatus(0).u32BootCount == 2 && !c_poSim->GetStatus(0).bRebooting;
  }));
  EXPECT_EQ(Send(hello).size(), 1u);
  EXPECT_TRUE(WaitUntil([&] {
    c_poSim->ProcessDatagram(0, nullptr, 0, 0x7F000001u, 40000);
    return c_poSim->GetStatus(0).u32BootCount == 3;
  })) << "the order repeated after the reboot is a new order";
}

TEST_F(SensorSimOffline, AbandonedWriteHandleIsTakenOverByAnotherPeerOnceIdle) {
  KTX_SimSensorConfig config = FastSensor(false);
  config.u32WriteTakeOverMs = 300;
  Open(config);
  // Taken before the open: the sensor's idle time starts no earlier than this.
  const uint64_t opened = KTX_SensorSim::NowMs();
  const auto first = Send(Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10})), 40000);
  ASSERT_EQ(first.size(), 1u);
  const uint32_t abandoned = Handle(first[0]);
  ASSERT_NE(abandoned, 0u);
  // While the first writer may still be at work the file stays its own.
  const auto refused = Send(Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10})), 40001);
  ASSERT_EQ(refused.size(), 1u);
  int32_t result = 0;
  SimTestClient::Decode(refused[0], &result);
  if (KTX_SensorSim::NowMs() < opened + 300) {
    EXPECT_EQ(result, KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN);
  }
  uint32_t taken = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const auto answers = Send(Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10})), 40001);
    taken = answers.size() == 1 ? Handle(answers[0]) : 0;
    return taken != 0;
  }, 5000)) << "the idle handle blocks the file";
  EXPECT_GE(KTX_SensorSim::NowMs(), opened + 300);
  EXPECT_NE(taken, abandoned);
  EXPECT_EQ(c_poSim->GetStatus(0).i32OpenFiles, 1);
  // The first writer's handle is gone.
  const auto late = Send(Request(KTX_SMI_FILE_WRITE_DIRECT, Words({abandoned, 0, 0})), 40000);
  ASSERT_EQ(late.size(), 1u);
  SimTestClient::Decode(late[0], &result);
  EXPECT_EQ(result, KTX_RC_INVALID_PARAMETER);
}

// Handles are never taken from their holder to make room: the open past the
// last free handle is refused with 602 (a master that leaks handles fails), and
// the files already open stay usable.
TEST_F(SensorSimOffline, OpenPastTheLastFreeHandleIsRefusedAndTakesNoHandleAway) {
  Open(FastSensor(false));
  auto result = [](const std::vector<std::vector<uint8_t>> &p_rvAnswers) {
    int32_t rc = -1;
    if (p_rvAnswers.size() == 1) SimTestClient::Decode(p_rvAnswers[0], &rc);
    return rc;
  };
  std::vector<uint32_t> handles;
  for (int32_t i = 0; i < KTX_SimSensor::c_i32MaxOpenFiles; ++i) {
    const auto opened = Send(Request(KTX_SMI_FILE_OPEN, Words({3, 1, 0, 0, 0})), 40000);
    ASSERT_EQ(opened.size(), 1u);
    handles.push_back(Handle(opened[0]));
    ASSERT_NE(handles.back(), 0u) << "open " << i;
  }
  for (const uint16_t port : {40001, 40000}) {
    EXPECT_EQ(result(Send(Request(KTX_SMI_FILE_OPEN, Words({3, 1, 0, 0, 0})), port)),
              KTX_RC_FILE_TOO_MANY_FILES_ALREADY_OPEN)
        << "peer " << port;
    EXPECT_EQ(result(Send(Request(KTX_SMI_FILE_OPEN, Words({4, 2, 0, 10, 10})), port)),
              KTX_RC_FILE_TOO_MANY_FILES_ALREADY_OPEN)
        << "peer " << port;
  }
  EXPECT_EQ(c_poSim->GetStatus(0).i32OpenFiles, KTX_SimSensor::c_i32MaxOpenFiles);
  for (const uint32_t handle : handles) {
    EXPECT_EQ(result(Send(Request(KTX_SMI_FILE_READ_DIRECT, Words({handle, 0, 512})), 40000)), KTX_RC_OK)
        << "handle " << handle;
  }
  // A close makes room again.
  EXPECT_EQ(result(Send(Request(KTX_SMI_FILE_CLOSE, Words({handles.front()})), 40000)), KTX_RC_OK);
  const auto opened = Send(Request(KTX_SMI_FILE_OPEN, Words({3, 1, 0, 0, 0})), 40001);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(Handle(opened[0]), 0u);
}

TEST_F(SensorSimOffline, FirstReadsOfEachFileAnswerBusyWithoutData) {
  KTX_SimSensorConfig config = FastSensor(false);
  config.u32BusyReads = 2;
  Open(config);
  for (int file = 0; file < 2; ++file) {
    const auto opened = Send(Request(KTX_SMI_FILE_OPEN, Words({3, 1, 0, 0, 0})));
    ASSERT_EQ(opened.size(), 1u);
    const uint32_t handle = Handle(opened[0]);
    ASSERT_NE(handle, 0u);
    for (int read = 0; read < 3; ++read) {
      const auto answers = Send(Request(KTX_SMI_FILE_READ_DIRECT, Words({handle, 0, 512})));
      ASSERT_EQ(answers.size(), 1u);
      int32_t result = -1;
      auto decoded = SimTestClient::Decode(answers[0], &result);
      ASSERT_NE(decoded, nullptr);
      ASSERT_EQ(result, KTX_RC_OK);
      const std::vector<uint8_t> payload = PayloadOf(*decoded);
      ASSERT_GE(payload.size(), 21u);
      const uint32_t count = GetBe32(payload, 16);
      const uint8_t status = payload[20];
      if (read < 2) {
        EXPECT_EQ(status, 2) << "file " << file << " read " << read;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(GetBe32(payload, 12), 0u) << "the block address stays";
      } else {
        EXPECT_NE(status, 2);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(payload.size(), 21u + count);
      }
    }
  }
}

// The sensor's form is its own: the program-wide legacy mode of a master in the
// same process changes neither how it reads requests nor how it answers.
TEST_F(SensorSimOffline, EachSensorAnswersInItsOwnFormWhateverTheProgramsMode) {
  struct Case {
    bool bSensorLegacy;
    bool bProgramLegacy;
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    KTX_SimSensorConfig config = FastSensor(false);
    config.bLegacy = c.bSensorLegacy;
    Open(config);
    // A plain request with its CRC, as a master in plain form sends it.
    const std::vector<uint8_t> request = Request(KTX_SMI_HELLO, {}, 0);
    // Its sequence number follows the address options and the CRC.
    size_t at = 2;
    for (uint8_t option = 0; option < request[1]; ++option) {
      at += 2 + request[at + 1];
    }
    at += 4;
    ASSERT_LT(at + 1, request.size());
    const uint16_t sequence = static_cast<uint16_t>((request[at] << 8) | request[at + 1]);
    KTX_MessageSupervisor::SetLegacyMode(c.bProgramLegacy);
    const auto answers = Send(request);
    KTX_MessageSupervisor::SetLegacyMode(false);
    ASSERT_EQ(answers.size(), 1u) << "sensor legacy " << c.bSensorLegacy << ", program legacy " << c.bProgramLegacy;
    const std::vector<uint8_t> &answer = answers[0];
    ASSERT_GE(answer.size(), 7u);
    EXPECT_EQ(answer[0], 0xB4);
    if (c.bSensorLegacy) {
      // No address part and no CRC: two zero bytes, then the sequence number.
      EXPECT_EQ(answer[1], 0x00);
      EXPECT_EQ(answer[2], 0x00);
      EXPECT_EQ(answer[3], sequence >> 8);
      EXPECT_EQ(answer[4], sequence & 0xFF);
    } else {
      EXPECT_EQ(answer, ExpectedResponse(0xB4, {0x00}, sequence,
                                         KTX_RC_OK, KTX_SMI_HELLO, [] {
                                           std::vector<uint8_t> payload{0, 0, 0, 0x0A};
                                           payload.insert(payload.end(), c_aDefaultId.begin(), c_aDefaultId.end());
                                           payload.insert(payload.end(), c_aDefaultMac.begin(), c_aDefaultMac.end());
                                           return payload;
                                         }()));
    }
  }
}

TEST(SensorSimStart, StateFolderThatCannotBeCreatedRefusesToStartAndLeavesNothingBehind) {
  const std::string blocker = TestProcessDir() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  KTX_SimOptions options;
  options.voSensors.push_back(FastSensor(false));
  KTX_SimSensorConfig second = FastSensor(false);
  second.aDeviceId[7] = 2;
  second.strStateFolder = blocker + "/state";
  options.voSensors.push_back(second);
  KTX_SensorSim sim(options);
  EXPECT_EQ(sim.Open(true), KTX_RC_FILE_OPEN_FAILED);
  EXPECT_EQ(sim.GetSensorCount(), 0) << "no sensor may be left powered on";
  EXPECT_NE(sim.GetError().find(blocker + "/state"), std::string::npos) << sim.GetError();
  EXPECT_TRUE(sim.Describe().empty());
  // Refused again the same way, not half opened.
  EXPECT_EQ(sim.Open(true), KTX_RC_FILE_OPEN_FAILED);
  EXPECT_EQ(sim.GetSensorCount(), 0);
}

TEST(SensorSimBinding, SensorOnTheWildcardAddressAnswersDirectRequests) {
  KTX_SimOptions options;
  KTX_SimSensorConfig config = FastSensor(false);
  config.u32BindIp = 0;
  options.voSensors.push_back(config);
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  for (uint32_t ip : {0x7F000001u, 0x7F000002u}) {
    auto client = SimTestClient::Udp(ip, sim.GetUdpPort(0));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Call(*client, KTX_SMI_HELLO, {}), KTX_RC_OK) << std::hex << ip;
  }
  sim.Stop();
}

TEST(SensorSimBinding, SensorOnAHostAddressHearsItsSubnetsBroadcastAddress) {
  // 127.0.0.5 belongs to no interface: its subnet comes from its own mask.
  EXPECT_EQ(KTX_SimUdpLink::SubnetBroadcast(0x7F000005u, 0xFFFFFF00u), 0x7F0000FFu);
  // 127.0.0.1 is the loopback interface's, whose mask rules.
  EXPECT_EQ(KTX_SimUdpLink::SubnetBroadcast(0x7F000001u, 0xFFFFFF00u), 0x7FFFFFFFu);

  KTX_SimOptions options;
  KTX_SimSensorConfig config = FastSensor(false);
  config.u32BindIp = 0x7F000005u;
  config.u32NetMask = 0xFFFFFF00u;
  options.voSensors.push_back(config);
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  for (uint32_t to : {0x7F000005u, 0x7F0000FFu}) {
    auto client = SimTestClient::Udp(to, sim.GetUdpPort(0));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Call(*client, KTX_SMI_HELLO, {}), KTX_RC_OK) << std::hex << to;
  }
  sim.Stop();
}

// A LAN adapter in a network namespace of the test's own: the subnet's broadcast
// address comes from the interface (not from the sensor's wider mask), whether
// the address was added with a broadcast address ("brd +") or without one, and
// the sensor hears what is sent to it. Each runs in a child process; skipped
// where no network namespace can be made.
TEST(SensorSimBinding, SensorOnALanAddressHearsTheAdaptersBroadcastAddress) {
  for (const std::string brd : {" brd +", ""}) {
    SCOPED_TRACE("ip addr add 10.9.8.7/24" + brd);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNET) != 0) {
        _exit(77);
      }
      const std::string setUp = "ip link add v0 type veth peer name v1 >/dev/null 2>&1 && ip addr add 10.9.8.7/24" +
                                brd +
                                " dev v0 && ip link set v0 up && ip link set v1 up && "
                                "ip link set lo up && ip route add default dev v0";
      if (std::system(setUp.c_str()) != 0) {
        _exit(77);
      }
      if (KTX_SimUdpLink::SubnetBroadcast(0x0A090807u, 0xFF000000u) != 0x0A0908FFu) {
        _exit(1);
      }
      KTX_SimOptions options;
      KTX_SimSensorConfig config = FastSensor(false);
      config.u32BindIp = 0x0A090807u;
      config.u32NetMask = 0xFF000000u;
      options.voSensors.push_back(config);
      KTX_SensorSim sim(options);
      if (sim.Start() != KTX_RC_OK) {
        _exit(2);
      }
      int code = 0;
      for (uint32_t to : {0x0A090807u, 0x0A0908FFu, 0xFFFFFFFFu}) {
        auto client = SimTestClient::Udp(to, sim.GetUdpPort(0));
        ++code;
        if (client == nullptr || Call(*client, KTX_SMI_HELLO, {}) != KTX_RC_OK) {
          sim.Stop();
          _exit(10 + code);
        }
      }
      sim.Stop();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
      KTX_NAMESPACES_UNAVAILABLE("no network namespace with a veth pair here");
    }
    // 1: the broadcast address was not the adapter's; 2: no start; 11..13: no
    // answer to the host address, the subnet's broadcast, the limited broadcast.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

} // namespace
