// The software updater against the sensor emulator, over UDP on 127.0.0.1 and
// over a pty bus: the version check, an installation with its reboots, the
// two options, boot loader images and software files that are not.

#include "OperationPeer.h"

#include "operations/SoftwareUpdater.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <fstream>

namespace {

// An update counts as ended on any of these three states; WaitForState returns whichever one is
// posted first for the updater, or 0 if none comes before the timeout.
const std::vector<int32_t> kUpdateEnds{KTX_SU_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};
// A version used as newer than the emulated sensors' own, so the version check lets the update go
// on.
const KTX_Version kNewer{2, 4, 0, "b", KTX_DateTime(2018, 2, 3, 4, 5, 6)};

// Writes a software file into the test's folder; its path.
std::string SoftwareFile(const std::string &p_strName, const std::vector<uint8_t> &p_roBytes) {
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(p_strName, std::ios::binary).write(reinterpret_cast<const char *>(p_roBytes.data()),
                                                   static_cast<std::streamsize>(p_roBytes.size()));
  return p_strName;
}

std::vector<uint8_t> Body() {
  std::vector<uint8_t> body(1500);
  // The byte pattern i * 13 wraps at 256 (i = 20 gives 260, stored as 4), so the body is not
  // uniform and a misplaced block would change it.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
  return body;
}

class Updater : public ::testing::TestWithParam<LinkKind>, public SensorOperationTest {
protected:
  // Passes 10 as the test clock speed; TearDownPeer sets it back to 1.
  void SetUp() override { SetUpPeer(10); }
  void TearDown() override { TearDownPeer(); }

  // Runs an update of sensor 0 to its end; the end state.
  int32_t Update(KTX_DeviceState *p_poDevice, const std::string &p_strFile, uint32_t p_u32Options) {
    // Kept so the updater is deleted only in TearDownPeer, after the page's machine has been
    // aborted and its pending notifications released.
    c_poUpdater = Keep(new KTX_SoftwareUpdater(p_u32Options));
    const int32_t rc = c_poUpdater->Start(p_poDevice, p_strFile.c_str(), c_poGui);
    // Start may finish at once or go on asynchronously; either is accepted, and the outcome is
    // read from the posted states.
    EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
    // Waits up to kEndMs for an end state; on timeout this returns 0, which makes the callers'
    // ASSERT_EQ fail.
    return c_oPage.WaitForState(c_poUpdater, kUpdateEnds, kEndMs);
  }

  KTX_SoftwareUpdater *c_poUpdater = nullptr;
};

TEST_P(Updater, EqualVersionEndsWithoutOpeningAFile) {
  const KTX_SimSensorConfig sensor = Sensor(GetParam(), 30);
  KTX_SensorSim &sim = StartSim({sensor});
  const std::string file = SoftwareFile("same.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, sensor.oSoftwareVersion, Body()));
  // The file carries the sensor's own version, so the updater should stop after the version read.
  ASSERT_EQ(Update(Device(0), file, 0), KTX_SU_STATE_DONE);
  EXPECT_EQ(c_poUpdater->GetResult(), KTX_RC_OK);
  // Only lines with the -->> marker are counted, and exactly one version request must appear.
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMI_GET(KTX_SMIG_BOOT_LOADER_VERSION,KTX_SMIG_SOFTWARE_VERSION)"}).size(), 1u);
  EXPECT_TRUE(Traffic(sim, {"KTX_SMI_FILE_OPEN"}).empty());
  EXPECT_TRUE(Traffic(sim, {"KTX_SMI_SET_MODE"}).empty());
}

TEST_P(Updater, NewerVersionIsWrittenCommittedAndRunsAfterTheReboot) {
  KTX_SensorSim &sim = StartSim({Sensor(GetParam(), 31)});
  KTX_DeviceState *device = Device(0);
  const std::string file = SoftwareFile("newer.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body()));
  ASSERT_EQ(Update(device, file, 0), KTX_SU_STATE_DONE);
  EXPECT_EQ(c_poUpdater->GetResult(), KTX_RC_OK);
  const KTX_SimSensorStatus status = sim.GetStatus(0);
  EXPECT_EQ(status.aoInstalled[3], KTX_SimSoftwareImage::Normalize(kNewer));
  EXPECT_EQ(status.u32ProgramId, 3u);
  // Masking off the low eight bits compares only the mode base, ignoring the low byte.
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u);
  std::vector<int32_t> states;
  for (const auto &posted : c_oPage.Of(c_poUpdater)) {
    // Consecutive repeats of a state are collapsed, since one state may be posted several times as
    // its progress changes.
    if (states.empty() || states.back() != posted.i32State) states.push_back(posted.i32State);
  }
  std::vector<int32_t> expected{KTX_SU_STATE_READING_VERSIONS, KTX_SU_STATE_SENDING, KTX_SU_STATE_WRITING_FLASH, KTX_SU_STATE_REBOOTING_FINAL,
                                KTX_SU_STATE_DONE};
  // On a serial link an extra reboot into the flash writer follows the version read.
  if (GetParam() == LinkKind::Serial) expected.insert(expected.begin() + 1, KTX_SU_STATE_REBOOTING_FLASH_WRITER);
  EXPECT_EQ(states, expected);
  // The image (without the file's header) went into file 1 at the header's load address.
  const auto opens = Traffic(sim, {"-->>", "KTX_SMI_FILE_OPEN(Type=1, R/W=2,"});
  ASSERT_EQ(opens.size(), 1u);
  char where[64];
  // Builds the expected text, for example Addr=<load address in hex>, Min=<image size in hex>,
  // where the size is that of the image without the file's header.
  snprintf(where, sizeof where, "Addr=%X, Min=%zX,", KTX_SimSoftwareImage::LoadAddress(3),
           KTX_SimSoftwareImage::BuildImage(3, kNewer, Body()).size());
  EXPECT_NE(opens[0].find(where), std::string::npos) << opens[0] << " " << where;

  // Asked again, the sensor reports the new version.
  EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
  const uint16_t item = KTX_SMIG_SOFTWARE_VERSION;
  // The read only starts here; the new version is polled from the device state below.
  ASSERT_EQ(device->ReadItems(&item, 1, c_poGui), KTX_RC_IN_PROGRESS);
  EXPECT_TRUE(WaitUntil([&] { return device->GetSoftwareVersion() == KTX_SimSoftwareImage::Normalize(kNewer); }, kEndMs));
}

struct OptionCase {
  const char *szName;
  uint32_t u32ProgramId;
  uint32_t u32Options;
  // Expected: version reads, mode orders, program and mode base at the end.
  size_t szVersionReads;
  size_t szUdpOrders;
  size_t szSerialOrders;
  uint32_t u32UdpProgram;
  uint32_t u32UdpMode;
  uint32_t u32SerialProgram;
  uint32_t u32SerialMode;
};

TEST_P(Updater, OptionsAndBootLoaderImagesDecideReadsRebootsAndFinalMode) {
  // Case i runs against sensor i, which is sensor number 40 + i on the link.
  const OptionCase cases[] = {
      // Bit 0: no reboot after the commit; the sensor stays in its flash-writing program.
      {"NoFinalReboot", 3, KTX_SoftwareUpdater::c_u32OptionNoFinalReboot, 1, 0, 2, 3, 768, 1, 256},
      // Bit 1: no version read, the equal version is written anyway.
      {"NoVersionCheck", 3, KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck, 0, 2, 4, 3, 768, 3, 768},
      // A boot loader image ends in the boot loader on a serial link, in the normal program on Ethernet.
      {"BootLoaderImage", 1, 0, 1, 2, 4, 3, 768, 1, 256},
  };
  const bool serial = GetParam() == LinkKind::Serial;
  std::vector<KTX_SimSensorConfig> sensors;
  for (int32_t i = 0; i < 3; ++i) sensors.push_back(Sensor(GetParam(), 40 + i));
  KTX_SensorSim &sim = StartSim(sensors);
  for (int32_t i = 0; i < 3; ++i) {
    const OptionCase &c = cases[i];
    SCOPED_TRACE(c.szName);
    // With the version check skipped, the file carries the sensor's own version, so the write
    // proves no check took place.
    const KTX_Version version = c.u32Options == KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck
                                    ? sensors[static_cast<size_t>(i)].oSoftwareVersion
                                    : kNewer;
    const std::string file =
        SoftwareFile(std::string(c.szName) + ".ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(c.u32ProgramId, version, Body()));
    ASSERT_EQ(Update(Device(i), file, c.u32Options), KTX_SU_STATE_DONE);
    // The trailing space keeps one link from matching another whose name extends it, for example
    // bus4 against bus40 or :5000 against :50001.
    const std::string link =
        serial ? "bus" + std::to_string(40 + i) + " " : ":" + std::to_string(sim.GetUdpPort(i)) + " ";
    EXPECT_EQ(Traffic(sim, {link, "-->>", "KTX_SMIG_SOFTWARE_VERSION"}).size(), c.szVersionReads);
    EXPECT_EQ(Traffic(sim, {link, "-->>", "KTX_SMI_SET_MODE("}).size(), serial ? c.szSerialOrders : c.szUdpOrders);
    // Every case, whatever its options, must have written flash.
    EXPECT_EQ(Traffic(sim, {link, "-->>", "KTX_SMI_FILE_WRITE_FLASH("}).empty(), false);
    const KTX_SimSensorStatus status = sim.GetStatus(i);
    EXPECT_EQ(status.u32ProgramId, serial ? c.u32SerialProgram : c.u32UdpProgram);
    EXPECT_EQ(status.u32ProgramMode & ~0xFFu, serial ? c.u32SerialMode : c.u32UdpMode);
    // The installed version is kept per program id, so the slot indexed by the case's program must
    // hold the file's version.
    EXPECT_EQ(status.aoInstalled[c.u32ProgramId], KTX_SimSoftwareImage::Normalize(version));
  }
}

TEST_P(Updater, FilesThatAreNotSoftwareFilesFailWithInvalidFormat) {
  KTX_SensorSim &sim = StartSim({Sensor(GetParam(), 50)});
  std::vector<uint8_t> unknown = KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body());
  // One header byte is changed, so the file keeps its length but is no longer a known software
  // file.
  unknown[28] = 7;
  // 117 bytes is one short of the header length that ParseHeader accepts, as the header test below
  // shows.
  const std::vector<std::string> files{SoftwareFile("short.ktxbin", std::vector<uint8_t>(117, 0x20)),
                                       SoftwareFile("unknown.ktxbin", unknown)};
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Update(Device(0), file, 0), KTX_SM_STATE_FAILED);
    EXPECT_EQ(c_poUpdater->GetResult(), KTX_RC_FILE_INVALID_FORMAT);
  }
  // Without a version read the header is checked at once.
  auto *updater = Keep(new KTX_SoftwareUpdater(KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck));
  // With no version read to wait for, Start rejects the header itself and never registers the
  // updater as a child.
  EXPECT_EQ(updater->Start(Device(0), files[0].c_str(), c_poGui), KTX_RC_FILE_INVALID_FORMAT);
  EXPECT_EQ(updater->GetParent(), nullptr);
  EXPECT_EQ(updater->Start(nullptr, files[0].c_str(), c_poGui), KTX_RC_INVALID_PARAMETER);
  // None of the rejected files reached a file open on the sensor.
  EXPECT_TRUE(Traffic(sim, {"KTX_SMI_FILE_OPEN"}).empty());
}

// Each Updater test runs once per link kind, named Udp or Serial by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, Updater, ::testing::Values(LinkKind::Udp, LinkKind::Serial), LinkName);

TEST(SoftwareFileHeader, FieldsAreReadLittleEndianWithTheVersionText) {
  const std::vector<uint8_t> file = KTX_SimSoftwareImage::BuildSoftwareFile(2, kNewer, Body());
  KTX_SoftwareFileHeader header;
  // ParseHeader works on raw bytes, with no device or link involved.
  ASSERT_EQ(KTX_SoftwareUpdater::ParseHeader(file.data(), static_cast<int32_t>(file.size()), header), KTX_RC_OK);
  EXPECT_EQ(header.u32ProgramId, 2u);
  EXPECT_EQ(header.u32LoadAddress, KTX_SimSoftwareImage::LoadAddress(2));
  EXPECT_EQ(header.oVersion, KTX_SimSoftwareImage::Normalize(kNewer));
  // A length of 117 is rejected before any field is read.
  EXPECT_EQ(KTX_SoftwareUpdater::ParseHeader(file.data(), 117, header), KTX_RC_FILE_INVALID_FORMAT);
  std::vector<uint8_t> bad = file;
  bad[80] = 'x';
  // At length 118 the length check passes, so the failure comes from the changed byte at offset
  // 80.
  EXPECT_NE(KTX_SoftwareUpdater::ParseHeader(bad.data(), 118, header), KTX_RC_OK);
}

} // namespace
