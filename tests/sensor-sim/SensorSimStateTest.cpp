// What the emulated flash keeps: a configuration committed with a flash write
// survives a restart with the same state folder, a write that never reaches its
// flash write (or whose flash write has not run out) changes nothing, and
// installed software reports its version. Also the faults met in the field
// that the emulator can be told to show, as the sensor answers them.

#include "SimTestSupport.h"

#include "sensor-sim/SimSoftwareImage.h"
#include "support/TestDir.h"

#include "link/MessageIds.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

namespace {

class SensorSimState : public ::testing::Test {
protected:
  // Boots a sensor like c_oConfig, keeping its flash in this test's state folder.
  void Boot() {
    KTX_SimOptions options;
    KTX_SimSensorConfig config = c_oConfig;
    // Each test gets its own state folder named after the test, so tests never share flash, while
    // every Boot within one test reuses the same folder and so finds what an earlier Boot
    // committed. c_oConfig is copied here, so a change a test makes to c_oConfig takes effect at
    // the next Boot.
    config.strStateFolder = TestProcessDir() + "/state-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    options.voSensors.push_back(config);
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
    // 0x7F000001 is the IPv4 loopback address; the client talks to the first sensor's UDP port.
    c_poClient = SimTestClient::Udp(0x7F000001u, c_poSim->GetUdpPort(0));
    ASSERT_NE(c_poClient, nullptr);
  }
  // Ends the sensor's run without any reboot or commit, so only what already reached the emulated
  // flash is in the state folder for the next Boot. Resetting c_poSim also makes TearDown skip a
  // second Stop.
  void PowerOff() {
    c_poClient.reset();
    c_poSim->Stop();
    c_poSim.reset();
  }
  // Stops a sensor a test left running, for example after a failed ASSERT.
  void TearDown() override {
    if (c_poSim != nullptr) {
      c_poSim->Stop();
    }
  }

  // One exchange; returns the result and the payload.
  int32_t Call(uint16_t p_u16Id, const std::vector<uint8_t> &p_rvu8Payload, std::vector<uint8_t> *p_pvu8Out = nullptr) {
    return CallSensor(*c_poClient, p_u16Id, p_rvu8Payload, p_pvu8Out);
  }

  // Writes a file through open, blocks of 512 and, when asked, a flash commit
  // polled until its countdown is 0 (or p_i32Polls answers); then closes it.
  // Returns the first failure; p_pvoFlash collects the flash answers.
  struct FlashAnswer {
    uint32_t u32Countdown;
    uint32_t u32Errors;
  };
  // Data goes out in blocks of at most 512 bytes at consecutive addresses: 1300 bytes are sent as
  // 512 at 0, 512 at 512 and 276 at 1024 (each offset added to p_u32Address). With p_bClose false
  // the file stays open, and p_pu32Handle lets the test keep polling or close it itself.
  int32_t WriteFile(uint32_t p_u32File, uint32_t p_u32Address, const std::vector<uint8_t> &p_rvu8Data, bool p_bFlash,
                    std::vector<FlashAnswer> *p_pvoFlash = nullptr, int32_t p_i32Polls = 100, bool p_bClose = true,
                    uint32_t *p_pu32Handle = nullptr) {
    std::vector<uint8_t> open;
    // The open request is five big-endian words; 2 is the value this helper uses for writing,
    // while OpenForRead and ReadConfig send 1. The data length is sent twice.
    for (uint32_t v : {p_u32File, 2u, p_u32Address, static_cast<uint32_t>(p_rvu8Data.size()),
                       static_cast<uint32_t>(p_rvu8Data.size())}) {
      PutBe32(open, v);
    }
    std::vector<uint8_t> out;
    int32_t rc = Call(KTX_SMI_FILE_OPEN, open, &out);
    if (rc != KTX_RC_OK) {
      return rc;
    }
    // The handle is the first big-endian word of the open answer and is used by every later
    // request on this file.
    const uint32_t handle = GetBe32(out, 0);
    if (p_pu32Handle != nullptr) {
      *p_pu32Handle = handle;
    }
    for (size_t at = 0; at < p_rvu8Data.size(); at += 512) {
      const size_t n = std::min<size_t>(512, p_rvu8Data.size() - at);
      std::vector<uint8_t> write;
      PutBe32(write, handle);
      PutBe32(write, p_u32Address + static_cast<uint32_t>(at));
      PutBe32(write, static_cast<uint32_t>(n));
      write.insert(write.end(), p_rvu8Data.begin() + static_cast<long>(at), p_rvu8Data.begin() + static_cast<long>(at + n));
      if ((rc = Call(KTX_SMI_FILE_WRITE_DIRECT, write)) != KTX_RC_OK) {
        return rc;
      }
    }
    std::vector<uint8_t> byHandle;
    PutBe32(byHandle, handle);
    // With p_bFlash false the loop never runs, so the file is closed without a flash write.
    // Otherwise polling stops at the first answer whose countdown is 0, or after p_i32Polls
    // answers; with 1 poll the commit is left running.
    for (int poll = 0; p_bFlash && poll < p_i32Polls; ++poll) {
      if ((rc = Call(KTX_SMI_FILE_WRITE_FLASH, byHandle, &out)) != KTX_RC_OK) {
        return rc;
      }
      // A flash answer is 12 bytes, with the countdown at offset 4 and the error count at offset
      // 8. Only answers of that size are recorded.
      if (p_pvoFlash != nullptr && out.size() == 12) {
        p_pvoFlash->push_back(FlashAnswer{GetBe32(out, 4), GetBe32(out, 8)});
      }
      if (GetBe32(out, 4) == 0) {
        break;
      }
    }
    // A failure anywhere above returns before this line, so a refused flash write leaves the file
    // unclosed.
    return p_bClose ? Call(KTX_SMI_FILE_CLOSE, byHandle) : KTX_RC_OK;
  }

  // One FILE_READ_DIRECT answer, taken apart.
  struct ReadAnswer {
    int32_t i32Result = -1;
    uint32_t u32First = 0, u32End = 0, u32Address = 0, u32Count = 0;
    uint8_t u8Status = 0xFF;
    std::vector<uint8_t> vu8Data;
  };
  // Always asks for 512 bytes at p_u32Address.
  ReadAnswer Read(uint32_t p_u32Handle, uint32_t p_u32Address) {
    std::vector<uint8_t> read;
    for (uint32_t v : {p_u32Handle, p_u32Address, 512u}) {
      PutBe32(read, v);
    }
    std::vector<uint8_t> out;
    ReadAnswer a;
    a.i32Result = Call(KTX_SMI_FILE_READ_DIRECT, read, &out);
    // The answer carries words at offsets 4, 8, 12 and 16, a status byte at 20 and the data from
    // 21. A failed or short answer keeps the defaults, so status 0xFF can never pass for a real
    // status.
    if (a.i32Result == KTX_RC_OK && out.size() >= 21) {
      a.u32First = GetBe32(out, 4);
      a.u32End = GetBe32(out, 8);
      a.u32Address = GetBe32(out, 12);
      a.u32Count = GetBe32(out, 16);
      a.u8Status = out[20];
      a.vu8Data.assign(out.begin() + 21, out.end());
    }
    return a;
  }
  // Opens a file for reading at address 0: its handle, or 0.
  uint32_t OpenForRead(uint32_t p_u32File) {
    std::vector<uint8_t> open;
    for (uint32_t v : {p_u32File, 1u, 0u, 0u, 0u}) {
      PutBe32(open, v);
    }
    std::vector<uint8_t> out;
    return Call(KTX_SMI_FILE_OPEN, open, &out) == KTX_RC_OK && out.size() >= 4 ? GetBe32(out, 0) : 0;
  }

  // Reads file 4 block by block, each time at the address equal to the bytes gathered so far. A
  // stored 1300-byte configuration comes back as 512 + 512 + 276, with the last block marked by
  // status 1. Any failure returns an empty vector, and the loop is capped at 100 blocks.
  std::vector<uint8_t> ReadConfig() {
    std::vector<uint8_t> open;
    for (uint32_t v : {4u, 1u, 0u, 0u, 0u}) {
      PutBe32(open, v);
    }
    std::vector<uint8_t> out;
    if (Call(KTX_SMI_FILE_OPEN, open, &out) != KTX_RC_OK) {
      return {};
    }
    const uint32_t handle = GetBe32(out, 0);
    std::vector<uint8_t> data;
    for (int block = 0; block < 100; ++block) {
      std::vector<uint8_t> read;
      PutBe32(read, handle);
      PutBe32(read, static_cast<uint32_t>(data.size()));
      PutBe32(read, 512);
      if (Call(KTX_SMI_FILE_READ_DIRECT, read, &out) != KTX_RC_OK || out.size() < 21) {
        return {};
      }
      data.insert(data.end(), out.begin() + 21, out.end());
      if (out[20] == 1) {
        break;
      }
    }
    return data;
  }

  // Reads GET item 84. Each item's value follows a 3-byte prefix, so a 4-byte value makes a 7-byte
  // answer with the value at offset 3. Returns 0 on failure, a value no test expects.
  uint32_t ProgramMode() {
    std::vector<uint8_t> out;
    std::vector<uint8_t> items;
    PutBe16(items, 84);
    return Call(KTX_SMI_GET, items, &out) == KTX_RC_OK && out.size() == 7 ? GetBe32(out, 3) : 0;
  }

  // The boot count is read before the order is sent, so a count above it, with bRebooting clear,
  // proves that a new boot has finished and not just started.
  void Reboot(uint32_t p_u32Program, uint32_t p_u32Mode) {
    std::vector<uint8_t> order;
    for (uint32_t v : {1u, p_u32Program, p_u32Mode, 0u, 0u, 0u}) {
      PutBe32(order, v);
    }
    const uint32_t boots = c_poSim->GetStatus(0).u32BootCount;
    ASSERT_EQ(Call(KTX_SMI_SET_MODE, order), KTX_RC_OK);
    ASSERT_TRUE(WaitUntil([&] {
      const KTX_SimSensorStatus status = c_poSim->GetStatus(0);
      return status.u32BootCount > boots && !status.bRebooting;
    }));
  }

  KTX_SimSensorConfig c_oConfig = FastSensor(false);
  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::unique_ptr<SimTestClient> c_poClient;
};

// Byte i is (i * 31 + seed) mod 256; seed 5 gives 5, 36, 67, … Different seeds or lengths give
// different contents, so a stale file can never compare equal to a newer one.
std::vector<uint8_t> Pattern(size_t p_szLength, uint8_t p_u8Seed) {
  std::vector<uint8_t> data(p_szLength);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 31 + p_u8Seed);
  }
  return data;
}

TEST_F(SensorSimState, CommittedConfigurationSurvivesARestartAndAnUncommittedWriteChangesNothing) {
  Boot();
  // The tests expect 769 while no configuration is stored and 768 once one is, as read after a
  // reboot.
  EXPECT_EQ(ProgramMode(), 769u);
  const std::vector<uint8_t> first = Pattern(1300, 5);
  ASSERT_EQ(WriteFile(4, 0, first, true), KTX_RC_OK);
  Reboot(3, 768);
  EXPECT_EQ(ProgramMode(), 768u);
  PowerOff();

  Boot();
  EXPECT_EQ(ProgramMode(), 768u);
  EXPECT_EQ(ReadConfig(), first);
  // Sent completely but closed without a flash write.
  ASSERT_EQ(WriteFile(4, 0, Pattern(700, 9), false), KTX_RC_OK);
  EXPECT_EQ(ReadConfig(), first);
  PowerOff();

  Boot();
  EXPECT_EQ(ReadConfig(), first);
  // An erase zeroes the record's header: no configuration after the reboot.
  std::vector<uint8_t> erase;
  // The SET carries the item, an address and a length of 8.
  PutBe16(erase, KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM);
  PutBe32(erase, 0x42F00000u);
  PutBe32(erase, 8);
  ASSERT_EQ(Call(KTX_SMI_SET, erase), KTX_RC_OK);
  Reboot(3, 768);
  // The erase outlasts the reboot and the restart below, so it reached the flash.
  EXPECT_EQ(ProgramMode(), 769u);
  PowerOff();
  Boot();
  EXPECT_EQ(ProgramMode(), 769u);
}

TEST_F(SensorSimState, InstalledSoftwareReportsItsVersionAfterTheRebootAndAcrossRestarts) {
  Boot();
  const KTX_Version version =
      KTX_SimSoftwareImage::Normalize(KTX_Version(3, 1, 200, "b", KTX_DateTime(2018, 2, 3, 4, 5, 6)));
  const std::vector<uint8_t> file = KTX_SimSoftwareImage::BuildSoftwareFile(3, version, Pattern(3000, 1));
  // The wizard writes what follows the 118-byte header at the header's load address.
  const std::vector<uint8_t> image(file.begin() + 118, file.end());
  const uint32_t load = KTX_SimSoftwareImage::LoadAddress(3);
  // Without a configuration the mode reads back one above the requested 1024, just as 769 follows
  // 768.
  Reboot(3, 1024);
  EXPECT_EQ(ProgramMode(), 1025u);
  ASSERT_EQ(WriteFile(1, load, image, true), KTX_RC_OK);
  // The installed slot 3 takes the new version as soon as the flash write ends, before any reboot.
  EXPECT_EQ(c_poSim->GetStatus(0).aoInstalled[3], version);
  // Still running the old program until it reboots.
  EXPECT_NE(c_poSim->GetStatus(0).oRunning, version);
  Reboot(3, 768);
  std::vector<uint8_t> items;
  PutBe16(items, 87);
  PutBe16(items, 88);
  std::vector<uint8_t> out;
  ASSERT_EQ(Call(KTX_SMI_GET, items, &out), KTX_RC_OK);
  // Two items, each with a 3-byte prefix: a 15-byte binary version, then 19 characters of date
  // text starting at offset 3 + 15 + 3 = 21.
  ASSERT_EQ(out.size(), 3u + 15u + 3u + 19u);
  KTX_Version reported;
  ASSERT_EQ(reported.FromBinary(out.data() + 3, 15), KTX_RC_OK);
  EXPECT_EQ(reported, version);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data() + 21), 19), "2018 02 03 04:05:06");
  PowerOff();

  Boot();
  EXPECT_EQ(c_poSim->GetStatus(0).oRunning, version);
  // An image without the record is refused at the flash write and changes nothing.
  EXPECT_EQ(WriteFile(1, load, Pattern(600, 3), true), KTX_RC_FILE_INVALID_FORMAT);
  EXPECT_EQ(c_poSim->GetStatus(0).aoInstalled[3], version);
}

// The sensor is built here instead of through Boot, so no per-test state folder is set.
TEST_F(SensorSimState, FlashCommitCountsDownOverItsDuration) {
  KTX_SimOptions options;
  KTX_SimSensorConfig config = FastSensor(false);
  config.u32FlashMs = 400;
  options.voSensors.push_back(config);
  c_poSim = std::make_unique<KTX_SensorSim>(options);
  ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
  c_poClient = SimTestClient::Udp(0x7F000001u, c_poSim->GetUdpPort(0));
  std::vector<uint8_t> open;
  for (uint32_t v : {4u, 2u, 0u, 10u, 10u}) {
    PutBe32(open, v);
  }
  std::vector<uint8_t> out;
  ASSERT_EQ(Call(KTX_SMI_FILE_OPEN, open, &out), KTX_RC_OK);
  const uint32_t handle = GetBe32(out, 0);
  std::vector<uint8_t> write;
  for (uint32_t v : {handle, 0u, 10u}) {
    PutBe32(write, v);
  }
  write.insert(write.end(), 10, 0x5A);
  ASSERT_EQ(Call(KTX_SMI_FILE_WRITE_DIRECT, write), KTX_RC_OK);
  std::vector<uint8_t> byHandle;
  PutBe32(byHandle, handle);
  ASSERT_EQ(Call(KTX_SMI_FILE_WRITE_FLASH, byHandle, &out), KTX_RC_OK);
  // With 400 configured, the first countdown is expected to be above 400 and at most 500.
  const uint32_t first = GetBe32(out, 4);
  EXPECT_GT(first, 400u);
  EXPECT_LE(first, 500u);
  uint32_t last = first;
  // Each answer's countdown must be no higher than the one before, and it must reach 0 within 5000
  // of WaitUntil's timeout.
  ASSERT_TRUE(WaitUntil([&] {
    if (Call(KTX_SMI_FILE_WRITE_FLASH, byHandle, &out) != KTX_RC_OK) {
      return false;
    }
    EXPECT_LE(GetBe32(out, 4), last);
    last = GetBe32(out, 4);
    return last == 0;
  }, 5000));
}

// The data goes to flash only when the countdown has run out: a reboot or a
// power loss while it runs keeps the configuration stored before.
TEST_F(SensorSimState, ConfigurationWhoseFlashCountdownHasNotRunOutIsLostAtARebootOrPowerLoss) {
  const std::vector<uint8_t> old = Pattern(900, 2);
  Boot();
  // Committed with FastSensor's default flash time, so this 900-byte configuration is the one
  // every later boot must find.
  ASSERT_EQ(WriteFile(4, 0, old, true), KTX_RC_OK);
  PowerOff();
  for (const bool powerLoss : {false, true}) {
    SCOPED_TRACE(powerLoss ? "power loss" : "reboot");
    // Set on each pass, because the power-loss branch sets it to 0 for the boot that follows.
    c_oConfig.u32FlashMs = 600000;
    Boot();
    std::vector<FlashAnswer> flash;
    // One poll, and the file is left open, so the commit is still counting down when the reboot or
    // power-off comes.
    ASSERT_EQ(WriteFile(4, 0, Pattern(700, 7), true, &flash, 1, false), KTX_RC_OK);
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_GT(flash[0].u32Countdown, 0u);
    EXPECT_EQ(c_poSim->GetStatus(0).vu8Config, old) << "nothing stored while the countdown runs";
    if (powerLoss) {
      PowerOff();
      // The boot after the power loss uses no flash delay, which keeps that boot from holding a
      // long countdown.
      c_oConfig.u32FlashMs = 0;
      Boot();
    } else {
      Reboot(3, 768);
    }
    EXPECT_EQ(ProgramMode(), 768u);
    EXPECT_EQ(ReadConfig(), old);
    PowerOff();
  }
}

TEST_F(SensorSimState, FlashErrorsAreReportedInTheFinalAnswerAndTheStoredConfigurationFailsItsCrc) {
  c_oConfig.u32FlashMs = 300;
  c_oConfig.u32FlashErrors = 3;
  Boot();
  std::vector<FlashAnswer> flash;
  uint32_t handle = 0;
  // Polls once and keeps the file open; the handle is needed to go on polling below.
  ASSERT_EQ(WriteFile(4, 0, Pattern(1000, 4), true, &flash, 1, false, &handle), KTX_RC_OK);
  std::vector<uint8_t> byHandle;
  PutBe32(byHandle, handle);
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<uint8_t> out;
    if (Call(KTX_SMI_FILE_WRITE_FLASH, byHandle, &out) != KTX_RC_OK || out.size() != 12) return false;
    flash.push_back(FlashAnswer{GetBe32(out, 4), GetBe32(out, 8)});
    return flash.back().u32Countdown == 0;
  }));
  ASSERT_EQ(Call(KTX_SMI_FILE_CLOSE, byHandle), KTX_RC_OK);
  ASSERT_GE(flash.size(), 2u) << "the countdown ran over several answers";
  // Every answer before the last still shows a running countdown and no errors; the 3 configured
  // errors appear only in the answer where the countdown is 0.
  for (size_t i = 0; i + 1 < flash.size(); ++i) {
    EXPECT_GT(flash[i].u32Countdown, 0u);
    EXPECT_EQ(flash[i].u32Errors, 0u) << "answer " << i;
  }
  EXPECT_EQ(flash.back().u32Countdown, 0u);
  EXPECT_EQ(flash.back().u32Errors, 3u);
  // The low byte of the mode says "CRC failure" after each boot.
  Reboot(3, 768);
  // After a flash write with errors, each boot reports 770 or 1026: two above the requested mode,
  // instead of the one above that an absent configuration gives.
  EXPECT_EQ(ProgramMode(), 770u);
  Reboot(3, 1024);
  EXPECT_EQ(ProgramMode(), 1026u);
}

TEST_F(SensorSimState, StuckCountdownStaysAtItsFirstValueAndCommitsNothing) {
  c_oConfig.u32FlashMs = 50;
  c_oConfig.bStuckCountdown = true;
  Boot();
  std::vector<FlashAnswer> flash;
  uint32_t handle = 0;
  ASSERT_EQ(WriteFile(4, 0, Pattern(600, 1), true, &flash, 1, false, &handle), KTX_RC_OK);
  // Asked again until ten times the flash time has passed by the emulator's clock.
  const uint64_t until = KTX_SensorSim::NowMs() + 10 * c_oConfig.u32FlashMs;
  std::vector<uint8_t> byHandle;
  PutBe32(byHandle, handle);
  for (int guard = 0; KTX_SensorSim::NowMs() < until && guard < 10000; ++guard) {
    std::vector<uint8_t> out;
    ASSERT_EQ(Call(KTX_SMI_FILE_WRITE_FLASH, byHandle, &out), KTX_RC_OK);
    ASSERT_EQ(out.size(), 12u);
    flash.push_back(FlashAnswer{GetBe32(out, 4), GetBe32(out, 8)});
  }
  ASSERT_GE(flash.size(), 2u);
  for (const FlashAnswer &answer : flash) {
    // Every answer, the first one included, repeats the sensor's fixed starting countdown.
    EXPECT_EQ(answer.u32Countdown, KTX_SimSensor::c_u32FlashCountdown);
  }
  EXPECT_TRUE(c_poSim->GetStatus(0).vu8Config.empty());
  ASSERT_EQ(Call(KTX_SMI_FILE_CLOSE, byHandle), KTX_RC_OK);
  Reboot(3, 768);
  EXPECT_EQ(ProgramMode(), 769u) << "still no configuration";
}

// Reads that end early or never get anywhere, as the sensor answers them.
TEST_F(SensorSimState, EarlyEndStopsReadsHalfwayUnderTheWholeFilesEndAddress) {
  // With bEarlyEnd, reads of the 1300-byte configuration stop at byte 650, half of its length.
  c_oConfig.bEarlyEnd = true;
  Boot();
  const std::vector<uint8_t> config = Pattern(1300, 6);
  ASSERT_EQ(WriteFile(4, 0, config, true), KTX_RC_OK);
  const uint32_t handle = OpenForRead(4);
  ASSERT_NE(handle, 0u);
  const ReadAnswer first = Read(handle, 0);
  ASSERT_EQ(first.i32Result, KTX_RC_OK);
  EXPECT_EQ(first.u32End, 1300u);
  EXPECT_EQ(first.u32Count, 512u);
  EXPECT_EQ(first.u8Status, 0);
  const ReadAnswer last = Read(handle, 512);
  ASSERT_EQ(last.i32Result, KTX_RC_OK);
  EXPECT_EQ(last.u32End, 1300u) << "the whole file's end, not where the reads stop";
  // The second read returns 138 bytes, the ones from 512 to 650, with status 1, which marks the
  // last block.
  EXPECT_EQ(last.u32Count, 650u - 512u);
  EXPECT_EQ(last.u8Status, 1);
  EXPECT_EQ(last.vu8Data, std::vector<uint8_t>(config.begin() + 512, config.begin() + 650));
}

TEST_F(SensorSimState, BusyForeverAnswersEveryReadBusyWithoutData) {
  c_oConfig.bBusyForever = true;
  Boot();
  // File 3 opens normally; only reads are affected.
  const uint32_t handle = OpenForRead(3);
  ASSERT_NE(handle, 0u);
  // Twenty reads in a row all return status 2 and no data, so the busy state never clears.
  for (int i = 0; i < 20; ++i) {
    const ReadAnswer a = Read(handle, 0);
    ASSERT_EQ(a.i32Result, KTX_RC_OK) << "read " << i;
    EXPECT_EQ(a.u8Status, 2) << "read " << i;
    EXPECT_EQ(a.u32Count, 0u) << "read " << i;
    EXPECT_TRUE(a.vu8Data.empty()) << "read " << i;
  }
}

TEST_F(SensorSimState, IgnoredRebootIsAcceptedAndChangesNothing) {
  c_oConfig.bIgnoreReboot = true;
  Boot();
  const KTX_SimSensorStatus before = c_poSim->GetStatus(0);
  std::vector<uint8_t> order;
  // The same order that Reboot sends; Reboot itself is not used, because it would wait for a boot
  // count that never rises.
  for (uint32_t v : {1u, 3u, 1024u, 0u, 0u, 0u}) {
    PutBe32(order, v);
  }
  ASSERT_EQ(Call(KTX_SMI_SET_MODE, order), KTX_RC_OK);
  EXPECT_FALSE(c_poSim->GetStatus(0).bRebootPending) << "no reboot is on its way";
  // Long after the reboot would have ended, the sensor still runs as before.
  const uint64_t until = KTX_SensorSim::NowMs() + 1 + 3 * c_oConfig.u32RebootMs;
  ASSERT_TRUE(WaitUntil([&] { return KTX_SensorSim::NowMs() >= until; }));
  const KTX_SimSensorStatus after = c_poSim->GetStatus(0);
  EXPECT_EQ(ProgramMode(), 769u);
  EXPECT_EQ(after.u32ProgramId, before.u32ProgramId);
  EXPECT_EQ(after.u32ProgramMode, before.u32ProgramMode);
  EXPECT_EQ(after.u32BootCount, before.u32BootCount);
  // The boot time is compared as text, so the same text shows that no new boot happened.
  EXPECT_EQ(after.oBootTime.GetText(), before.oBootTime.GetText());
}

} // namespace
