// Mode changes and configuration erases against the sensor emulator, over UDP
// on 127.0.0.1 and over a pty bus: every requested mode, the unforced change
// that finds the sensor where it should be, a sensor that never comes back,
// and the erase's retry in the flash-writing program.

#include "OperationPeer.h"

#include "operations/ComEraseConfig.h"
#include "operations/ComSetMode.h"

namespace {

const std::vector<int32_t> kModeEnds{KTX_CSM_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};
const std::vector<int32_t> kEraseEnds{KTX_CEC_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};

// A configuration record in the sensor's state folder; a wrong CRC makes the
// normal program boot into 770.
void StoreConfiguration(const KTX_SimSensorConfig &p_roSensor, bool p_bGoodCrc) {
  // 64 bytes of 0x21 form the record; p_bGoodCrc selects whether its CRC is correct.
  StoreConfiguration(p_roSensor.strStateFolder, p_roSensor, Bytes(64, 0x21), p_bGoodCrc);
}

class SensorOperation : public ::testing::TestWithParam<LinkKind>, public SensorOperationTest {
protected:
  void SetUp() override { SetUpPeer(10); }
  void TearDown() override { TearDownPeer(); }

  // The changer is registered under the page object so its states are posted to the page, but it
  // is not run yet.
  KTX_ComSetMode *NewSetMode(KTX_DeviceState *p_poDevice, int32_t p_i32Mode, uint32_t p_u32Flags) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    p_poDevice->GetAddress(address);
    auto *changer = Keep(new KTX_ComSetMode(p_poDevice->GetChannel(), &address, p_i32Mode, p_u32Flags));
    changer->RegisterParent(c_poGui);
    return changer;
  }
  int32_t Change(KTX_ComSetMode *p_poChanger) {
    const int32_t rc = p_poChanger->Run();
    EXPECT_EQ(rc, KTX_RC_IN_PROGRESS);
    return c_oPage.WaitForState(p_poChanger, kModeEnds, kEndMs);
  }
  int32_t Erase(KTX_DeviceState *p_poDevice) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    p_poDevice->GetAddress(address);
    // Kept in c_poEraser so tests can inspect its result and outcome after Erase returns.
    c_poEraser = Keep(new KTX_ComEraseConfig(p_poDevice->GetChannel(), &address));
    c_poEraser->RegisterParent(c_poGui);
    EXPECT_EQ(c_poEraser->Run(), KTX_RC_IN_PROGRESS);
    return c_oPage.WaitForState(c_poEraser, kEraseEnds, kEndMs);
  }

  KTX_ComEraseConfig *c_poEraser = nullptr;
};

// One forced mode request: the order expected on each link, the program the sensor ends in on each
// link, the end state and the result.
struct ModeRow {
  int32_t i32Requested;
  const char *szUdpOrder;
  const char *szSerialOrder;
  uint32_t u32UdpProgram;
  uint32_t u32SerialProgram;
  int32_t i32End;
  int32_t i32Result;
};

// Every requested mode, forced, one sensor each: the order sent and where the sensor ends.
TEST_P(SensorOperation, EveryRequestedModeOrdersItsProgramAndMode) {
  // The trace prints modes in hex: 256, 512, 768 and 1024 appear as 100, 200, 300 and 400. A
  // request of 1 is ordered differently per link: program 3 mode 400 on UDP, program 1 mode 100 on
  // serial.
  const ModeRow rows[] = {
      {1, "ProgramID=3, Mode=400)", "ProgramID=1, Mode=100)", 3, 1, KTX_CSM_STATE_DONE, KTX_RC_OK},
      {256, "ProgramID=1, Mode=100)", "ProgramID=1, Mode=100)", 1, 1, KTX_CSM_STATE_DONE, KTX_RC_OK},
      {512, "ProgramID=2, Mode=200)", "ProgramID=2, Mode=200)", 2, 2, KTX_CSM_STATE_DONE, KTX_RC_OK},
      {768, "ProgramID=3, Mode=300)", "ProgramID=3, Mode=300)", 3, 3, KTX_CSM_STATE_DONE, KTX_RC_OK},
      {1024, "ProgramID=3, Mode=400)", "ProgramID=3, Mode=400)", 3, 3, KTX_CSM_STATE_DONE, KTX_RC_OK},
      // Any other value goes out as a program id with mode 1024; the sensor refuses the pair.
      {7, "ProgramID=7, Mode=400)", "ProgramID=7, Mode=400)", 3, 3, KTX_SM_STATE_FAILED, KTX_RC_INVALID_PARAMETER},
  };
  constexpr int32_t kRows = 6;
  const bool serial = GetParam() == LinkKind::Serial;
  std::vector<KTX_SimSensorConfig> sensors;
  for (int32_t i = 0; i < kRows; ++i) sensors.push_back(Sensor(GetParam(), 10 + i));
  KTX_SensorSim &sim = StartSim(sensors);
  std::vector<KTX_ComSetMode *> changers;
  for (int32_t i = 0; i < kRows; ++i) {
    changers.push_back(NewSetMode(Device(i), rows[i].i32Requested, KTX_ComSetMode::c_u32FlagForce));
    // All six changers are started before any is waited on, so the six sensors change mode
    // concurrently.
    ASSERT_EQ(changers.back()->Run(), KTX_RC_IN_PROGRESS);
  }
  for (int32_t i = 0; i < kRows; ++i) {
    const ModeRow &row = rows[i];
    SCOPED_TRACE(row.i32Requested);
    ASSERT_EQ(c_oPage.WaitForState(changers[static_cast<size_t>(i)], kModeEnds, kEndMs), row.i32End);
    EXPECT_EQ(changers[static_cast<size_t>(i)]->GetResult(), row.i32Result);
    const KTX_SimSensorStatus status = sim.GetStatus(i);
    EXPECT_EQ(status.u32ProgramId, serial ? row.u32SerialProgram : row.u32UdpProgram);
    // Each sensor's orders are told apart by its link label: "bus" plus its number on serial, ":"
    // plus its UDP port otherwise.
    const std::string link = serial ? "bus" + std::to_string(10 + i) + " " : ":" + std::to_string(sim.GetUdpPort(i)) + " ";
    const auto orders = Traffic(sim, {link, "-->>", "KTX_SMI_SET_MODE("});
    ASSERT_FALSE(orders.empty());
    EXPECT_NE(orders[0].find(serial ? row.szSerialOrder : row.szUdpOrder), std::string::npos) << orders[0];
    // The first order carries Delay=3800. A successful change sends a second order with Delay=1
    // and boots the sensor once more.
    EXPECT_NE(orders[0].find("Delay=3800,"), std::string::npos) << orders[0];
    if (row.i32End == KTX_CSM_STATE_DONE) {
      ASSERT_EQ(orders.size(), 2u);
      EXPECT_NE(orders[1].find("Delay=1,"), std::string::npos) << orders[1];
      EXPECT_EQ(status.u32BootCount, 2u);
      EXPECT_EQ(changers[static_cast<size_t>(i)]->GetProgress(), 100);
    } else {
      // A refused order causes no reboot, so the boot count stays at 1.
      EXPECT_EQ(status.u32BootCount, 1u);
    }
  }
}

TEST_P(SensorOperation, NormalModeWithBadConfigurationNeedsForceToReboot) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 20);
  sensor.strStateFolder = StateFolder();
  StoreConfiguration(sensor, false);
  KTX_SensorSim &sim = StartSim({sensor});
  KTX_DeviceState *device = Device(0);
  // 770 is 0x302, which shares its upper bits with the requested 768 (0x300).
  ASSERT_EQ(sim.GetStatus(0).u32ProgramMode, 770u);

  ASSERT_EQ(Change(NewSetMode(device, 768, 0)), KTX_CSM_STATE_DONE);
  // Without force the change ends DONE without sending any mode order or rebooting.
  EXPECT_TRUE(Traffic(sim, {"KTX_SMI_SET_MODE"}).empty());
  EXPECT_EQ(sim.GetStatus(0).u32BootCount, 1u);

  ASSERT_EQ(Change(NewSetMode(device, 768, KTX_ComSetMode::c_u32FlagForce)), KTX_CSM_STATE_DONE);
  // With force, the same request orders the reboot twice and boots once.
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMI_SET_MODE("}).size(), 2u);
  EXPECT_EQ(sim.GetStatus(0).u32BootCount, 2u);
}

TEST_P(SensorOperation, SensorThatNeverRebootsFailsAfterTheLimit) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 21);
  // Silent far longer than the test runs once it goes down.
  sensor.u32RebootMs = 600000;
  StartSim({sensor});
  KTX_ComSetMode *changer = NewSetMode(Device(0), 512, KTX_ComSetMode::c_u32FlagForce);
  const uint32_t start = OsalGetTickCount();
  ASSERT_EQ(Change(changer), KTX_SM_STATE_FAILED);
  EXPECT_EQ(changer->GetResult(), KTX_RC_OPERATION_FAILED);
  // The failure must not come before the reboot limit has passed on the tick clock.
  EXPECT_GE(OsalGetTickCount() - start, KTX_ComSetMode::c_u32RebootLimitMs);
}

TEST_P(SensorOperation, EraseAcceptedAtOnceRebootsOnceIntoTheNormalProgram) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 22);
  sensor.strStateFolder = StateFolder();
  StoreConfiguration(sensor, true);
  KTX_SensorSim &sim = StartSim({sensor});
  ASSERT_EQ(sim.GetStatus(0).u32ProgramMode, 768u);
  ASSERT_EQ(Erase(Device(0)), KTX_CEC_STATE_DONE);
  EXPECT_EQ(c_poEraser->GetResult(), KTX_RC_OK);
  const KTX_SimSensorStatus status = sim.GetStatus(0);
  // One reboot only. The mode ends at 769 (0x301) instead of 768 (0x300), since the configuration
  // is gone.
  EXPECT_EQ(status.u32BootCount, 2u);
  // Back in the normal program, now without a configuration.
  EXPECT_EQ(status.u32ProgramMode, 769u);
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM"}).size(), 1u);
  const auto orders = Traffic(sim, {"-->>", "KTX_SMI_SET_MODE("});
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_NE(orders[0].find("ProgramID=3, Mode=300)"), std::string::npos) << orders[0];
  EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
}

TEST_P(SensorOperation, EraseRefusedByTheNormalProgramIsRetriedInTheFlashWriter) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 23);
  sensor.strStateFolder = StateFolder();
  // The erase is refused in the normal program, which forces a second attempt in the flash-writing
  // program.
  sensor.bEraseNeedsFlashWriter = true;
  StoreConfiguration(sensor, true);
  KTX_SensorSim &sim = StartSim({sensor});
  ASSERT_EQ(Erase(Device(0)), KTX_CEC_STATE_DONE);
  const KTX_SimSensorStatus status = sim.GetStatus(0);
  // Three boots: into the flash-writing program, then back into program 3.
  EXPECT_EQ(status.u32BootCount, 3u);
  EXPECT_EQ(status.u32ProgramId, 3u);
  EXPECT_EQ(status.u32ProgramMode, 769u);
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM"}).size(), 2u);
  const auto orders = Traffic(sim, {"-->>", "KTX_SMI_SET_MODE("});
  ASSERT_EQ(orders.size(), 4u);
  // The first order goes into the flash-writing program: program 1 mode 0x100 on serial, program 3
  // mode 0x400 on UDP. The third order returns to program 3 mode 0x300.
  EXPECT_NE(orders[0].find(GetParam() == LinkKind::Serial ? "ProgramID=1, Mode=100)" : "ProgramID=3, Mode=400)"),
            std::string::npos)
      << orders[0];
  EXPECT_NE(orders[2].find("ProgramID=3, Mode=300)"), std::string::npos) << orders[2];
}

TEST_P(SensorOperation, EraseRefusedTwiceFailsWithTheSensorsCode) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 24);
  // The emulator refuses the erase with this code in both programs.
  sensor.i32EraseResult = KTX_RC_OPERATION_NOT_PERMITTED;
  KTX_SensorSim &sim = StartSim({sensor});
  ASSERT_EQ(Erase(Device(0)), KTX_SM_STATE_FAILED);
  EXPECT_EQ(c_poEraser->GetResult(), KTX_RC_OPERATION_NOT_PERMITTED);
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM"}).size(), 2u);
  // Refused in its flash-writing program too: the sensor is rebooted back
  // into its normal program before the failure is reported.
  EXPECT_EQ(sim.GetStatus(0).u32BootCount, 3u);
  // Masking off the low byte accepts any normal-program sub-mode: 768, 769 and 770 all give 768.
  EXPECT_EQ(sim.GetStatus(0).u32ProgramMode & ~0xFFu, 768u);
  EXPECT_EQ(c_poEraser->GetOutcome().i32Place, KTX_SENSOR_PLACE_NORMAL_PROGRAM);
}

// Runs every SensorOperation test over UDP and over the pty bus.
INSTANTIATE_TEST_SUITE_P(Links, SensorOperation, ::testing::Values(LinkKind::Udp, LinkKind::Serial), LinkName);

} // namespace
