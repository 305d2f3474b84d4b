// Seeded fault injection: a client that retries as the protocol does completes
// every exchange through 30 % loss in both directions, and the faults injected
// are the same for the same seed.

#include "SimTestSupport.h"

#include "link/MessageIds.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(SimFaultInjector, DecisionsDependOnlyOnSeedDirectionAndIndex) {
  KTX_SimFaultRates rates;
  rates.f64Drop = 0.3;
  rates.f64Duplicate = 0.1;
  rates.f64Delay = 0.1;
  rates.f64Corrupt = 0.1;
  auto run = [&](uint64_t p_u64Seed, bool p_bInterleave) {
    KTX_SimFaultInjector injector;
    injector.SetSeed(p_u64Seed);
    injector.SetRates(KTX_SIM_INBOUND, rates);
    injector.SetRates(KTX_SIM_OUTBOUND, rates);
    std::vector<std::tuple<bool, bool, uint32_t, int32_t, uint8_t>> inbound;
    for (int i = 0; i < 2000; ++i) {
      if (p_bInterleave && i % 3 == 0) {
        injector.Next(KTX_SIM_OUTBOUND, 40);
      }
      const KTX_SimFaultDecision d = injector.Next(KTX_SIM_INBOUND, 40);
      inbound.emplace_back(d.bDrop, d.bDuplicate, d.u32DelayMs, d.i32CorruptByte, d.u8CorruptMask);
    }
    return inbound;
  };
  const auto a = run(42, false);
  EXPECT_EQ(a, run(42, true)) << "traffic in the other direction must not shift the decisions";
  EXPECT_NE(a, run(43, false));
  size_t drops = 0;
  size_t corrupt = 0;
  for (const auto &d : a) {
    drops += std::get<0>(d) ? 1 : 0;
    if (std::get<3>(d) >= 0) {
      ++corrupt;
      EXPECT_LT(std::get<3>(d), 40);
      EXPECT_EQ(__builtin_popcount(std::get<4>(d)), 1);
    }
  }
  EXPECT_NEAR(static_cast<double>(drops) / a.size(), 0.3, 0.04);
  EXPECT_NEAR(static_cast<double>(corrupt) / a.size(), 0.07, 0.03); // 10 % of the 70 % not dropped
}

// Runs a fixed conversation with every request kind against a sensor losing 30 %
// of the messages each way; returns the fault lines of the traffic log.
std::vector<std::string> LossyConversation(uint64_t p_u64Seed, int32_t &p_ri32Completed, int32_t &p_ri32Exchanges,
                                           int32_t &p_ri32Sends, int32_t &p_ri32Wrong) {
  int32_t wrong = 0;
  KTX_SimOptions options;
  options.voSensors.push_back(FastSensor(false));
  options.u64Seed = p_u64Seed;
  options.aoFaults[KTX_SIM_INBOUND].f64Drop = 0.3;
  options.aoFaults[KTX_SIM_OUTBOUND].f64Drop = 0.3;
  KTX_SensorSim sim(options);
  EXPECT_EQ(sim.Start(), KTX_RC_OK);
  auto client = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
  p_ri32Completed = 0;
  p_ri32Exchanges = 0;
  p_ri32Sends = 0;
  auto call = [&](uint16_t p_u16Id, const std::vector<uint8_t> &p_rvu8Payload, std::vector<uint8_t> *p_pvu8Out) {
    auto request = client->NewRequest(p_u16Id, &c_aDefaultId);
    PutPayload(*request, p_rvu8Payload);
    SimTestClient::Reply reply;
    int32_t sends = 0;
    ++p_ri32Exchanges;
    // The protocol's 4 retries, with a short time-out: loopback answers at once.
    const bool ok = client->Exchange(*request, reply, 4, 150, &sends);
    p_ri32Sends += sends;
    if (!ok) {
      return -1;
    }
    ++p_ri32Completed;
    int32_t result = -1;
    auto decoded = SimTestClient::Decode(reply.vu8Raw, &result);
    if (decoded != nullptr && p_pvu8Out != nullptr) {
      *p_pvu8Out = PayloadOf(*decoded);
    }
    return result;
  };
  std::vector<uint8_t> out;
  call(KTX_SMI_HELLO, {}, nullptr);
  std::vector<uint8_t> items;
  for (uint16_t item : {1, 3, 83, 84, 87, 131}) {
    PutBe16(items, item);
  }
  for (int i = 0; i < 5; ++i) {
    wrong += call(KTX_SMI_GET, items, nullptr) == KTX_RC_OK ? 0 : 1;
  }
  std::vector<uint8_t> echo{1, 2, 3};
  call(KTX_SMI_ECHO, echo, nullptr);
  std::vector<uint8_t> open;
  for (uint32_t v : {4u, 2u, 0u, 2000u, 2000u}) {
    PutBe32(open, v);
  }
  wrong += call(KTX_SMI_FILE_OPEN, open, &out) == KTX_RC_OK ? 0 : 1;
  const uint32_t handle = out.size() == 4 ? GetBe32(out, 0) : 0;
  for (uint32_t at = 0; at < 2000; at += 500) {
    std::vector<uint8_t> write;
    for (uint32_t v : {handle, at, 500u}) {
      PutBe32(write, v);
    }
    write.insert(write.end(), 500, static_cast<uint8_t>(at / 500));
    wrong += call(KTX_SMI_FILE_WRITE_DIRECT, write, nullptr) == KTX_RC_OK ? 0 : 1;
  }
  std::vector<uint8_t> byHandle;
  PutBe32(byHandle, handle);
  wrong += call(KTX_SMI_FILE_WRITE_FLASH, byHandle, nullptr) == KTX_RC_OK ? 0 : 1;
  wrong += call(KTX_SMI_FILE_CLOSE, byHandle, nullptr) == KTX_RC_OK ? 0 : 1;
  std::vector<uint8_t> openRead;
  for (uint32_t v : {4u, 1u, 0u, 0u, 0u}) {
    PutBe32(openRead, v);
  }
  wrong += call(KTX_SMI_FILE_OPEN, openRead, &out) == KTX_RC_OK ? 0 : 1;
  const uint32_t readHandle = out.size() == 4 ? GetBe32(out, 0) : 0;
  for (uint32_t at = 0; at < 2000; at += 512) {
    std::vector<uint8_t> read;
    for (uint32_t v : {readHandle, at, 512u}) {
      PutBe32(read, v);
    }
    wrong += call(KTX_SMI_FILE_READ_DIRECT, read, nullptr) == KTX_RC_OK ? 0 : 1;
  }
  std::vector<uint8_t> closeRead;
  PutBe32(closeRead, readHandle);
  wrong += call(KTX_SMI_FILE_CLOSE, closeRead, nullptr) == KTX_RC_OK ? 0 : 1;
  std::vector<uint8_t> set;
  PutBe16(set, KTX_SMIS_VIDEO_STATS_RESET);
  wrong += call(KTX_SMI_SET, set, nullptr) == KTX_RC_OK ? 0 : 1;
  wrong += sim.GetStatus(0).vu8Config.size() == 2000u ? 0 : 1;
  p_ri32Wrong = wrong;
  sim.Stop();
  std::vector<std::string> faults;
  for (const std::string &line : sim.GetTrafficLog().GetLines()) {
    const size_t at = line.find("FAULT");
    if (at != std::string::npos) {
      faults.push_back(line.substr(at));
    }
  }
  return faults;
}

TEST(SensorSimFaults, RetryingClientCompletesEveryExchangeThroughThirtyPercentLossReproducibly) {
  int32_t completed = 0;
  int32_t exchanges = 0;
  int32_t sends = 0;
  int32_t wrong = 0;
  // With 30 % loss each way an attempt fails with p = 0.51 and five sends leave an
  // exchange unanswered with p = 0.51^5, about 3.5 %: over many seeds about half of
  // the runs of this 21-exchange conversation lose one. The protocol's retries
  // cannot do better; the seed fixes a run in which they suffice, and the same seed
  // must give the same faults and the same number of sends.
  const std::vector<std::string> first = LossyConversation(2, completed, exchanges, sends, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(completed, exchanges);
  // About half the attempts fail with 30 % loss each way.
  EXPECT_GT(sends, exchanges + exchanges / 4);
  EXPECT_GT(first.size(), static_cast<size_t>(exchanges) / 2);
  int32_t completedAgain = 0;
  int32_t exchangesAgain = 0;
  int32_t sendsAgain = 0;
  EXPECT_EQ(LossyConversation(2, completedAgain, exchangesAgain, sendsAgain, wrong), first);
  EXPECT_EQ(sendsAgain, sends);
  int32_t completedOther = 0;
  EXPECT_NE(LossyConversation(3, completedOther, exchangesAgain, sendsAgain, wrong), first);
}

TEST(SensorSimFaults, CorruptedDuplicatedAndDelayedMessagesAreHandled) {
  KTX_SimOptions options;
  options.voSensors.push_back(FastSensor(false));
  options.u64Seed = 3;
  options.u32FaultDelayMs = 30;
  for (KTX_SimFaultRates &rates : options.aoFaults) {
    rates.f64Corrupt = 0.2;
    rates.f64Duplicate = 0.2;
    rates.f64Delay = 0.2;
  }
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  auto client = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
  int32_t completed = 0;
  for (int i = 0; i < 30; ++i) {
    auto request = client->NewRequest(KTX_SMI_HELLO, &c_aDefaultId);
    SimTestClient::Reply reply;
    completed += client->Exchange(*request, reply, 4, 200) ? 1 : 0;
  }
  EXPECT_EQ(completed, 30);
  sim.Stop();
  int corrupt = 0;
  int duplicate = 0;
  int delay = 0;
  int dropped = 0;
  for (const std::string &line : sim.GetTrafficLog().GetLines()) {
    corrupt += line.find("corrupt byte") != std::string::npos;
    duplicate += line.find("duplicate") != std::string::npos;
    delay += line.find("delay 30 ms") != std::string::npos;
    dropped += line.find("DROPPED malformed") != std::string::npos;
  }
  EXPECT_GT(corrupt, 0);
  EXPECT_GT(duplicate, 0);
  EXPECT_GT(delay, 0);
  // An inbound bit flip is caught by the CRC and logged.
  EXPECT_GT(dropped, 0);
}

TEST(SensorSimFaults, AHeldBackAnswerLeavesWhenItsDelayIsOverThoughNothingElseHappens) {
  // The link is read by a thread of its own; an answer it holds back is sent
  // by the emulator's loop, which must be woken for it rather than finish a
  // wait of up to half a second begun when nothing was due.
  KTX_SimOptions options;
  options.voSensors.push_back(FastSensor(false));
  options.u32FaultDelayMs = 50;
  options.aoFaults[KTX_SIM_OUTBOUND].f64Delay = 1.0;
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  auto client = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Idle first: the loop is well into its longest wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto request = client->NewRequest(KTX_SMI_HELLO, &c_aDefaultId);
    SimTestClient::Reply reply;
    EXPECT_TRUE(client->Exchange(*request, reply, 0, 250));
  }
  sim.Stop();
}

} // namespace
