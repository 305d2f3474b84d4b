// Configuration writes that do not go to plan, against the sensor emulator:
// aborted in each of their steps, and run over a link that loses and
// duplicates messages. Whatever happens the sensor holds one whole
// configuration, the old one or the new one, runs its normal program
// afterwards, and nothing is left running.

#include "OperationPeer.h"

#include "operations/ComFileWriterGUI.h"

namespace {

const std::vector<int32_t> kWriteEnds{KTX_CFWG_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};
const int32_t kWorkerClasses[] = {KTX_BASE_CLASS_COM_FILE_WRITER, KTX_BASE_CLASS_COM_FLASH_FILE_WRITER,
                                  KTX_BASE_CLASS_COM_SET_MODE, KTX_BASE_CLASS_COM_FILE_WRITER_GUI};

// A step of the write, recognised by what the sensor has been sent so far.
struct AbortCase {
  const char *szName;
  // The request that shows the step, and how many of them must have arrived.
  const char *szRequest;
  size_t szUdpCount;
  size_t szSerialCount;
  // The sensor was sent the flash command before the abort.
  bool bFlashSent;
  // Its countdown had ended: it holds the new configuration. A countdown
  // under way when the abort came may end before the reboot that brings the
  // sensor back, or be cut short by it: either configuration then, whole.
  enum { Previous, New, Either } eHeld;
};

void PrintTo(const AbortCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

const AbortCase kAbortCases[] = {
    {"RebootIntoFlashWriter", "KTX_SMI_GET(", 1, 1, false, AbortCase::Previous},
    {"Open", "KTX_SMI_FILE_OPEN(", 1, 1, false, AbortCase::Previous},
    {"Blocks", "KTX_SMI_FILE_WRITE_DIRECT(", 2, 2, false, AbortCase::Previous},
    {"FlashCountdown", "KTX_SMI_FILE_WRITE_FLASH(", 2, 2, true, AbortCase::Either},
    {"Close", "KTX_SMI_FILE_CLOSE(", 1, 1, true, AbortCase::New},
    {"RebootIntoNormalProgram", "KTX_SMI_SET_MODE(", 1, 3, true, AbortCase::New},
};

class WriteAbort : public ::testing::TestWithParam<std::tuple<LinkKind, AbortCase>>, public SensorOperationTest {
protected:
  // Five times real time: a held answer stays well inside its request's time-out.
  void SetUp() override { SetUpPeer(5); }
  void TearDown() override { TearDownPeer(); }
};

TEST_P(WriteAbort, BringsTheSensorBackThenEndsInAbortedAndLeavesOneWholeConfiguration) {
  const auto &[kind, c] = GetParam();
  KTX_SimSensorConfig sensor = Sensor(kind, 60);
  sensor.strStateFolder = StateFolder();
  sensor.u32FlashMs = 1500;
  const Bytes previous = ConfigurationFile(u"Previous");
  StoreConfiguration(sensor.strStateFolder, sensor, previous);
  // Every answer is held 100 ms: each step lasts at least that long.
  KTX_SimOptions options;
  options.aoFaults[KTX_SIM_OUTBOUND].f64Delay = 1.0;
  options.u32FaultDelayMs = 100;
  KTX_SensorSim &sim = StartSim({sensor}, options);
  const Bytes config = ConfigurationFile(u"New" + std::u16string(600, u'+'));

  auto *writer = new KTX_ComFileWriterGUI(4, HeapOf(config), Device(0));
  ASSERT_EQ(writer->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
  const size_t count = kind == LinkKind::Serial ? c.szSerialCount : c.szUdpCount;
  ASSERT_TRUE(WaitUntil([&] { return Traffic(sim, {"-->>", c.szRequest}).size() >= count; }, kEndMs));
  EXPECT_EQ(writer->Abort(), KTX_RC_ABORTED);
  // The writer has taken the sensor out of its normal program: the page hears
  // it bring the sensor back, and only then the end.
  const std::vector<int32_t> ends{KTX_SM_STATE_ABORT_REQUESTED, KTX_SM_STATE_ABORTED, KTX_CFWG_STATE_DONE,
                                  KTX_SM_STATE_FAILED};
  const int32_t heard = c_oPage.WaitForState(writer, ends, kEndMs);
  const auto statesHeard = [&] {
    std::string states;
    for (const RecordingPage::Posted &posted : c_oPage.Of(writer)) states += " " + std::to_string(posted.i32State);
    return "the page heard" + states;
  };
  EXPECT_EQ(heard, KTX_SM_STATE_ABORTED) << statesHeard();
  EXPECT_EQ(c_oPage.WaitForState(writer, {KTX_CFWG_STATE_BRINGING_BACK}, 0), KTX_CFWG_STATE_BRINGING_BACK)
      << statesHeard();
  EXPECT_EQ(writer->GetState(), KTX_SM_STATE_ABORTED);
  EXPECT_EQ(writer->GetResult(), KTX_RC_ABORTED);
  EXPECT_EQ(writer->GetOutcome().i32Place, KTX_SENSOR_PLACE_NORMAL_PROGRAM);
  EXPECT_EQ(writer->GetOutcome().bFlashCommitSent, c.bFlashSent);
  ASSERT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
  const KTX_SimSensorStatus status = sim.GetStatus(0);
  EXPECT_EQ(status.u32ProgramId, 3u);
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u);
  EXPECT_FALSE(status.bRebooting || status.bRebootPending);

  // Nothing of the write is left once the page has handled its notifications.
  for (const RecordingPage::Posted &posted : c_oPage.Take()) c_poGui->RemovePendingObject(posted.poChild);
  writer->Delete();
  // A reactor thread may still be returning from the notification it was
  // delivering when the abort came, holding the machine for that call.
  for (int32_t type : kWorkerClasses) {
    EXPECT_TRUE(WaitUntil([&] { return KTX_BaseClass::GetClassCounts(type).i32Current == 0; }, 5000))
        << KTX_BaseClass::GetClassName(type);
  }
  const Bytes held = sim.GetStatus(0).vu8Config;
  if (c.eHeld == AbortCase::New) {
    EXPECT_EQ(held, config);
  } else if (c.eHeld == AbortCase::Previous) {
    EXPECT_EQ(held, previous);
  } else {
    EXPECT_TRUE(held == config || held == previous);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, WriteAbort,
                         ::testing::Combine(::testing::Values(LinkKind::Udp, LinkKind::Serial),
                                            ::testing::ValuesIn(kAbortCases)),
                         [](const ::testing::TestParamInfo<std::tuple<LinkKind, AbortCase>> &p_roInfo) {
                           return std::string(std::get<0>(p_roInfo.param) == LinkKind::Udp ? "Udp" : "Serial") +
                                  std::get<1>(p_roInfo.param).szName;
                         });

class LossyLink : public ::testing::TestWithParam<uint64_t>, public SensorOperationTest {
protected:
  // Lost messages cost their time-outs: the test clock runs 20 times faster.
  void SetUp() override { SetUpPeer(20); }
  void TearDown() override { TearDownPeer(); }
};

// At 30 % loss both ways and 10 % duplicates every write either completes
// byte-exact or fails with a sensor or link code; after a failure the sensor
// holds one whole configuration, the previous one unless the flash command
// had been sent. Two runs of ten writes, each with its own seed.
TEST_P(LossyLink, EachWriteCompletesOrFailsCleanly) {
  KTX_SimSensorConfig sensor = Sensor(LinkKind::Udp, 61);
  sensor.u32RebootMs = 200;
  sensor.u32FlashMs = 200;
  KTX_SimOptions options;
  options.u64Seed = GetParam();
  for (KTX_SimFaultRates &rates : options.aoFaults) {
    rates.f64Drop = 0.3;
    rates.f64Duplicate = 0.1;
  }
  KTX_SensorSim &sim = StartSim({sensor}, options);
  KTX_DeviceState *device = Device(0);
  constexpr int kWrites = 10;
  int completed = 0;
  Bytes held = sim.GetStatus(0).vu8Config;
  for (int i = 0; i < kWrites; ++i) {
    SCOPED_TRACE(i);
    const Bytes config = ConfigurationFile(u"Write " + std::u16string(static_cast<size_t>(40 + i * 17), u'a' + (i % 26)));
    auto *writer = Keep(new KTX_ComFileWriterGUI(4, HeapOf(config), device));
    ASSERT_EQ(writer->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
    const int32_t end = c_oPage.WaitForState(writer, kWriteEnds, kEndMs);
    ASSERT_TRUE(end == KTX_CFWG_STATE_DONE || end == KTX_SM_STATE_FAILED) << end;
    ASSERT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, kEndMs));
    bool flashSent = false;
    for (const auto &posted : c_oPage.Of(writer)) flashSent = flashSent || posted.i32State >= KTX_CFWG_STATE_WRITING_FLASH;
    // The sensor may still be rebooting: its flash is read once it is back.
    ASSERT_TRUE(WaitUntil([&] { return !sim.GetStatus(0).bRebooting && !sim.GetStatus(0).bRebootPending; }, kEndMs));
    const Bytes now = sim.GetStatus(0).vu8Config;
    if (end == KTX_CFWG_STATE_DONE) {
      ++completed;
      EXPECT_EQ(writer->GetResult(), KTX_RC_OK);
      EXPECT_EQ(now, config);
    } else {
      const int32_t rc = writer->GetResult();
      EXPECT_TRUE(rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_STATE_MACHINE_IN_PROGRESS) << rc;
      if (flashSent) {
        EXPECT_TRUE(now == held || now == config);
      } else {
        EXPECT_EQ(now, held);
      }
      RecordProperty("failure" + std::to_string(i), rc);
      std::printf("write %d failed with %d\n", i, rc);
    }
    held = now;
  }
  RecordProperty("completed", completed);
  std::printf("seed %llu: %d of %d configuration writes completed at 30 %% loss\n",
              static_cast<unsigned long long>(GetParam()), completed, kWrites);
  // Runs of both seeds complete 7 or 8 of 10: losing more than half means the
  // retries, the lost-order repeat or the duplicate handling have broken.
  EXPECT_GE(completed, kWrites / 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LossyLink, ::testing::Values(20261212u, 7u));

} // namespace
