// The device link end to end: channels, protocol, transports and the reactor's
// workers against the sensor emulator over UDP on 127.0.0.1 and over ptys.

#include "LinkPeer.h"

#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/ProtocolSupervisorMaster.h"
#include "link/TransportList.h"
#include "link/TransportRs485.h"
#include "link/TransportUdp.h"
#include "operations/ComLearn.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/Thread.h"
#include "sensor-sim/SensorSim.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>

namespace {

std::unique_ptr<KTX_SensorSim> StartUdpSensor(const KTX_SimFaultRates &p_roFaults = {}, uint64_t p_u64Seed = 7,
                                              bool p_bAnswersOnly = false) {
  KTX_SimOptions options;
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  options.voSensors.push_back(sensor);
  options.u64Seed = p_u64Seed;
  if (!p_bAnswersOnly) {
    options.aoFaults[KTX_SIM_INBOUND] = p_roFaults;
  }
  options.aoFaults[KTX_SIM_OUTBOUND] = p_roFaults;
  auto sim = std::make_unique<KTX_SensorSim>(options);
  EXPECT_EQ(sim->Start(), KTX_RC_OK);
  return sim;
}

// An address parsed from its text, living where it is declared.
struct Address : KTX_DeviceAddress {
  explicit Address(const std::string &p_strText) {
    SetStackVariable();
    EXPECT_EQ(Parse(p_strText.c_str()), KTX_RC_OK) << p_strText;
  }
};

std::string Udp(uint16_t p_u16Port) { return "127.0.0.1:" + std::to_string(p_u16Port); }

// A folder of COMn links for the serial tests.
std::string ComFolder() {
  char cwd[1024];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = std::string(cwd) + "/com";
  ::mkdir(dir.c_str(), 0700);
  setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
  return dir;
}

// p_u32AnswerDelayMs: every answer is held back this long on its line.
std::unique_ptr<KTX_SensorSim> StartSerialSensors(const std::string &p_strComDir, const std::vector<int32_t> &p_vi32Ports,
                                                  uint32_t p_u32AnswerDelayMs = 0) {
  KTX_SimOptions options;
  options.strComDir = p_strComDir;
  if (p_u32AnswerDelayMs != 0) {
    options.aoFaults[KTX_SIM_OUTBOUND].f64Delay = 1.0;
    options.u32FaultDelayMs = p_u32AnswerDelayMs;
  }
  for (int32_t port : p_vi32Ports) {
    KTX_SimSensorConfig sensor;
    sensor.bSerial = true;
    sensor.strBus = "bus" + std::to_string(port);
    sensor.i32ComPort = port;
    sensor.aDeviceId[7] = static_cast<uint8_t>(port);
    options.voSensors.push_back(sensor);
  }
  auto sim = std::make_unique<KTX_SensorSim>(options);
  EXPECT_EQ(sim->Start(), KTX_RC_OK);
  return sim;
}

class DeviceLink : public ::testing::Test {
protected:
  void SetUp() override { UseFreshLogFile(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override {
    c_oReactor.Stop();
    OsalSetTestClockSpeed(1);
  }

  // Sends one request through the channel for p_roAddress.
  int32_t Send(RecordingOperation &p_roOp, const KTX_DeviceAddress &p_roAddress, uint16_t p_u16Id,
               KTX_MessageSupervisor **p_ppoRequest = nullptr) {
    KTX_Channel *channel = nullptr;
    EXPECT_EQ(c_oChannels.GetChannel(p_roAddress, channel), KTX_RC_OK);
    KTX_MessageSupervisor *request = p_roOp.NewRequest(p_roAddress, p_u16Id);
    if (p_ppoRequest != nullptr) *p_ppoRequest = request;
    return channel->Submit(request);
  }

  ReactorUnderTest c_oReactor;
  KTX_ChannelList c_oChannels;
};

TEST_F(DeviceLink, UdpRequestIsAnsweredThroughTheEthernetWorker) {
  auto sim = StartUdpSensor();
  const Address sensor(Udp(sim->GetUdpPort(0)));
  RecordingOperation *op = new RecordingOperation();
  ASSERT_EQ(Send(*op, sensor, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  const auto outcome = op->Outcomes()[0];
  EXPECT_TRUE(outcome.bAnswered);
  EXPECT_EQ(outcome.i32ResponseProtocol, 180);
  EXPECT_EQ(outcome.u16ResponseId, KTX_SMI_HELLO);
  EXPECT_EQ(outcome.i32ResponseResult, KTX_RC_OK);
  EXPECT_FALSE(outcome.vu8Payload.empty());

  // The worker that carried it exists under its name; the channel is shared by every Ethernet address.
  bool found = false;
  for (int32_t i = 0; i < c_oReactor.Get()->GetWorkerCount(); ++i) {
    found = found || std::string(c_oReactor.Get()->GetWorker(i)->GetThreadName()) == "ReactorEthernet";
  }
  EXPECT_TRUE(found);
  KTX_Channel *a = nullptr, *b = nullptr;
  c_oChannels.GetChannel(sensor, a);
  c_oChannels.GetChannel(Address(Udp(9)), b);
  EXPECT_EQ(a, b);
  op->Release(outcome.poRequest);
  op->Delete();
  sim->Stop();
}

TEST_F(DeviceLink, BackToBackRequestsGoOutOneAfterTheOther) {
  ManualClock clock;
  // Nobody answers: the first request stays on the wire until its deadline.
  const Address nobody(Udp(9));
  RecordingOperation *op = new RecordingOperation();
  KTX_MessageSupervisor *first = nullptr, *second = nullptr;
  ASSERT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &first), KTX_RC_OK);
  first->SetRetries(0);
  ASSERT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &second), KTX_RC_OK);
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(nobody, channel), KTX_RC_OK);
  KTX_Protocol *protocol = channel->GetProtocol();
  EXPECT_EQ(protocol->GetPendingCount(), 1);
  EXPECT_EQ(protocol->GetHeldBackCount(), 1);
  EXPECT_NE(first->GetSequence(), 0);
  EXPECT_EQ(second->GetSequence(), 0) << "held back: not even encoded";
  const uint32_t firstDeadline = first->c_u32Deadline;
  // Just before the deadline nothing changes (the clock stays where it is: the
  // worker runs its own passes meanwhile).
  EXPECT_EQ(protocol->GetTimeOutMs(firstDeadline - 1), 1);
  EXPECT_EQ(protocol->GetHeldBackCount(), 1);
  EXPECT_TRUE(op->Outcomes().empty());
  // At the deadline the first times out and the second goes out.
  clock.Set(firstDeadline);
  ASSERT_TRUE(op->WaitForCount(1));
  ASSERT_TRUE(WaitFor([&] { return protocol->GetHeldBackCount() == 0 && protocol->GetPendingCount() == 1; }));
  const auto outcome = op->Outcomes()[0];
  EXPECT_EQ(outcome.poRequest, first);
  EXPECT_EQ(outcome.i32RequestResult, KTX_RC_TIME_OUT);
  EXPECT_NE(second->GetSequence(), 0);
  EXPECT_EQ(second->c_u32Deadline, firstDeadline + 2000) << "sent at the first one's deadline";
  op->Release(first);
  op->Release(second);
  op->Delete();
}

// A directed broadcast typed as a plain address carries no flag: the socket
// must be allowed to broadcast before anything asks for it.
TEST_F(DeviceLink, SocketMayBroadcastFromTheStartSoADirectedBroadcastAddressIsReached) {
  auto sim = StartUdpSensor();
  const Address sensor(Udp(sim->GetUdpPort(0)));
  RecordingOperation *op = new RecordingOperation();
  ASSERT_EQ(Send(*op, sensor, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(sensor, channel), KTX_RC_OK);
  const int fd = channel->GetTransport()->GetReadHandle();
  int on = -1;
  socklen_t length = sizeof on;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &length), 0);
  EXPECT_EQ(on, 1) << "set when the socket was made, before any broadcast";
  // The sensor on 127.0.0.1 listens on its subnet's broadcast address too.
  const Address subnet("127.255.255.255:" + std::to_string(sim->GetUdpPort(0)));
  ASSERT_FALSE(subnet.GetBroadcast());
  ASSERT_EQ(Send(*op, subnet, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(2));
  EXPECT_TRUE(op->Outcomes()[1].bAnswered);
  EXPECT_EQ(op->Outcomes()[1].i32ResponseResult, KTX_RC_OK);
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
  sim->Stop();
}

// Port 0 is an address no datagram can go to: the system refuses the send
// (EINVAL) on loopback, every time, as it refuses one without a route.
TEST_F(DeviceLink, DatagramTheSystemRefusesEndsItsRequestAtOnceWithTheSocketError) {
  ManualClock clock;
  Address refused("127.0.0.1");
  refused.SetPort(0);
  const Address nobody(Udp(9));
  RecordingOperation *op = new RecordingOperation();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(refused, channel), KTX_RC_OK);

  // Sent at once: the submit fails with the code and the request is the caller's again.
  KTX_MessageSupervisor *direct = op->NewRequest(refused, KTX_SMI_HELLO);
  bool settled = true;
  EXPECT_EQ(channel->Submit(direct, &settled), KTX_RC_SOCKET_ERROR);
  EXPECT_FALSE(settled);
  KTX_Protocol *protocol = channel->GetProtocol();
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(protocol->GetPendingCount(), 0);
  EXPECT_EQ(protocol->GetHeldBackCount(), 0);
  EXPECT_TRUE(op->Outcomes().empty());
  EXPECT_TRUE(LogContains("KTX_TransportUdp::SendMessage -- datagram to 127.0.0.1:0 refused: " +
                          std::string(strerror(EINVAL))));
  op->Release(direct);

  // Sent later by the worker (held back behind another request): settled with
  // the code in the pass that sends it, not retried, no time passing.
  KTX_MessageSupervisor *first = nullptr, *later = nullptr;
  ASSERT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &first), KTX_RC_OK);
  first->SetRetries(0);
  ASSERT_EQ(Send(*op, refused, KTX_SMI_HELLO, &later), KTX_RC_OK);
  EXPECT_EQ(protocol->GetHeldBackCount(), 1);
  const uint32_t due = first->c_u32Deadline;
  clock.Set(due);
  ASSERT_TRUE(op->WaitForCount(2));
  const auto outcome = op->Outcomes()[1];
  EXPECT_EQ(outcome.poRequest, later);
  EXPECT_EQ(outcome.i32RequestResult, KTX_RC_SOCKET_ERROR);
  EXPECT_FALSE(outcome.bAnswered);
  EXPECT_EQ(outcome.i32Retries, 4) << "a refused datagram is not sent again";
  EXPECT_EQ(outcome.u32Tick, due) << "settled before the clock moved on";
  EXPECT_EQ(clock.Get(), due);
  EXPECT_EQ(protocol->GetPendingCount(), 0);
  EXPECT_EQ(LogCount("127.0.0.1:0 refused"), 2);
  op->Release(first);
  op->Release(later);
  op->Delete();
}

// What an operation makes of it: a discovery on such a link fails with the code
// at its start instead of searching into its time-outs.
TEST_F(DeviceLink, DiscoveryOverARefusedAddressFailsAtOnceWithTheSocketError) {
  ManualClock clock;
  auto *address = new KTX_DeviceAddress();
  ASSERT_EQ(address->Parse("127.0.0.1"), KTX_RC_OK);
  address->SetPort(0);
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(*address, channel), KTX_RC_OK);
  auto *learn = new KTX_ComLearn();
  learn->AddLink(channel, address);
  address->Delete();
  EXPECT_EQ(learn->Run(), KTX_RC_SOCKET_ERROR);
  EXPECT_EQ(learn->GetState(), KTX_SM_STATE_FAILED);
  EXPECT_EQ(learn->GetLeafResult(), KTX_RC_SOCKET_ERROR);
  EXPECT_EQ(channel->GetProtocol()->GetPendingCount(), 0);
  learn->Delete();
}

TEST_F(DeviceLink, SendDelayHoldsTheRequestBackUntilItIsDue) {
  auto sim = StartUdpSensor();
  const Address sensor(Udp(sim->GetUdpPort(0)));
  ManualClock clock;
  RecordingOperation *op = new RecordingOperation();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(sensor, channel), KTX_RC_OK);
  KTX_MessageSupervisor *request = op->NewRequest(sensor, KTX_SMI_HELLO);
  request->c_i32SendDelay = 2000;
  const uint32_t submitted = clock.Get();
  ASSERT_EQ(channel->Submit(request), KTX_RC_OK);
  KTX_Protocol *protocol = channel->GetProtocol();
  EXPECT_EQ(protocol->GetHeldBackCount(), 1);
  EXPECT_EQ(protocol->GetPendingCount(), 0);
  EXPECT_EQ(request->c_u32SendTime, submitted + 2000);
  EXPECT_EQ(request->c_i32SendDelay, 0) << "the delay is used up";
  EXPECT_EQ(protocol->GetTimeOutMs(submitted + 1999), 1);
  EXPECT_EQ(request->GetSequence(), 0) << "not sent before it is due";
  clock.Set(submitted + 2000);
  ASSERT_TRUE(op->WaitForCount(1));
  EXPECT_TRUE(op->Outcomes()[0].bAnswered);
  EXPECT_EQ(request->c_u32Deadline, submitted + 4000);
  op->Release(request);
  op->Delete();
  sim->Stop();
}

// Discovery's way: one request, several answers, settled at its deadline.
TEST_F(DeviceLink, RequestCollectsSeveralResponsesAndEndsWithTimeOutKeepingThem) {
  KTX_SimFaultRates everyAnswerTwice;
  everyAnswerTwice.f64Duplicate = 1.0;
  auto sim = StartUdpSensor(everyAnswerTwice, 7, true);
  const Address sensor(Udp(sim->GetUdpPort(0)));
  ManualClock clock;
  RecordingOperation *op = new RecordingOperation();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(sensor, channel), KTX_RC_OK);
  KTX_MessageSupervisor *request = op->NewRequest(sensor, KTX_SMI_HELLO);
  request->SetRetries(0);
  request->SetExpectedResponses(16);
  request->c_i32TimeOut = 500;
  ASSERT_EQ(channel->Submit(request), KTX_RC_OK);
  KTX_Protocol *protocol = channel->GetProtocol();
  // Each answer puts it back among the pending requests, its parent not told.
  // (The protocol's lock covers matching a response and counting it.)
  ASSERT_TRUE(WaitFor([&] {
    KTX_ObjectLockGuard guard(*protocol);
    return request->GetChildCount() == 2 && protocol->GetPendingCount() == 1 && request->c_i32ExpectedResponses == 14;
  }));
  EXPECT_TRUE(op->Outcomes().empty());
  const uint32_t deadline = request->c_u32Deadline;
  EXPECT_EQ(deadline - clock.Get(), 2500u);
  clock.Set(deadline);
  ASSERT_TRUE(op->WaitForCount(1));
  const auto outcome = op->Outcomes()[0];
  EXPECT_EQ(outcome.i32RequestResult, KTX_RC_TIME_OUT);
  EXPECT_EQ(outcome.i32ChildCount, 2) << "the responses stay with the request";
  EXPECT_TRUE(outcome.bAnswered);
  EXPECT_EQ(outcome.i32ResponseSequence, request->GetSequence());
  EXPECT_EQ(protocol->GetPendingCount(), 0);
  op->Release(request);
  op->Delete();
  sim->Stop();
}

// The flash commit's way: the same request submitted again and again.
TEST_F(DeviceLink, ResubmittedRequestStartsAFreshRound) {
  auto sim = StartUdpSensor();
  const Address sensor(Udp(sim->GetUdpPort(0)));
  const Address nobody(Udp(9));
  OsalSetTestClockSpeed(10);
  RecordingOperation *op = new RecordingOperation();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(sensor, channel), KTX_RC_OK);
  KTX_MessageSupervisor *request = op->NewRequest(nobody, KTX_SMI_HELLO);
  request->SetRetries(1);
  // Round 1: nobody answers; both sends time out.
  ASSERT_EQ(channel->Submit(request), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  EXPECT_EQ(op->Outcomes()[0].i32RequestResult, KTX_RC_TIME_OUT);
  EXPECT_EQ(request->GetRetries(), 0);
  // Rounds 2 and 3 go to the sensor, each after a send delay.
  request->SetDestination(sensor);
  for (size_t round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round);
    request->c_i32SendDelay = 2000;
    ASSERT_EQ(channel->Submit(request), KTX_RC_OK);
    {
      // Held back for a while; the worker changes these only under this lock.
      KTX_ObjectLockGuard guard(*channel->GetProtocol());
      EXPECT_EQ(request->GetRetries(), 1) << "retries restored";
      EXPECT_EQ(request->c_i32ExpectedResponses, 1) << "expected responses restored";
      EXPECT_EQ(request->GetChildCount(), 0) << "the earlier round's response is dropped at once";
    }
    ASSERT_TRUE(op->WaitForCount(round));
    const auto outcome = op->Outcomes()[round - 1];
    EXPECT_TRUE(outcome.bAnswered);
    EXPECT_EQ(outcome.i32ChildCount, 1) << "the earlier round's response was dropped";
    EXPECT_EQ(outcome.i32ResponseSequence, request->GetSequence()) << "the answer read is this round's";
    EXPECT_EQ(outcome.i32RequestResult, KTX_RC_STATE_MACHINE_IN_PROGRESS);
  }
  // While a round runs, the request cannot be submitted again.
  request->c_i32SendDelay = 10000;
  ASSERT_EQ(channel->Submit(request), KTX_RC_OK);
  bool settled = true;
  EXPECT_EQ(channel->Submit(request, &settled), KTX_RC_INVALID_CALL);
  EXPECT_FALSE(settled);
  c_oReactor.Stop();
  ASSERT_TRUE(op->WaitForCount(4));
  EXPECT_EQ(op->Outcomes()[3].i32RequestResult, KTX_RC_ABORTED);
  op->Release(request);
  op->Delete();
  sim->Stop();
}

TEST_F(DeviceLink, EveryRequestIsSettledOnceUnderThirtyPercentLoss) {
  // 2 s deadlines pass in 20 ms.
  OsalSetTestClockSpeed(100);
  KTX_SimFaultRates faults;
  faults.f64Drop = 0.30;
  faults.f64Duplicate = 0.05;
  auto sim = StartUdpSensor(faults, 20261211);
  const Address sensor(Udp(sim->GetUdpPort(0)));
  RecordingOperation *op = new RecordingOperation();
  constexpr int kRequests = 200;
  std::map<KTX_Message *, int> sent;
  int answered = 0, timedOut = 0;
  // An operation keeps a handful of requests queued on the channel at a time
  // and lets go of each once it is settled (a machine has at most 20 children).
  constexpr size_t kWindow = 16;
  size_t released = 0;
  auto releaseSettled = [&] {
    const auto outcomes = op->Outcomes();
    for (; released < outcomes.size(); ++released) {
      const auto &o = outcomes[released];
      ASSERT_EQ(sent.count(o.poRequest), 1u);
      EXPECT_EQ(++sent[o.poRequest], 1) << "notified twice";
      if (o.bAnswered) {
        ++answered;
        EXPECT_EQ(o.i32ResponseResult, KTX_RC_OK);
      } else {
        ++timedOut;
        EXPECT_EQ(o.i32RequestResult, KTX_RC_TIME_OUT);
        EXPECT_EQ(o.i32Retries, 0) << "timed out only after all five sends";
      }
      op->Release(o.poRequest);
    }
  };
  for (int i = 0; i < kRequests; ++i) {
    if (static_cast<size_t>(i) >= kWindow) {
      ASSERT_TRUE(op->WaitForCount(static_cast<size_t>(i) - kWindow + 1, 60000));
      releaseSettled();
    }
    KTX_MessageSupervisor *request = nullptr;
    ASSERT_EQ(Send(*op, sensor, KTX_SMI_HELLO, &request), KTX_RC_OK);
    ASSERT_EQ(request->GetParent(), op);
    sent[request] = 0;
  }
  ASSERT_TRUE(op->WaitForCount(kRequests, 60000));
  releaseSettled();
  EXPECT_EQ(answered + timedOut, kRequests);
  EXPECT_GT(answered, kRequests * 3 / 4);
  EXPECT_TRUE(LogContains("Discarding unexpected message")) << "duplicated answers were thrown away";
  op->Delete();
  // Every request and every answer is gone once the operation has let go of them.
  // The emulator decodes and answers with messages of the same class in this
  // process (a held-back duplicate may still be in its hands): it stops first.
  c_oReactor.Stop();
  sim->Stop();
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current, 0);
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_COM_BASE).i32Current, 0);
}

TEST_F(DeviceLink, ShutdownWithRequestsInFlightSettlesThemAndStopsTheThreads) {
  // Nobody answers on this port: requests stay on the wire until the shutdown.
  const Address nobody(Udp(9));
  RecordingOperation *op = new RecordingOperation();
  KTX_MessageSupervisor *a = nullptr, *b = nullptr;
  ASSERT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &a), KTX_RC_OK);
  ASSERT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &b), KTX_RC_OK);
  KTX_MessageReactor *reactor = c_oReactor.Get();
  const uint32_t start = OsalGetTickCount();
  reactor->DoPreStop();
  reactor->DoStop();
  EXPECT_LT(OsalGetTickCount() - start, static_cast<uint32_t>(KTX_MessageReactor::c_i32MaxWaitMs + 100))
      << "all three threads stop within one reactor pass";
  EXPECT_TRUE(reactor->IsEthernetFinished());
  for (int32_t i = 0; i < reactor->GetWorkerCount(); ++i) {
    EXPECT_FALSE(reactor->GetWorker(i)->IsRunning());
  }
  ASSERT_TRUE(op->WaitForCount(2, 1000));
  for (const auto &o : op->Outcomes()) {
    EXPECT_FALSE(o.bAnswered);
    EXPECT_EQ(o.i32RequestResult, KTX_RC_ABORTED);
  }
  EXPECT_EQ(op->Outcomes().size(), 2u);
  // Once the link is closed a request fails at once and is told so.
  KTX_MessageSupervisor *late = nullptr;
  EXPECT_EQ(Send(*op, nobody, KTX_SMI_HELLO, &late), KTX_RC_OPERATION_FAILED);
  EXPECT_TRUE(LogContains("Failed.  No Transport"));
  ASSERT_TRUE(op->WaitForCount(3, 1000));
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
}

TEST_F(DeviceLink, UnexpectedResponseIsDiscarded) {
  KTX_SimFaultRates faults;
  faults.f64Duplicate = 1.0;
  auto sim = StartUdpSensor(faults);
  const Address sensor(Udp(sim->GetUdpPort(0)));
  RecordingOperation *op = new RecordingOperation();
  ASSERT_EQ(Send(*op, sensor, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  // The duplicate of the answer matches nothing pending any more.
  for (int i = 0; i < 200 && !LogContains("Discarding unexpected message"); ++i) {
    usleep(10000);
  }
  EXPECT_TRUE(LogContains("Discarding unexpected message"));
  EXPECT_EQ(op->Outcomes().size(), 1u);
  op->Release(op->Outcomes()[0].poRequest);
  op->Delete();
  sim->Stop();
}

TEST_F(DeviceLink, SerialRequestIsAnsweredAndItsEchoThrownAway) {
  const std::string dir = ComFolder();
  auto sim = StartSerialSensors(dir, {204});
  const Address sensor("COM204");
  RecordingOperation *op = new RecordingOperation();
  ASSERT_EQ(Send(*op, sensor, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  const auto outcome = op->Outcomes()[0];
  EXPECT_TRUE(outcome.bAnswered);
  EXPECT_EQ(outcome.i32ResponseProtocol, 178);
  EXPECT_TRUE(LogContains("Throwing away echoed Message"));
  EXPECT_TRUE(LogContains("opened COM204."));
  op->Release(outcome.poRequest);
  op->Delete();
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

TEST_F(DeviceLink, ComRangeOpensTheFirstPortThatExistsAndMovesForAnotherPort) {
  const std::string dir = ComFolder();
  auto sim = StartSerialSensors(dir, {204, 207});
  // COM202 and COM203 have no link in the folder and no such device.
  const Address range("COM202-205");
  const Address seven("COM207");
  RecordingOperation *op = new RecordingOperation();
  ASSERT_EQ(Send(*op, range, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(1));
  EXPECT_TRUE(op->Outcomes()[0].bAnswered);
  EXPECT_TRUE(LogContains("opened COM204."));
  ASSERT_EQ(Send(*op, seven, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(2));
  EXPECT_TRUE(op->Outcomes()[1].bAnswered);
  EXPECT_TRUE(LogContains("closed COM204."));
  EXPECT_TRUE(LogContains("opened COM207."));
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// Requests the sensor of one bus heard, from the emulator's traffic.
int RequestsHeard(const KTX_SensorSim &p_roSim, int32_t p_i32Port) {
  const std::string label = "pty bus" + std::to_string(p_i32Port);
  int heard = 0;
  for (const std::string &line : p_roSim.GetTrafficLog().GetLines()) {
    heard += line.find(label) != std::string::npos && line.find("<<- bus  seq=") != std::string::npos &&
             line.find("-->> KTX_SMI_HELLO") != std::string::npos ? 1 : 0;
  }
  return heard;
}

TEST_F(DeviceLink, SerialRequestPendingOnOnePortKeepsItsAnswerWhenAnotherPortIsSubmitted) {
  const std::string dir = ComFolder();
  // Answers take 300 ms: long enough for the second request to be submitted
  // while the first is still waiting.
  auto sim = StartSerialSensors(dir, {204, 207}, 300);
  const Address four("COM204");
  const Address seven("COM207");
  RecordingOperation *op = new RecordingOperation();
  KTX_MessageSupervisor *first = nullptr, *second = nullptr;
  ASSERT_EQ(Send(*op, four, KTX_SMI_HELLO, &first), KTX_RC_OK);
  ASSERT_EQ(Send(*op, seven, KTX_SMI_HELLO, &second), KTX_RC_OK);
  EXPECT_FALSE(LogContains("closed COM204.")) << "the port stays while its request waits";
  ASSERT_TRUE(op->WaitForCount(2));
  const auto outcomes = op->Outcomes();
  EXPECT_EQ(outcomes[0].poRequest, first);
  EXPECT_TRUE(outcomes[0].bAnswered);
  EXPECT_EQ(outcomes[0].i32Retries, KTX_Message::c_i32DefaultRetries) << "answered on its first send";
  EXPECT_EQ(outcomes[1].poRequest, second);
  EXPECT_TRUE(outcomes[1].bAnswered);
  EXPECT_EQ(outcomes[1].i32Retries, KTX_Message::c_i32DefaultRetries);
  // Each request went out once, and on its own port only.
  EXPECT_EQ(RequestsHeard(*sim, 204), 1);
  EXPECT_EQ(RequestsHeard(*sim, 207), 1);
  for (const auto &o : outcomes) op->Release(o.poRequest);
  op->Delete();
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

TEST_F(DeviceLink, FailedSerialMoveSettlesItsRequest) {
  const std::string dir = ComFolder();
  auto sim = StartSerialSensors(dir, {204});
  // COM250 has no link in the folder and /dev/ttyS249 does not exist.
  const Address missing("COM250");
  const Address four("COM204");
  RecordingOperation *op = new RecordingOperation();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(missing, channel), KTX_RC_OK);
  KTX_MessageSupervisor *request = op->NewRequest(missing, KTX_SMI_HELLO);
  bool settled = false;
  EXPECT_EQ(channel->Submit(request, &settled), KTX_RC_COM_OPEN_FAILED);
  EXPECT_TRUE(settled);
  ASSERT_EQ(op->Outcomes().size(), 1u) << "its parent heard of it before Submit returned";
  EXPECT_EQ(op->Outcomes()[0].i32RequestResult, KTX_RC_COM_OPEN_FAILED);
  EXPECT_EQ(channel->GetProtocol()->GetPendingCount(), 0);
  // The link carries on with the next port.
  ASSERT_EQ(Send(*op, four, KTX_SMI_HELLO), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(2));
  EXPECT_TRUE(op->Outcomes()[1].bAnswered);
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// An operation that lets go of its request inside its handler, on every way a
// request can end; the request may be freed while its notification unwinds.
TEST_F(DeviceLink, RequestReleasedInsideItsOwnHandlerOnEverySettlePath) {
  const std::string dir = ComFolder();
  auto serial = StartSerialSensors(dir, {204});
  auto udp = StartUdpSensor();
  const Address sensor(Udp(udp->GetUdpPort(0)));
  const Address nobody(Udp(9));
  const Address missing("COM250");
  OsalSetTestClockSpeed(20);
  // The emulator keeps a message per line for the frames it collects.
  const int32_t emulatorMessages = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current;
  RecordingOperation *op = new RecordingOperation(true);
  KTX_Channel *ethernet = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(sensor, ethernet), KTX_RC_OK);
  KTX_Channel *rs485 = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(missing, rs485), KTX_RC_OK);
  size_t expected = 0;
  // Answered.
  ASSERT_EQ(ethernet->Submit(op->NewRequest(sensor, KTX_SMI_HELLO)), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(++expected));
  EXPECT_TRUE(op->Outcomes().back().bAnswered);
  // Timed out.
  KTX_MessageSupervisor *unanswered = op->NewRequest(nobody, KTX_SMI_HELLO);
  unanswered->SetRetries(0);
  ASSERT_EQ(ethernet->Submit(unanswered), KTX_RC_OK);
  ASSERT_TRUE(op->WaitForCount(++expected));
  EXPECT_EQ(op->Outcomes().back().i32RequestResult, KTX_RC_TIME_OUT);
  // Aborted before it was sent.
  KTX_MessageSupervisor *aborted = op->NewRequest(sensor, KTX_SMI_HELLO);
  aborted->SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_OK);
  EXPECT_EQ(ethernet->Submit(aborted), KTX_RC_ABORTING);
  ASSERT_TRUE(op->WaitForCount(++expected));
  EXPECT_EQ(op->Outcomes().back().i32RequestResult, KTX_RC_ABORTED);
  // The serial port could not be moved to.
  EXPECT_EQ(rs485->Submit(op->NewRequest(missing, KTX_SMI_HELLO)), KTX_RC_COM_OPEN_FAILED);
  ASSERT_TRUE(op->WaitForCount(++expected));
  EXPECT_EQ(op->Outcomes().back().i32RequestResult, KTX_RC_COM_OPEN_FAILED);
  // Still waiting when the link closes, on the wire and held back.
  KTX_MessageSupervisor *waiting = op->NewRequest(nobody, KTX_SMI_HELLO);
  waiting->SetRetries(1000);
  ASSERT_EQ(ethernet->Submit(waiting), KTX_RC_OK);
  ASSERT_EQ(ethernet->Submit(op->NewRequest(nobody, KTX_SMI_HELLO)), KTX_RC_OK);
  c_oReactor.Stop();
  expected += 2;
  ASSERT_TRUE(op->WaitForCount(expected));
  EXPECT_EQ(op->Outcomes().back().i32RequestResult, KTX_RC_ABORTED);
  // No transport any more.
  EXPECT_EQ(ethernet->Submit(op->NewRequest(sensor, KTX_SMI_HELLO)), KTX_RC_OPERATION_FAILED);
  ASSERT_TRUE(op->WaitForCount(++expected));
  EXPECT_EQ(op->Outcomes().back().i32RequestResult, KTX_RC_OPERATION_FAILED);
  EXPECT_EQ(op->Outcomes().size(), expected);
  op->Delete();
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current, emulatorMessages)
      << "every request and response is gone";
  udp->Stop();
  serial->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// Reads from a descriptor until p_u8Last has come (bounded), for the test's end of a pty.
std::vector<uint8_t> ReadUntil(int p_iFd, uint8_t p_u8Last) {
  std::vector<uint8_t> bytes;
  for (int round = 0; round < 200 && (bytes.empty() || bytes.back() != p_u8Last); ++round) {
    pollfd pfd{p_iFd, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    uint8_t chunk[256];
    const ssize_t n = ::read(p_iFd, chunk, sizeof chunk);
    if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

TEST_F(DeviceLink, EscapeByteEndingAReadWaitsForItsByteAcrossAnEmptyRead) {
  const std::string dir = ComFolder();
  int bus = -1, port = -1;
  char name[256];
  ASSERT_EQ(openpty(&bus, &port, name, nullptr, nullptr), 0);
  ::close(port);
  ASSERT_EQ(::symlink(name, (dir + "/COM230").c_str()), 0);
  // A serial link driven by this thread alone: the test plays the sensor and
  // decides what each read brings.
  KTX_ProtocolSupervisorMaster *protocol = new KTX_ProtocolSupervisorMaster();
  KTX_TransportRs485 *transport = new KTX_TransportRs485();
  ASSERT_EQ(protocol->Register(transport), KTX_RC_OK);
  const Address com("COM230");
  ASSERT_EQ(transport->SetAddress(com), KTX_RC_OK);
  RecordingOperation *op = new RecordingOperation();
  KTX_MessageSupervisor *request = op->NewRequest(com, KTX_SMI_GET);
  ASSERT_EQ(protocol->SendMessage(request), KTX_RC_OK);
  const std::vector<uint8_t> sent = ReadUntil(bus, 0xAB);
  KTX_MessageSupervisor *heard = KTX_MessageSupervisor::NewMessage();
  int32_t consumed = 0;
  ASSERT_EQ(heard->Deframe(sent.data(), static_cast<int32_t>(sent.size()), &consumed), KTX_RC_OK);
  ASSERT_EQ(heard->Decode(heard->GetReceivedLength()), KTX_RC_OK);
  // The answer carries 0xAA, which goes on the line as A0 3A.
  const uint8_t payload[] = {0x01, 0xAA, 0x02};
  KTX_MessageSupervisor *answer = KTX_MessageSupervisor::NewMessage();
  answer->SetMessageId(KTX_SMI_GET);
  answer->PutBytes(payload, sizeof payload);
  ASSERT_EQ(answer->EncodeResponse(heard->GetProtocol(), static_cast<uint16_t>(heard->GetSequence()), KTX_RC_OK),
            KTX_RC_OK);
  std::vector<uint8_t> framed(4096);
  int32_t length = 0;
  ASSERT_EQ(answer->Frame(framed.data(), static_cast<int32_t>(framed.size()), &length), KTX_RC_OK);
  framed.resize(static_cast<size_t>(length));
  heard->Delete();
  answer->Delete();
  const size_t escape = static_cast<size_t>(std::find(framed.begin() + 1, framed.end(), 0xA0) - framed.begin());
  ASSERT_LT(escape + 1, framed.size());
  auto deliver = [&](size_t p_szFrom, size_t p_szTo) {
    ASSERT_EQ(::write(bus, framed.data() + p_szFrom, p_szTo - p_szFrom), static_cast<ssize_t>(p_szTo - p_szFrom));
    pollfd pfd{transport->GetReadHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
    transport->ReadReady();
  };
  // The first read ends with the escape byte; then a readiness with no bytes.
  deliver(0, escape + 1);
  EXPECT_EQ(transport->ReadReady(), KTX_RC_BUFFER_EMPTY);
  deliver(escape + 1, framed.size());
  const auto outcomes = op->Outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].bAnswered);
  EXPECT_EQ(outcomes[0].vu8Payload, std::vector<uint8_t>(payload, payload + sizeof payload));
  op->Release(request);
  op->Delete();
  protocol->Close();
  transport->Delete();
  protocol->Delete();
  ::close(bus);
  unsetenv("TARNVEL_COM_DIR");
}

// In legacy mode the wizard's requests go without address part and CRC; the
// sensor answers in the same form and the wizard reads it (discovery's HELLO).
TEST_F(DeviceLink, LegacyModeRequestsAreAnsweredInTheLegacyForm) {
  const std::string dir = ComFolder();
  auto serial = StartSerialSensors(dir, {204});
  auto udp = StartUdpSensor();
  struct LegacyMode {
    LegacyMode() { KTX_MessageSupervisor::SetLegacyMode(true); }
    ~LegacyMode() { KTX_MessageSupervisor::SetLegacyMode(false); }
  } legacy;
  const Address addresses[] = {Address(Udp(udp->GetUdpPort(0))), Address("COM204")};
  const int32_t protocols[] = {180, 178};
  RecordingOperation *op = new RecordingOperation();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(protocols[i]);
    ASSERT_EQ(Send(*op, addresses[i], KTX_SMI_HELLO), KTX_RC_OK);
    ASSERT_TRUE(op->WaitForCount(i + 1));
    const auto outcome = op->Outcomes()[i];
    EXPECT_TRUE(outcome.bAnswered);
    EXPECT_EQ(outcome.i32ResponseProtocol, protocols[i]);
    EXPECT_EQ(outcome.i32ResponseResult, KTX_RC_OK);
    EXPECT_FALSE(outcome.vu8Payload.empty()) << "the sensor's identity";
    EXPECT_EQ(outcome.i32Retries, KTX_Message::c_i32DefaultRetries) << "answered at the first send";
  }
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
  udp->Stop();
  serial->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

} // namespace
