// Sensors that misbehave as sensors in the field do, against the emulator on
// both links: each operation ends with the code that names the fault, says
// so to the user, leaves the sensor in its normal program and keeps what it
// read from passing for a whole file.

#include "OperationPeer.h"

#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"

namespace {

enum class Step { Write, Read };
enum class Held { Previous, New };

struct FieldFault {
  const char *szName;
  void (*fnBreak)(KTX_SimSensorConfig &);
  Step eStep;
  int32_t i32Result;
  // A part of what the user is told (the outcome's description), or none.
  const char *szTold;
  int32_t i32Place;
  // What the sensor holds afterwards, for a write; over UDP the flash-writing
  // mode is the normal program's, so a write whose reboots are ignored lands.
  Held eHeld;
  Held eHeldOnUdp;
};

void PrintTo(const FieldFault &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

const FieldFault kFaults[] = {
    {"FlashErrors", [](KTX_SimSensorConfig &s) { s.u32FlashErrors = 3; }, Step::Write, KTX_RC_FLASH_WRITE_ERROR,
     "The sensor reported 3 flash errors", KTX_SENSOR_PLACE_NORMAL_PROGRAM, Held::New, Held::New},
    {"StuckCountdown", [](KTX_SimSensorConfig &s) { s.bStuckCountdown = true; }, Step::Write, KTX_RC_TIME_OUT,
     "The flash commit had been sent", KTX_SENSOR_PLACE_NORMAL_PROGRAM, Held::Previous, Held::Previous},
    {"IgnoredReboot", [](KTX_SimSensorConfig &s) { s.bIgnoreReboot = true; }, Step::Write, KTX_RC_OPERATION_FAILED,
     "The sensor runs its normal program again", KTX_SENSOR_PLACE_NORMAL_PROGRAM, Held::Previous, Held::New},
    {"UnreadableAfterReboot", [](KTX_SimSensorConfig &s) { s.i32BootConfigState = 3; }, Step::Write,
     KTX_RC_FILE_INVALID_FORMAT, "cannot read its stored configuration", KTX_SENSOR_PLACE_NORMAL_PROGRAM, Held::New,
     Held::New},
    {"EarlyEnd", [](KTX_SimSensorConfig &s) { s.bEarlyEnd = true; }, Step::Read, KTX_RC_MESSAGE_ENDED_EARLY, nullptr,
     KTX_SENSOR_PLACE_UNMOVED, Held::Previous, Held::Previous},
    {"BusyForever", [](KTX_SimSensorConfig &s) { s.bBusyForever = true; }, Step::Read, KTX_RC_TIME_OUT, nullptr,
     KTX_SENSOR_PLACE_UNMOVED, Held::Previous, Held::Previous},
};

class FieldFaults : public ::testing::TestWithParam<std::tuple<LinkKind, FieldFault>>, public SensorOperationTest {
protected:
  // Ten times real time: the 30 s bounds of a stalled countdown or a busy
  // sensor pass in 3 s, and the emulator's 300 ms reboots stay well inside
  // the mode change's limits.
  void SetUp() override { SetUpPeer(10); }
  void TearDown() override { TearDownPeer(); }
};

TEST_P(FieldFaults, EndWithTheirCodeTellTheUserAndLeaveTheSensorInItsNormalProgram) {
  const auto &[kind, c] = GetParam();
  KTX_SimSensorConfig sensor = Sensor(kind, 70);
  sensor.strStateFolder = StateFolder();
  if (c.fnBreak != nullptr) c.fnBreak(sensor);
  const Bytes previous = ConfigurationFile(u"Previous" + std::u16string(900, u'p'));
  StoreConfiguration(sensor.strStateFolder, sensor, previous);
  KTX_SensorSim &sim = StartSim({sensor});

  KTX_StateMachine *machine = nullptr;
  KTX_ComFileReaderGUI *reader = nullptr;
  Bytes written;
  std::vector<int32_t> ends{KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};
  if (c.eStep == Step::Write) {
    written = ConfigurationFile(u"New");
    auto *writer = Keep(new KTX_ComFileWriterGUI(4, HeapOf(written), Device(0)));
    ASSERT_EQ(writer->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
    machine = writer;
    ends.push_back(KTX_CFWG_STATE_DONE);
  } else {
    reader = Keep(new KTX_ComFileReaderGUI(4, new KTX_BufferHeap(), Device(0), nullptr));
    ASSERT_EQ(reader->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
    machine = reader;
    ends.push_back(KTX_CFRG_STATE_DONE);
  }
  EXPECT_EQ(c_oPage.WaitForState(machine, ends, kEndMs), KTX_SM_STATE_FAILED);
  EXPECT_EQ(machine->GetResult(), c.i32Result) << GetReturnCodeText(machine->GetResult());
  const KTX_OperationOutcome outcome = machine->GetOutcome();
  EXPECT_EQ(outcome.i32Place, c.i32Place);
  const std::string told = KTX_DescribeOutcome(outcome, "tarnvel reboot SENSOR");
  if (c.szTold != nullptr) {
    EXPECT_NE(told.find(c.szTold), std::string::npos) << told;
  } else {
    EXPECT_EQ(told, "");
  }
  ASSERT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));

  const KTX_SimSensorStatus status = sim.GetStatus(0);
  EXPECT_EQ(status.u32ProgramId, 3u);
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u);
  const Held held = kind == LinkKind::Udp ? c.eHeldOnUdp : c.eHeld;
  if (reader != nullptr) {
    // What was read is not the file: the part read stays with the failed reader.
    EXPECT_LT(Contents(*reader->GetBuffer()).size(), previous.size());
  } else if (held == Held::New) {
    EXPECT_EQ(status.vu8Config, written);
    if (c.i32Result == KTX_RC_FLASH_WRITE_ERROR) {
      // Committed with the errors the sensor reported: its CRC fails at boot.
      EXPECT_EQ(status.u32ProgramMode & 0xFFu, 2u);
      EXPECT_NE(told.find("fails its CRC check"), std::string::npos) << told;
    }
  } else {
    EXPECT_EQ(status.vu8Config, previous);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, FieldFaults,
                         ::testing::Combine(::testing::Values(LinkKind::Udp, LinkKind::Serial),
                                            ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<std::tuple<LinkKind, FieldFault>> &p_roInfo) {
                           return std::string(std::get<0>(p_roInfo.param) == LinkKind::Udp ? "Udp" : "Serial") +
                                  std::get<1>(p_roInfo.param).szName;
                         });

} // namespace
