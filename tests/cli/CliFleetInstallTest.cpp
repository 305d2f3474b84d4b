// fleet install against twelve emulated sensors (ten over UDP, two on one pty
// line): the sensors that run the file's program get it, one that runs
// another program is skipped, one that fails mid-way fails alone; Ctrl-C in
// the middle stops every install and leaves every sensor in its normal program.

#include "CliFleetSupport.h"

#include "SimTestSupport.h"

#include "runtime/DateTime.h"
#include "runtime/Version.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A software file of the normal program, version 2.4.0.b, with an image of p_uBodyBytes.
void WriteSoftware(const char *p_szName, size_t p_uBodyBytes) {
  const std::vector<uint8_t> file = KTX_SimSoftwareImage::BuildSoftwareFile(
      3, KTX_Version(2, 4, 0, "b", KTX_DateTime(2026, 1, 1, 0, 0, 0)), std::vector<uint8_t>(p_uBodyBytes, 0x5A));
  std::ofstream(p_szName, std::ios::binary)
      .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
}

class CliFleetInstall : public ::testing::Test {
protected:
  void TearDown() override {
    if (c_poSim != nullptr) c_poSim->Stop();
    unsetenv("TARNVEL_COM_DIR");
  }

  // Eight sensors over UDP that run the normal program, the ninth reports 3
  // flash errors on every write, the tenth runs its burn-in program; two on
  // the pty line COM41. p_vszExtra goes to every sensor.
  void StartTwelve(const std::vector<const char *> &p_vszExtra = {}) {
    std::vector<const char *> args = {"--udp", "127.0.0.1:0"};
    args.insert(args.end(), p_vszExtra.begin(), p_vszExtra.end());
    args.insert(args.end(), {"--count", "8", "--sensor", "--udp", "127.0.0.9:0", "--device-id", "0A00000000000009",
                             "--flash-errors", "3"});
    args.insert(args.end(), p_vszExtra.begin(), p_vszExtra.end());
    args.insert(args.end(), {"--sensor", "--udp", "127.0.0.10:0", "--device-id", "0A0000000000000A", "--program", "2"});
    args.insert(args.end(), p_vszExtra.begin(), p_vszExtra.end());
    args.insert(args.end(), {"--sensor", "--pty", "--com", "41", "--device-id", "0B00000000000001"});
    args.insert(args.end(), p_vszExtra.begin(), p_vszExtra.end());
    args.insert(args.end(), {"--count", "2"});
    c_poSim = StartSim(args);
    // The inventory names every sensor by its id where it is: no run searches
    // (searching is the scan tests' business).
    json sensors = json::array();
    const std::vector<std::string> links = UdpLinks(*c_poSim, 0, 10);
    for (size_t i = 0; i < links.size(); ++i) {
      char id[17];
      std::snprintf(id, sizeof id, "0A000000000000%02X", static_cast<unsigned>(i + 1));
      sensors.push_back({{"address", links[i]}, {"device_id", id}});
    }
    sensors.push_back({{"address", "COM41"}, {"device_id", "0B00000000000001"}});
    sensors.push_back({{"address", "COM41"}, {"device_id", "0B00000000000002"}});
    std::ofstream("fleet.json") << json{{"sensors", sensors}}.dump();
  }

  // The program and version each sensor runs now, by device id, read with a scan.
  std::map<std::string, json> Scan() {
    const CliRun scan = RunTarnvel(Inventory({"scan"}));
    EXPECT_EQ(scan.iExit, 0) << scan.strErr;
    return RowsById(Parse(scan));
  }

  // tarnvel --json fleet p_vstrArgs... --inventory fleet.json
  static std::vector<std::string> Inventory(const std::vector<std::string> &p_vstrArgs) {
    std::vector<std::string> args = {"--json", "fleet"};
    args.insert(args.end(), p_vstrArgs.begin(), p_vstrArgs.end());
    args.insert(args.end(), {"--inventory", "fleet.json"});
    return args;
  }


  std::unique_ptr<KTX_SensorSim> c_poSim;
};

TEST_F(CliFleetInstall, TheSensorsOfTheFilesProgramGetItAndARefusalOrAFailureStopsNoOther) {
  StartTwelve();
  WriteSoftware("normal.ktxbin", 4096);
  ASSERT_EQ(Scan().size(), 12u);
  const CliRun run = RunTarnvel(Inventory({"install", "normal.ktxbin"}));
  EXPECT_EQ(run.iExit, 1) << run.strErr;
  const json document = Parse(run);
  std::map<std::string, json> rows = RowsById(document);
  ASSERT_EQ(rows.size(), 12u) << run.strOut;
  int installed = 0;
  for (const auto &[id, row] : rows) {
    if (id == "0A00000000000009") {
      EXPECT_EQ(row["outcome"], "failed") << row.dump();
      EXPECT_EQ(row["error"]["name"], "KTX_RC_FLASH_WRITE_ERROR") << row.dump();
      EXPECT_NE(row["reason"].get<std::string>().find("normal program"), std::string::npos) << row.dump();
    } else if (id == "0A0000000000000A") {
      EXPECT_EQ(row["outcome"], "skipped") << row.dump();
      EXPECT_NE(row["reason"].get<std::string>().find("Burn In"), std::string::npos) << row.dump();
    } else {
      EXPECT_EQ(row["outcome"], "done") << row.dump();
      EXPECT_EQ(row["software_version"]["number"], "2.4.0.b") << "the row shows what runs now\n" << row.dump();
      installed += row["outcome"] == "done" ? 1 : 0;
    }
  }
  EXPECT_EQ(installed, 10);
  EXPECT_EQ(document["result"]["failed"].size(), 1u) << document.dump(2);
  EXPECT_NE(run.strErr.find("1 failed: 0A00000000000009"), std::string::npos) << run.strErr;

  // Read afresh: the ten run the new version, and every sensor runs the
  // program it ran before (the failed one too: brought back).
  for (const auto &[id, row] : Scan()) {
    const bool burnIn = id == "0A0000000000000A";
    EXPECT_EQ(row["program_id_text"], burnIn ? "Burn In" : "Normal") << row.dump();
    if (id != "0A00000000000009" && !burnIn) {
      EXPECT_EQ(row["software_version"]["number"], "2.4.0.b") << row.dump();
    }
  }
  // Again: those that run it are left alone.
  const CliRun again = RunTarnvel(Inventory({"install", "normal.ktxbin"}));
  rows = RowsById(Parse(again));
  EXPECT_EQ(rows["0A00000000000001"]["outcome"], "unchanged") << rows["0A00000000000001"].dump();
  EXPECT_EQ(rows["0B00000000000002"]["outcome"], "unchanged") << rows["0B00000000000002"].dump();
}

// Ctrl-C while the images are on their way: every running install stops and
// brings its sensor back, the waiting ones never start, exit 130.
TEST_F(CliFleetInstall, CtrlCStopsEveryInstallAndLeavesEverySensorInItsNormalProgram) {
  StartTwelve();
  WriteSoftware("normal.ktxbin", 200000);
  ASSERT_EQ(Scan().size(), 12u);
  CliRunOptions options;
  options.fnInterruptWhen = [this] { return CountLines(*c_poSim, "KTX_SMI_FILE_WRITE_DIRECT") > 10; };
  options.oDeadline = std::chrono::milliseconds(60000);
  const CliRun run = RunTarnvel(Inventory({"install", "normal.ktxbin"}), options);
  EXPECT_EQ(run.iExit, 130) << run.strErr;
  EXPECT_GE(run.lInterruptToExitMs, 0);
  EXPECT_LT(run.lInterruptToExitMs, 10000) << "the way back of every running install is bounded";
  int stopped = 0;
  const json document = Parse(run);
  for (const json &row : document["result"]["sensors"]) {
    EXPECT_NE(row["outcome"], "pending") << row.dump();
    stopped += row["outcome"] == "failed" && row["error"]["name"] == "KTX_RC_ABORTED" ? 1 : 0;
  }
  EXPECT_GE(stopped, 1) << run.strOut;
  for (const auto &[id, row] : Scan()) {
    EXPECT_EQ(row["program_id_text"], id == "0A0000000000000A" ? "Burn In" : "Normal") << row.dump();
  }
}

} // namespace
