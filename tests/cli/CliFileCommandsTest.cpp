// The commands that move files to and from the emulated sensor and change its
// program: config write, read and erase, snapshot, oplog, install and reboot,
// and Ctrl-C in the middle of a configuration download.

#include "CliProcess.h"

#include "runtime/ReturnCode.h"
#include "runtime/WaitFor.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimStoredState.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

// Reads the whole file into bytes. A file that is missing or cannot be opened gives an empty
// vector, not an error, and later checks rely on that: an empty result stands for a file that was
// never written.
std::vector<uint8_t> ReadBytes(const std::string &p_strPath) {
  std::ifstream in(p_strPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same bytes as ReadBytes, held as a string, so text checks such as find and rfind can run on
// a file's content; a missing file also reads as empty here.
std::string ReadText(const std::string &p_strPath) {
  const std::vector<uint8_t> bytes = ReadBytes(p_strPath);
  return std::string(bytes.begin(), bytes.end());
}

// Replaces the whole content of the file, creating it if needed; the tests use this to plant known
// bytes that later checks compare against.
void WriteBytes(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes) {
  std::ofstream out(p_strPath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(p_rvu8Bytes.data()), static_cast<std::streamsize>(p_rvu8Bytes.size()));
}

// Reads the log file that tarnvel leaves in the working directory. The log must contain the header
// line, and must contain no " *** " anywhere; on failure the whole log is printed.
void ExpectCleanLog() {
  const std::string log = ReadText("_Log_TarnvelWizard.txt");
  EXPECT_NE(log.find("=============== Base Class ======================="), std::string::npos);
  EXPECT_EQ(log.find(" *** "), std::string::npos) << log;
}

// Fixture that owns one emulated sensor for each test. A test calls Start before anything else,
// and Start may run again after a Stop, which replaces the previous emulator. TearDown stops
// whichever emulator was built last.
class SensorFiles : public ::testing::Test {
protected:
  // The zero defaults add no answer delay and no bad snapshots. p_fnBreak runs after the defaults
  // are set, so it can override them; for example, one test raises u32RebootMs from 200 to 2000
  // through it.
  void Start(uint32_t p_u32AnswerDelayMs = 0, uint32_t p_u32BadSnapshotEvery = 0,
             const std::function<void(KTX_SimSensorConfig &)> &p_fnBreak = {}) {
    KTX_SimOptions options;
    KTX_SimSensorConfig sensor;
    sensor.u16Port = 0;
    sensor.u32RebootMs = 200;
    sensor.u32FlashMs = 200;
    sensor.u32BadSnapshotEvery = p_u32BadSnapshotEvery;
    if (p_fnBreak) p_fnBreak(sensor);
    options.voSensors.push_back(sensor);
    // Applies an outbound fault with f64Delay 1.0 and the given milliseconds. The tests describe
    // its effect as every answer of the sensor arriving that much late, so Start(50) delays each
    // reply by 50.
    if (p_u32AnswerDelayMs > 0) {
      options.aoFaults[KTX_SIM_OUTBOUND].f64Delay = 1.0;
      options.u32FaultDelayMs = p_u32AnswerDelayMs;
    }
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
    // The address is built from the UDP port that the emulator reports after it has started, not
    // from the configured u16Port of 0.
    c_strAddress = "127.0.0.1:" + std::to_string(c_poSim->GetUdpPort(0));
  }
  // Guards for tests whose Start never ran or failed before the emulator was made.
  void TearDown() override {
    if (c_poSim) c_poSim->Stop();
  }
  // Counts traffic-log lines that contain the text, not occurrences within a line. The log keeps
  // growing across every tarnvel run against this emulator, so tests take a count before a command
  // and compare with the count after it.
  size_t Heard(const std::string &p_strText) const {
    size_t n = 0;
    for (const std::string &line : c_poSim->GetTrafficLog().GetLines()) n += line.find(p_strText) != std::string::npos;
    return n;
  }
  // Null until Start runs; assigning to it again in a later Start destroys the earlier emulator.
  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::string c_strAddress;
};

TEST_F(SensorFiles, ConfigWriteThenReadGivesTheSameBytes) {
  Start();
  ASSERT_EQ(RunTarnvel({"config", "new", "new.ktxcfg"}).iExit, 0);
  const CliRun write = RunTarnvel({"config", "write", c_strAddress, "new.ktxcfg", "--no-validate"});
  ASSERT_EQ(write.iExit, 0) << write.strErr;
  // The emulator holds exactly the file's bytes, so the write altered nothing on the way.
  EXPECT_EQ(c_poSim->GetStatus(0).vu8Config, ReadBytes("new.ktxcfg"));
  EXPECT_EQ(c_poSim->GetStatus(0).u32ProgramMode, 768u) << "rebooted into the normal program with a configuration";

  const CliRun read = RunTarnvel({"config", "read", c_strAddress, "read.ktxcfg"});
  ASSERT_EQ(read.iExit, 0) << read.strErr;
  // The round trip is byte-exact: what was read back matches the file that was written.
  EXPECT_EQ(ReadBytes("read.ktxcfg"), ReadBytes("new.ktxcfg"));

  // A text file goes to the sensor as the binary stream: the same bytes as
  // its conversion, and read back as text it is the file again.
  ASSERT_EQ(RunTarnvel({"config", "read", c_strAddress, "read.txt.ktxcfg", "--text"}).iExit, 0);
  // rfind with position 0 can only match at the very start, so this is a starts-with check on the
  // text form's header.
  EXPECT_EQ(ReadText("read.txt.ktxcfg").rfind("Tarnvel, Inc. Ascii Token File.", 0), 0u);
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "read.txt.ktxcfg", "--no-validate"}).iExit, 0);
  // Writing the text form leaves the same binary on the sensor as writing new.ktxcfg did, so the
  // text form converts losslessly.
  EXPECT_EQ(c_poSim->GetStatus(0).vu8Config, ReadBytes("new.ktxcfg"));
  ASSERT_EQ(RunTarnvel({"config", "read", c_strAddress, "again.txt.ktxcfg", "--text"}).iExit, 0);
  // A second text read equals the first, so converting to text gives the same output each time.
  EXPECT_EQ(ReadBytes("again.txt.ktxcfg"), ReadBytes("read.txt.ktxcfg"));
  ExpectCleanLog();
}

TEST_F(SensorFiles, AnInvalidConfigurationIsNotSent) {
  Start();
  ASSERT_EQ(RunTarnvel({"config", "new", "new.ktxcfg"}).iExit, 0);
  // This is the same new file as before, but without --no-validate, so validation runs first and
  // rejects it.
  const CliRun write = RunTarnvel({"config", "write", c_strAddress, "new.ktxcfg"});
  EXPECT_EQ(write.iExit, 1);
  EXPECT_NE(write.strErr.find("There must be at least three calibration points defined. (nothing was written)"),
            std::string::npos)
      << write.strErr;
  // No file open was ever heard by the sensor, which proves the refusal happened before any
  // transfer began.
  EXPECT_EQ(Heard("KTX_SMI_FILE_OPEN"), 0u);
}

// A download stopped after some blocks: the sensor is in its flash-writing
// mode by then. Ctrl-C brings it back to its normal program before the
// program ends; a second Ctrl-C leaves it where it is, and says how to bring
// it back.
class CtrlCDuringADownload : public SensorFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(CtrlCDuringADownload, KeepsThePreviousConfigurationAndSaysWhereTheSensorIs) {
  // false interrupts once; true sends a second Ctrl-C while the first is still bringing the sensor
  // back.
  const bool twice = GetParam();
  // Every answer of the sensor comes 50 ms late, so a download of a large
  // configuration lasts for seconds.
  Start(50);
  ASSERT_EQ(RunTarnvel({"config", "new", "previous.ktxcfg"}).iExit, 0);
  // Stores a known configuration first, so the test can later prove that the interrupted download
  // did not replace it.
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "previous.ktxcfg", "--no-validate"}).iExit, 0);
  const std::vector<uint8_t> previous = c_poSim->GetStatus(0).vu8Config;
  ASSERT_EQ(previous, ReadBytes("previous.ktxcfg"));

  // A configuration of some 40 blocks: long notes.
  ASSERT_EQ(RunTarnvel({"config", "new", "large.txt.ktxcfg", "--text"}).iExit, 0);
  std::string text = ReadText("large.txt.ktxcfg");
  const std::string notes = "Notes [SZ16] ";
  // Finds the notes field in the text form and puts 10000 'n' right after its marker; the enlarged
  // value lengthens the download.
  const size_t at = text.find(notes);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + notes.size(), std::string(10000, 'n'));
  WriteBytes("large.txt.ktxcfg", std::vector<uint8_t>(text.begin(), text.end()));

  // Baselines are needed because the earlier write already produced these messages in the same
  // traffic log.
  const size_t blocksBefore = Heard("KTX_SMI_FILE_WRITE_DIRECT");
  const size_t flashesBefore = Heard("KTX_SMI_FILE_WRITE_FLASH");
  CliRunOptions options;
  // Interrupts once at least four more direct-write blocks of this download have been heard, so
  // the sensor is mid-transfer.
  options.fnInterruptWhen = [&] { return Heard("KTX_SMI_FILE_WRITE_DIRECT") >= blocksBefore + 4; };
  const std::string stopping =
      "stopping; bringing the sensor back to its normal program, Ctrl-C again to leave it as it is";
  if (twice) {
    // The second Ctrl-C is triggered by the stopping message, so it falls during the way back and
    // not before it.
    options.fnAgainWhen = [&](const std::string &p_strErr) { return p_strErr.find(stopping) != std::string::npos; };
  }
  const CliRun run = RunTarnvel({"config", "write", c_strAddress, "large.txt.ktxcfg", "--no-validate"}, options);
  // 130 follows the shell convention of 128 plus the number of SIGINT, which is 2.
  EXPECT_EQ(run.iExit, 130) << run.strErr;
  EXPECT_NE(run.strErr.find(stopping), std::string::npos) << run.strErr;
  EXPECT_NE(run.strErr.find("interrupted while downloading configuration to " + c_strAddress), std::string::npos)
      << run.strErr;
  ASSERT_GE(run.lInterruptToExitMs, 0);
  // The flash-commit count is unchanged, so no part of the large configuration was committed.
  EXPECT_EQ(Heard("KTX_SMI_FILE_WRITE_FLASH"), flashesBefore) << "the interrupted download never committed";
  ExpectCleanLog();
  if (twice) {
    EXPECT_NE(run.strErr.find("may still run its boot loader or flash-writing program"), std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find("tarnvel reboot " + c_strAddress), std::string::npos) << run.strErr;
    // As it says: the reboot brings the sensor back.
    const CliRun reboot = RunTarnvel({"reboot", c_strAddress});
    ASSERT_EQ(reboot.iExit, 0) << reboot.strErr;
  } else {
    EXPECT_NE(run.strErr.find("The sensor runs its normal program again"), std::string::npos) << run.strErr;
    // A mode change with its reboot, on a sensor whose every answer is late.
    EXPECT_LT(run.lInterruptToExitMs, 30000);
  }
  const KTX_SimSensorStatus status = c_poSim->GetStatus(0);
  // Masking off the low eight bits accepts both 768 (0x300) and 769 (0x301), since 769 & ~0xFF is
  // 768; either mode counts as the normal program.
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u);
  // The configuration stored before the interrupted download is still the one the sensor holds.
  EXPECT_EQ(status.vu8Config, previous);

  const CliRun read = RunTarnvel({"config", "read", c_strAddress, "after.ktxcfg"});
  ASSERT_EQ(read.iExit, 0) << read.strErr;
  // A normal read after the interruption returns the earlier configuration unchanged.
  EXPECT_EQ(ReadBytes("after.ktxcfg"), previous);
}

INSTANTIATE_TEST_SUITE_P(Interrupts, CtrlCDuringADownload, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p_roInfo) {
                           // Names the two instances "Once" and "Twice" in test output.
                           return std::string(p_roInfo.param ? "Twice" : "Once");
                         });

// Ctrl-C in the middle of an install (the sensor in its flash-writing mode by
// then) and of a reboot (the sensor silent while it boots): the command ends
// with 130 within a few seconds, and the sensor runs its normal program
// afterwards; the install is brought back first and leaves the program that ran.
struct StoppedCommand {
  // Used both as the instance name and in failure output through PrintTo.
  const char *szName;
  // true stops an install during its block writes; false stops a reboot while the sensor is
  // silent.
  bool bInstall;
};

// Googletest calls this overload to print a StoppedCommand parameter, so failure messages show its
// name and not raw bytes.
void PrintTo(const StoppedCommand &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class CtrlCDuringACommand : public SensorFiles, public ::testing::WithParamInterface<StoppedCommand> {};

TEST_P(CtrlCDuringACommand, EndsWith130AndLeavesTheSensorInItsNormalProgram) {
  const StoppedCommand &c = GetParam();
  // Every answer comes 50 ms late, and a reboot keeps the sensor silent for 2 s.
  Start(50, 0, [](KTX_SimSensorConfig &p_roSensor) { p_roSensor.u32RebootMs = 2000; });
  // Recorded before the command, to prove later that the stopped install left the running program
  // in place.
  const KTX_Version running = c_poSim->GetStatus(0).oRunning;
  const KTX_Version newer(2, 5, 3, "a", KTX_DateTime(2019, 2, 3, 4, 5, 6));
  // Builds an install image with program id 3 and a 40000-byte body, large enough that the install
  // is still writing blocks when the interrupt comes.
  WriteBytes("Normal.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, newer, std::vector<uint8_t>(40000, 0x42)));
  const uint32_t boots = c_poSim->GetStatus(0).u32BootCount;
  const size_t blocksBefore = Heard("KTX_SMI_FILE_WRITE_DIRECT");
  const size_t flashesBefore = Heard("KTX_SMI_FILE_WRITE_FLASH");
  CliRunOptions options;
  options.fnInterruptWhen = [&] {
    // An install is interrupted after four more blocks. A reboot is interrupted as soon as the
    // emulator reports itself rebooting, so the interrupt falls in the 2 s silence.
    return c.bInstall ? Heard("KTX_SMI_FILE_WRITE_DIRECT") >= blocksBefore + 4
                      : c_poSim->GetStatus(0).bRebooting;
  };
  const std::vector<std::string> command =
      c.bInstall ? std::vector<std::string>{"install", c_strAddress, "Normal.ktxbin"}
                 : std::vector<std::string>{"reboot", c_strAddress};
  const CliRun run = RunTarnvel(command, options);
  EXPECT_EQ(run.iExit, 130) << run.strErr;
  EXPECT_NE(run.strErr.find("interrupted while"), std::string::npos) << run.strErr;
  ASSERT_GE(run.lInterruptToExitMs, 0);
  // The install's way back is a reboot of its own on a sensor whose every answer is late.
  EXPECT_LT(run.lInterruptToExitMs, c.bInstall ? 30000 : 5000);
  if (c.bInstall) {
    EXPECT_NE(run.strErr.find("The sensor runs its normal program again"), std::string::npos) << run.strErr;
    EXPECT_EQ(Heard("KTX_SMI_FILE_WRITE_FLASH"), flashesBefore) << "the stopped install never committed";
  }
  // A reboot stopped while the sensor boots still ends in its normal program.
  ASSERT_TRUE(WaitFor([&] { return !c_poSim->GetStatus(0).bRebooting; }, 10000));
  const KTX_SimSensorStatus status = c_poSim->GetStatus(0);
  // The boot count rises in both cases: through the install's way back, or through the reboot that
  // was already under way.
  EXPECT_GT(status.u32BootCount, boots);
  // Program id 3 is the program the emulator reports both before and after the command.
  EXPECT_EQ(status.u32ProgramId, 3u);
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u);
  EXPECT_EQ(status.oRunning, running) << "the program that ran is still there";
  // The sensor answers an ordinary command after the interruption, so nothing of the stopped
  // command is left in its way.
  const CliRun info = RunTarnvel({"info", c_strAddress});
  EXPECT_EQ(info.iExit, 0) << info.strErr;
}

INSTANTIATE_TEST_SUITE_P(Interrupts, CtrlCDuringACommand,
                         ::testing::Values(StoppedCommand{"Install", true}, StoppedCommand{"Reboot", false}),
                         [](const ::testing::TestParamInfo<StoppedCommand> &p_roInfo) {
                           // Instance names come from szName: "Install" and "Reboot".
                           return std::string(p_roInfo.param.szName);
                         });

// A sensor that ends its files halfway: nothing read is saved, and the files
// the user had are left as they were.
TEST_F(SensorFiles, AFileTheSensorEndsEarlyIsNeverSaved) {
  // With bEarlyEnd set, the sensor ends every file it hands out partway through.
  Start(0, 0, [](KTX_SimSensorConfig &p_roSensor) { p_roSensor.bEarlyEnd = true; });
  ASSERT_EQ(RunTarnvel({"config", "new", "stored.ktxcfg"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "stored.ktxcfg", "--no-validate"}).iExit, 0);
  const std::vector<uint8_t> mine{'m', 'i', 'n', 'e'};
  // Plants known content in each output file, so that any save, whole or partial, would show up as
  // changed bytes.
  for (const char *file : {"site.ktxcfg", "crossing.jpg", "oplog.txt"}) WriteBytes(file, mine);
  const std::vector<std::vector<std::string>> commands{{"config", "read", c_strAddress, "site.ktxcfg"},
                                                       {"snapshot", c_strAddress, "crossing.jpg"},
                                                       {"oplog", c_strAddress, "--out", "oplog.txt"}};
  for (const auto &command : commands) {
    SCOPED_TRACE(command[0]);
    const CliRun run = RunTarnvel(command);
    EXPECT_EQ(run.iExit, 1) << run.strErr;
    // Each command reports the sensor's early end by its code name and number, 801.
    EXPECT_NE(run.strErr.find("KTX_RC_MESSAGE_ENDED_EARLY (801)"), std::string::npos) << run.strErr;
  }
  // All three files still hold exactly "mine", so nothing was saved over them, not even in part.
  for (const char *file : {"site.ktxcfg", "crossing.jpg", "oplog.txt"}) EXPECT_EQ(ReadBytes(file), mine) << file;
}

TEST_F(SensorFiles, SnapshotOplogRebootAndErase) {
  Start();
  const CliRun both = RunTarnvel({"snapshot", c_strAddress, "both.jpg", "--quality", "80"});
  ASSERT_EQ(both.iExit, 0) << both.strErr;
  const CliRun left = RunTarnvel({"snapshot", c_strAddress, "left.jpg", "--camera", "left"});
  ASSERT_EQ(left.iExit, 0) << left.strErr;
  for (const char *file : {"both.jpg", "left.jpg"}) {
    const std::vector<uint8_t> jpeg = ReadBytes(file);
    ASSERT_GT(jpeg.size(), 100u) << file;
    // 0xFF 0xD8 is the JPEG start-of-image marker, which every saved snapshot must begin with.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
  // One camera's image is smaller than the image taken from both.
  EXPECT_LT(ReadBytes("left.jpg").size(), ReadBytes("both.jpg").size());

  const uint32_t boots = c_poSim->GetStatus(0).u32BootCount;
  const CliRun reboot = RunTarnvel({"reboot", c_strAddress});
  ASSERT_EQ(reboot.iExit, 0) << reboot.strErr;
  // The reboot raises the boot count by exactly one: a single boot, not several.
  EXPECT_EQ(c_poSim->GetStatus(0).u32BootCount, boots + 1);

  ASSERT_EQ(RunTarnvel({"config", "new", "new.ktxcfg"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "new.ktxcfg", "--no-validate"}).iExit, 0);
  const CliRun erase = RunTarnvel({"config", "erase", c_strAddress});
  ASSERT_EQ(erase.iExit, 0) << erase.strErr;
  // The write just before this put the sensor in 768, so erasing is what moves it to 769.
  EXPECT_EQ(c_poSim->GetStatus(0).u32ProgramMode, 769u) << "normal program without a configuration";

  // The log as the sensor keeps it, one entry per row.
  const CliRun oplog = RunTarnvel({"--json", "oplog", c_strAddress});
  ASSERT_EQ(oplog.iExit, 0) << oplog.strErr;
  const json entries = json::parse(oplog.strOut)["result"]["entries"];
  const std::vector<std::string> kept = c_poSim->GetStatus(0).vstrLog;
  ASSERT_EQ(entries.size(), kept.size());
  // JSON lists the log entries in the sensor's own order, one array element for each entry.
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(entries[i], kept[i]);
  ASSERT_EQ(RunTarnvel({"oplog", c_strAddress, "--out", "oplog.txt"}).iExit, 0);
  std::string lines;
  for (const std::string &entry : kept) lines += entry + "\n";
  // The text form writes each entry on its own line, including a newline after the last one.
  EXPECT_EQ(ReadText("oplog.txt"), lines);
  ExpectCleanLog();
}

TEST_F(SensorFiles, InstallWritesANewVersionAndSkipsTheSameOne) {
  Start();
  const KTX_Version version(2, 5, 3, "a", KTX_DateTime(2019, 2, 3, 4, 5, 6));
  WriteBytes("Normal.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, version, std::vector<uint8_t>(3000, 0x42)));
  const CliRun install = RunTarnvel({"install", c_strAddress, "Normal.ktxbin"});
  ASSERT_EQ(install.iExit, 0) << install.strErr;
  // The sensor runs the normalized form of the version, not necessarily the version exactly as it
  // was built.
  EXPECT_EQ(c_poSim->GetStatus(0).oRunning, KTX_SimSoftwareImage::Normalize(version));
  const json info = json::parse(RunTarnvel({"--json", "info", c_strAddress}).strOut)["result"];
  const std::string display = KTX_SimSoftwareImage::Normalize(version).GetDisplay();
  // The JSON number is the display text up to its first space; if the display has no space, find
  // returns npos and substr keeps the whole string.
  EXPECT_EQ(info["software_version"]["number"], display.substr(0, display.find(' ')));

  const size_t opens = Heard("KTX_SMI_FILE_OPEN");
  const CliRun again = RunTarnvel({"install", c_strAddress, "Normal.ktxbin"});
  ASSERT_EQ(again.iExit, 0) << again.strErr;
  // With no new file open heard, nothing was transferred on the second run.
  EXPECT_EQ(Heard("KTX_SMI_FILE_OPEN"), opens) << "the same version is not written again";
  EXPECT_EQ(again.strOut.rfind("skipped: " + c_strAddress + " runs the version of Normal.ktxbin already", 0), 0u)
      << again.strOut;
  const CliRun j = RunTarnvel({"--json", "install", c_strAddress, "Normal.ktxbin"});
  ASSERT_EQ(j.iExit, 0) << j.strErr;
  const json document = json::parse(j.strOut)["result"];
  EXPECT_EQ(document["installed"], false);
  EXPECT_EQ(document["skipped"], true);
  EXPECT_NE(document["reason"].get<std::string>().find("already"), std::string::npos);
  const json first =
      json::parse(RunTarnvel({"--json", "install", c_strAddress, "Normal.ktxbin", "--force"}).strOut)["result"];
  EXPECT_EQ(first["installed"], true);
  EXPECT_EQ(first["skipped"], false);
  EXPECT_GT(Heard("KTX_SMI_FILE_OPEN"), opens) << "--force writes it again";
  ExpectCleanLog();
}

TEST_F(SensorFiles, RebootToTheModeTheSensorRunsIsReportedAsSkipped) {
  Start();
  // The test starts from 769, yet a request for mode 768 is reported as already run, so the
  // command treats 769 as mode 768.
  ASSERT_EQ(c_poSim->GetStatus(0).u32ProgramMode, 769u) << "normal program without a configuration";
  const uint32_t boots = c_poSim->GetStatus(0).u32BootCount;
  const CliRun text = RunTarnvel({"reboot", c_strAddress, "--mode", "768"});
  ASSERT_EQ(text.iExit, 0) << text.strErr;
  EXPECT_EQ(text.strOut.rfind("skipped: " + c_strAddress + " runs mode 768 already", 0), 0u) << text.strOut;
  const CliRun j = RunTarnvel({"--json", "reboot", c_strAddress, "--mode", "768"});
  ASSERT_EQ(j.iExit, 0) << j.strErr;
  const json document = json::parse(j.strOut)["result"];
  EXPECT_EQ(document["skipped"], true);
  EXPECT_EQ(document["rebooted"], false);
  EXPECT_TRUE(document["reason"].is_string());
  // The skipped reboot in both text and JSON left the boot count unchanged.
  EXPECT_EQ(c_poSim->GetStatus(0).u32BootCount, boots);

  const json forced =
      json::parse(RunTarnvel({"--json", "reboot", c_strAddress, "--mode", "768", "--force"}).strOut)["result"];
  EXPECT_EQ(forced["skipped"], false);
  EXPECT_EQ(forced["rebooted"], true);
  // --force reboots into the same mode anyway, which raises the boot count by one.
  EXPECT_EQ(c_poSim->GetStatus(0).u32BootCount, boots + 1);
}

TEST_F(SensorFiles, ASnapshotThatDoesNotDecodeIsNeverSaved) {
  // A u32BadSnapshotEvery of 1 makes every snapshot in this test fail to decode.
  Start(0, 1);
  for (const char *camera : {"both", "left", "right"}) {
    const CliRun run = RunTarnvel({"snapshot", c_strAddress, "bad.jpg", "--camera", camera});
    EXPECT_EQ(run.iExit, 1) << camera;
    EXPECT_NE(run.strErr.find("KTX_RC_FILE_INVALID_FORMAT (607)"), std::string::npos) << camera << ": " << run.strErr;
    EXPECT_NE(run.strErr.find("nothing was saved"), std::string::npos) << run.strErr;
    // Empty means bad.jpg was never created, since ReadBytes gives an empty vector for a missing
    // file.
    EXPECT_TRUE(ReadBytes("bad.jpg").empty()) << camera;
  }
}

TEST_F(SensorFiles, DashWritesTheFileToStandardOutput) {
  Start();
  const CliRun snapshot = RunTarnvel({"snapshot", c_strAddress, "-"});
  ASSERT_EQ(snapshot.iExit, 0) << snapshot.strErr;
  ASSERT_GT(snapshot.strOut.size(), 100u);
  EXPECT_EQ(snapshot.strOut.substr(0, 2), "\xFF\xD8");
  // "-" names standard output, so no file with that name may appear in the working directory.
  EXPECT_FALSE(ReadBytes("-").size() > 0) << "no file named -";

  ASSERT_EQ(RunTarnvel({"config", "new", "new.ktxcfg"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "new.ktxcfg", "--no-validate"}).iExit, 0);
  const CliRun read = RunTarnvel({"config", "read", c_strAddress, "-"});
  ASSERT_EQ(read.iExit, 0) << read.strErr;
  // The configuration reaches standard output as raw bytes, equal to the file that was written.
  EXPECT_EQ(std::vector<uint8_t>(read.strOut.begin(), read.strOut.end()), ReadBytes("new.ktxcfg"));

  const CliRun oplog = RunTarnvel({"oplog", c_strAddress, "--out", "-"});
  ASSERT_EQ(oplog.iExit, 0) << oplog.strErr;
  std::string lines;
  for (const std::string &entry : c_poSim->GetStatus(0).vstrLog) lines += entry + "\n";
  EXPECT_EQ(oplog.strOut, lines);

  const CliRun both = RunTarnvel({"--json", "snapshot", c_strAddress, "-"});
  // --json output and the file data both going to standard output cannot mix, so the command is
  // refused as a usage error with exit 2.
  EXPECT_EQ(both.iExit, 2);
  EXPECT_NE(both.strErr.find("both write to standard output"), std::string::npos) << both.strErr;
}

// Every output file named through a symbolic link: the link stays and the
// file it leads to is replaced, with nothing left beside it.
TEST_F(SensorFiles, AnOutputNamedByALinkReplacesTheFileTheLinkLeadsTo) {
  Start();
  ASSERT_EQ(RunTarnvel({"config", "new", "new.ktxcfg"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "write", c_strAddress, "new.ktxcfg", "--no-validate"}).iExit, 0);
  // The link targets live in a separate directory, so that any file left beside a target can be
  // found there afterwards.
  ASSERT_EQ(mkdir("kept", 0755), 0);
  struct Case {
    const char *szFile;
    // Each "@" in args is replaced by the link's name before the run.
    std::vector<std::string> args; // "@" is the link
  };
  const std::vector<Case> cases{{"site.ktxcfg", {"config", "read", c_strAddress, "@"}},
                                {"site.txt.ktxcfg", {"config", "convert", "new.ktxcfg", "@", "--text"}},
                                {"crossing.jpg", {"snapshot", c_strAddress, "@"}},
                                {"oplog.txt", {"oplog", c_strAddress, "--out", "@"}}};
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szFile);
    const std::string target = std::string("kept/") + c.szFile;
    const std::string link = std::string("link-") + c.szFile;
    WriteBytes(target, old);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("@"), link);
    const CliRun run = RunTarnvel(args);
    ASSERT_EQ(run.iExit, 0) << run.strErr;
    struct stat info {};
    // lstat examines the link itself without following it, so S_ISLNK proves the link was not
    // replaced by a plain file.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const std::vector<uint8_t> now = ReadBytes(target);
    // The target's content changed from "old", so the output really went through the link.
    EXPECT_NE(now, old);
  }
  std::vector<std::string> names;
  if (DIR *dir = opendir("kept")) {
    while (const dirent *entry = readdir(dir)) {
      // Skips every name that begins with '.', which covers "." and "..".
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  // Exactly the four targets remain in kept, so no other file was left next to them.
  EXPECT_EQ(names, (std::vector<std::string>{"crossing.jpg", "oplog.txt", "site.ktxcfg", "site.txt.ktxcfg"}));
}

TEST_F(SensorFiles, ReadingAConfigurationTheSensorDoesNotHaveSaysSo) {
  Start();
  // A freshly started emulator holds no configuration, so this read has nothing to fetch.
  const CliRun read = RunTarnvel({"config", "read", c_strAddress, "read.ktxcfg"});
  EXPECT_EQ(read.iExit, 1);
  EXPECT_NE(read.strErr.find("No configuration on the sensor " + c_strAddress), std::string::npos) << read.strErr;
  EXPECT_NE(read.strErr.find("tarnvel config write"), std::string::npos) << read.strErr;
  // The message must not point to permissions as the cause.
  EXPECT_EQ(read.strErr.find("permissions"), std::string::npos) << read.strErr;
}

// What the sensor hands out intact (its record's CRC is good) but is no
// configuration is refused with the reason, and no file is written.
TEST_F(SensorFiles, ReadingWhatIsNoConfigurationSavesNothing) {
  // Each case starts its own emulator with the stored bytes and stops it at the end of the case,
  // and TearDown stops it again after the last case.
  for (const NotAConfiguration &stored : NotConfigurations()) {
    SCOPED_TRACE(stored.szName);
    ::unlink("read.ktxcfg");
    Start(0, 0, [&](KTX_SimSensorConfig &p_roSensor) { StoreConfiguration(p_roSensor, stored.vu8Data); });
    ASSERT_EQ(c_poSim->GetStatus(0).vu8Config, stored.vu8Data) << "the sensor holds it as stored";
    const CliRun read = RunTarnvel({"config", "read", c_strAddress, "read.ktxcfg"});
    EXPECT_EQ(read.iExit, 1);
    EXPECT_NE(read.strErr.find("Error reading configuration from " + c_strAddress + ": not a configuration"),
              std::string::npos)
        << read.strErr;
    // Bytes were read from the sensor, so the refusal comes from checking what was read, not from
    // a failure to read.
    EXPECT_NE(Heard("KTX_SMI_FILE_READ"), 0u) << "the bytes came from the sensor";
    struct stat info;
    // stat fails only when the file does not exist, so a non-zero result means no file was
    // written.
    EXPECT_NE(::stat("read.ktxcfg", &info), 0) << "nothing was saved";
    c_poSim->Stop();
  }
}

TEST(SensorFileErrors, TransfersRefuseWhatTheyCannotDo) {
  // A 117-byte file of zeros, used below as a configuration that cannot be read.
  WriteBytes("short.ktxbin", std::vector<uint8_t>(117, 0));
  struct Case {
    std::vector<std::string> args;
    int iExit;
    const char *szSays;
  } cases[] = {
      {{"config", "read", "offline:1", "x.ktxcfg"}, 1, "offline:1 is a simulated sensor: it has no files"},
      {{"snapshot", "offline:2", "x.jpg"}, 1, "is a simulated sensor"},
      {{"config", "write", "127.0.0.1", "missing.ktxcfg"}, 1, "KTX_RC_FILE_NOT_FOUND (606)"},
      {{"config", "write", "127.0.0.1", "short.ktxbin", "--no-validate"}, 1, "cannot read the configuration"},
      {{"snapshot", "127.0.0.1", "x.jpg", "--camera", "middle"}, 2, "--camera"},
      {{"snapshot", "127.0.0.1", "x.jpg", "--quality", "0"}, 2, "--quality"},
      {{"reboot", "127.0.0.1", "--boot-loader", "--mode", "768"}, 2, "excludes"},
      {{"reboot", "127.0.0.1", "--mode", "-5"}, 2, "--mode"},
      {{"reboot", "127.0.0.1", "--mode", "7"}, 2, "--mode"},
      {{"reboot", "127.0.0.1", "--boot-loader", "--force"}, 2, "--force"},
      {{"reboot", "127.0.0.1", "--force"}, 2, "--force"},
      {{"install", "127.0.0.1"}, 2, "FILE is required"},
      {{"config", "erase"}, 2, "SENSOR is required"},
  };
  for (const Case &c : cases) {
    const CliRun run = RunTarnvel(c.args);
    std::string line;
    // Joins the arguments into one line, so a failing case shows the command it ran.
    for (const std::string &a : c.args) line += a + " ";
    EXPECT_EQ(run.iExit, c.iExit) << line << ": " << run.strErr;
    EXPECT_NE(run.strErr.find(c.szSays), std::string::npos) << line << ": " << run.strErr;
  }
}

} // namespace
