// fleet scan and fleet time against emulated sensors: many over UDP and a few
// sharing one pty line, an inventory that names a link where nobody answers,
// and Ctrl-C in the middle of a run. Every link is named: nothing is broadcast.

#include "CliFleetSupport.h"

#include "SimTestSupport.h"

#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimOptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Clock sets the emulator received (a mode change is no clock set; a copy the
// line repeated is not counted twice).
int ClockSets(const KTX_SensorSim &p_roSim) {
  int sets = 0;
  for (const std::string &line : p_roSim.GetTrafficLog().GetLines()) {
    if (line.find("<<--") == std::string::npos || line.find("(repeated)") != std::string::npos) continue;
    const size_t at = line.find("KTX_SMI_SET");
    if (at != std::string::npos && line.compare(at, 16, "KTX_SMI_SET_MODE") != 0) ++sets;
  }
  return sets;
}

// 10 sensors over UDP and 2 on one pty line, found in one run: a row each
// with its id, address and state; the document read back as an inventory
// reaches the same 12 by their ids, without a search.
TEST(CliFleet, ScanFindsEverySensorOverUdpAndOnALineAndItsDocumentIsAnInventory) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp", "127.0.0.1:0", "--count", "10", "--sensor", "--pty", "--com",
                                                 "41", "--device-id", "0B00000000000001", "--count", "2"});
  std::vector<std::string> links = UdpLinks(*sim, 0, 10);
  links.push_back("COM41");
  const CliRun scan = RunTarnvel(Args({"--json", "fleet", "scan"}, links));
  ASSERT_EQ(scan.iExit, 0) << scan.strErr;
  const json document = Parse(scan);
  ASSERT_EQ(document["result"]["sensors"].size(), 12u) << document.dump(2);
  const std::map<std::string, json> rows = RowsById(document);
  for (int i = 0; i < 10; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "0A000000000000%02X", i + 1);
    ASSERT_EQ(rows.count(id), 1u) << id << "\n" << document.dump(2);
    const json &row = rows.at(id);
    EXPECT_EQ(row["address"], links[static_cast<size_t>(i)]) << id;
    EXPECT_EQ(row["outcome"], "done") << row.dump();
    EXPECT_EQ(row["configuration"], "no configuration") << row.dump();
    EXPECT_EQ(row["software_version"]["number"], "2.3.17.a") << row.dump();
    EXPECT_TRUE(row["clock_drift_seconds"].is_number_integer()) << row.dump();
    EXPECT_LE(std::abs(row["clock_drift_seconds"].get<int>()), 1) << row.dump();
  }
  for (const char *id : {"0B00000000000001", "0B00000000000002"}) {
    ASSERT_EQ(rows.count(id), 1u) << id << "\n" << document.dump(2);
    EXPECT_EQ(rows.at(id)["address"], "COM41");
    EXPECT_EQ(rows.at(id)["outcome"], "done") << rows.at(id).dump();
  }

  {
    std::ofstream out("fleet.json");
    out << scan.strOut;
  }
  // The sensors of the document are reached by their ids where they were
  // found: nothing is searched again.
  const int learnsBefore = CountLines(*sim, "KTX_SMI_LEARN");
  const CliRun again = RunTarnvel({"--json", "fleet", "scan", "--inventory", "fleet.json"});
  ASSERT_EQ(again.iExit, 0) << again.strErr;
  EXPECT_EQ(CountLines(*sim, "KTX_SMI_LEARN"), learnsBefore) << TrafficText(*sim);
  const std::map<std::string, json> rowsAgain = RowsById(Parse(again));
  ASSERT_EQ(rowsAgain.size(), rows.size());
  for (const auto &[id, row] : rows) {
    ASSERT_EQ(rowsAgain.count(id), 1u) << id;
    EXPECT_EQ(rowsAgain.at(id)["address"], row["address"]) << id;
  }
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// Only the clocks beyond --max-drift are set, over UDP and on the line alike;
// a report afterwards finds every clock within it.
TEST(CliFleet, TimeSetsOnlyTheClocksBeyondTheDrift) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp",
                                                 "127.0.0.1:0",
                                                 "--count",
                                                 "3",
                                                 "--sensor",
                                                 "--udp",
                                                 "127.0.0.4:0",
                                                 "--device-id",
                                                 "0A00000000000004",
                                                 "--count",
                                                 "2",
                                                 "--clock-offset",
                                                 "90",
                                                 "--sensor",
                                                 "--pty",
                                                 "--com",
                                                 "42",
                                                 "--device-id",
                                                 "0B00000000000001",
                                                 "--clock-offset",
                                                 "-40",
                                                 "--sensor",
                                                 "--pty",
                                                 "--com",
                                                 "42",
                                                 "--device-id",
                                                 "0B00000000000002"});
  std::vector<std::string> links = UdpLinks(*sim, 0, 5);
  links.push_back("COM42");
  const std::map<std::string, std::string> expected = {
      {"0A00000000000001", "unchanged"}, {"0A00000000000002", "unchanged"}, {"0A00000000000003", "unchanged"},
      {"0A00000000000004", "done"},      {"0A00000000000005", "done"},      {"0B00000000000001", "done"},
      {"0B00000000000002", "unchanged"}};
  // Without --set the clocks are only reported: the two far off are skipped.
  const CliRun report = RunTarnvel(Args({"--json", "fleet", "time", "--max-drift", "5"}, links));
  ASSERT_EQ(report.iExit, 0) << report.strErr;
  for (const auto &[id, row] : RowsById(Parse(report))) {
    EXPECT_EQ(row["outcome"], expected.at(id) == "done" ? "skipped" : "unchanged") << row.dump();
  }
  // The report is an inventory: the next runs reach the sensors without a search.
  std::ofstream("fleet.json") << report.strOut;
  const CliRun set = RunTarnvel({"--json", "fleet", "time", "--set", "--max-drift", "5", "--inventory", "fleet.json"});
  ASSERT_EQ(set.iExit, 0) << set.strErr;
  const std::map<std::string, json> rows = RowsById(Parse(set));
  ASSERT_EQ(rows.size(), expected.size()) << set.strOut;
  for (const auto &[id, outcome] : expected) {
    ASSERT_EQ(rows.count(id), 1u) << id;
    EXPECT_EQ(rows.at(id)["outcome"], outcome) << rows.at(id).dump();
    EXPECT_LE(std::abs(rows.at(id)["clock_drift_seconds"].get<int>()), 5) << rows.at(id).dump();
  }
  EXPECT_EQ(ClockSets(*sim), 3) << "one clock set per sensor beyond the drift\n" << TrafficText(*sim);
  const CliRun after = RunTarnvel({"--json", "fleet", "time", "--max-drift", "1", "--inventory", "fleet.json"});
  ASSERT_EQ(after.iExit, 0) << after.strErr;
  for (const auto &[id, row] : RowsById(Parse(after))) {
    EXPECT_EQ(row["outcome"], "unchanged") << row.dump();
    EXPECT_LE(std::abs(row["clock_drift_seconds"].get<int>()), 1) << row.dump();
  }
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// A link in the inventory where nobody answers is a failed row of its own and
// exit status 1; the sensors on the other links are done all the same, and
// the summary names the link.
TEST(CliFleet, AnUnreachableLinkFailsAloneAndTheOthersAreDone) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp", "127.0.0.1:0", "--count", "3"});
  const std::string silent = "127.0.0.77:" + std::to_string(sim->GetUdpPort(0));
  {
    std::ofstream out("crossings.txt");
    out << "# the north crossings\n" << UdpLinks(*sim, 0, 1)[0] << "\n" << silent << "   # cabinet 7\n\n";
    for (const std::string &link : UdpLinks(*sim, 1, 2)) out << link << "\n";
  }
  for (const bool asJson : {true, false}) {
    const CliRun run =
        RunTarnvel(asJson ? std::vector<std::string>{"--json", "fleet", "scan", "--inventory", "crossings.txt"}
                          : std::vector<std::string>{"fleet", "scan", "--inventory", "crossings.txt"});
    EXPECT_EQ(run.iExit, 1) << run.strErr;
    EXPECT_NE(run.strErr.find(silent), std::string::npos) << "the summary names the link\n" << run.strErr;
    if (!asJson) {
      EXPECT_NE(run.strOut.find("failed KTX_RC_ITEM_NOT_FOUND"), std::string::npos) << run.strOut;
      continue;
    }
    const json document = Parse(run);
    const std::map<std::string, json> rows = RowsById(document);
    ASSERT_EQ(rows.size(), 4u) << document.dump(2);
    ASSERT_EQ(rows.count(silent), 1u) << document.dump(2);
    EXPECT_EQ(rows.at(silent)["outcome"], "failed");
    EXPECT_EQ(rows.at(silent)["error"]["name"], "KTX_RC_ITEM_NOT_FOUND") << rows.at(silent).dump();
    for (const char *id : {"0A00000000000001", "0A00000000000002", "0A00000000000003"}) {
      ASSERT_EQ(rows.count(id), 1u) << id;
      EXPECT_EQ(rows.at(id)["outcome"], "done") << rows.at(id).dump();
    }
    EXPECT_EQ(document["result"]["failed"], json::array({silent}));
  }
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// A sensor a scan found that is no longer where it was fails alone, named by
// its id; the one still there is done.
TEST(CliFleet, AKnownSensorThatHasGoneFailsAloneByItsId) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp", "127.0.0.1:0"});
  const std::string gone = "127.0.0.78:" + std::to_string(sim->GetUdpPort(0));
  {
    std::ofstream out("scan.json");
    out << json{{"sensors",
                 {{{"address", UdpLinks(*sim, 0, 1)[0]}, {"device_id", "0A00000000000001"}},
                  {{"address", gone}, {"device_id", "0A000000000000EE"}}}}}
               .dump();
  }
  const CliRun run = RunTarnvel({"--json", "fleet", "scan", "--inventory", "scan.json"});
  EXPECT_EQ(run.iExit, 1) << run.strErr;
  EXPECT_NE(run.strErr.find("0A000000000000EE at " + gone), std::string::npos) << run.strErr;
  std::map<std::string, json> rows = RowsById(Parse(run));
  ASSERT_EQ(rows.size(), 2u) << run.strOut;
  EXPECT_EQ(rows["0A00000000000001"]["outcome"], "done") << rows["0A00000000000001"].dump();
  EXPECT_EQ(rows["0A000000000000EE"]["outcome"], "failed");
  EXPECT_NE(rows["0A000000000000EE"]["reason"].get<std::string>().find("not reached by its device id"),
            std::string::npos)
      << rows["0A000000000000EE"].dump();
  EXPECT_EQ(CountLines(*sim, "KTX_SMI_LEARN"), 0) << TrafficText(*sim);
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// On a terminal a line per running job and a count are drawn on standard
// error and cleared before the table; through a pipe none of it is written.
TEST(CliFleet, LiveLinesOnATerminalOnly) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp", "127.0.0.1:0", "--count", "2"});
  {
    const std::vector<std::string> links = UdpLinks(*sim, 0, 2);
    std::ofstream("known.json") << json{{"sensors",
                                         {{{"address", links[0]}, {"device_id", "0A00000000000001"}},
                                          {{"address", links[1]}, {"device_id", "0A00000000000002"}}}}}
                                       .dump();
  }
  CliRunOptions terminal;
  terminal.bStderrOnTerminal = true;
  const CliRun live = RunTarnvel({"fleet", "scan", "--inventory", "known.json"}, terminal);
  ASSERT_EQ(live.iExit, 0) << live.strErr;
  EXPECT_NE(live.strErr.find("fleet scan: 2 running, 0 waiting, 0 ended (0 failed)"), std::string::npos) << live.strErr;
  EXPECT_NE(live.strErr.find("0A00000000000001 at " + UdpLinks(*sim, 0, 1)[0]), std::string::npos) << live.strErr;
  EXPECT_NE(live.strErr.find("\033[J"), std::string::npos) << "the lines are cleared\n" << live.strErr;
  EXPECT_NE(live.strOut.find("2 row(s), 0 failed"), std::string::npos) << live.strOut;
  const CliRun piped = RunTarnvel({"fleet", "scan", "--inventory", "known.json"});
  ASSERT_EQ(piped.iExit, 0) << piped.strErr;
  EXPECT_EQ(piped.strErr.find("running,"), std::string::npos) << piped.strErr;
  EXPECT_NE(piped.strOut.find("2 row(s), 0 failed"), std::string::npos) << piped.strOut;
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

// Inventories that are no inventory, and options out of range, are refused
// before anything is sent.
TEST(CliFleet, RefusesABadInventoryAndBadOptions) {
  {
    std::ofstream out("bad.txt");
    out << "127.0.0.1\nthe north cabinet\n";
  }
  struct Case {
    std::vector<std::string> vstrArgs;
    int iExit;
    const char *szSaid;
  } cases[] = {
      {{"fleet", "scan", "--inventory", "bad.txt"}, 1, "line 2"},
      {{"fleet", "scan", "--inventory", "missing.txt"}, 1, "missing.txt"},
      {{"fleet", "scan", "north-cabinet"}, 2, "not a sensor address"},
      {{"fleet", "scan", "127.0.0.1", "--parallel", "0"}, 2, "--parallel"},
      {{"fleet", "time", "127.0.0.1", "--max-drift", "-3"}, 2, "--max-drift"},
      {{"fleet"}, 2, "subcommand"},
  };
  for (const Case &c : cases) {
    const CliRun run = RunTarnvel(c.vstrArgs);
    EXPECT_EQ(run.iExit, c.iExit) << c.vstrArgs.back() << "\n" << run.strErr;
    EXPECT_NE(run.strErr.find(c.szSaid), std::string::npos) << run.strErr;
  }
}

// Ctrl-C in the middle of a run stops every running search and job at once
// (exit 130), skips what waits, and still prints the rows.
TEST(CliFleet, CtrlCStopsEveryRunningJob) {
  std::unique_ptr<KTX_SensorSim> sim = StartSim({"--udp", "127.0.0.1:0", "--count", "6"});
  CliRunOptions options;
  options.fnInterruptWhen = [&sim] { return CountLines(*sim, "KTX_SMI_LEARN") > 0; };
  options.oDeadline = std::chrono::milliseconds(30000);
  const CliRun run = RunTarnvel(Args({"--json", "fleet", "scan", "--parallel", "2"}, UdpLinks(*sim, 0, 6)), options);
  EXPECT_EQ(run.iExit, 130) << run.strErr;
  EXPECT_GE(run.lInterruptToExitMs, 0);
  EXPECT_LT(run.lInterruptToExitMs, 3000);
  const json document = Parse(run);
  int skipped = 0;
  int stopped = 0;
  for (const json &row : document["result"]["sensors"]) {
    skipped += row["outcome"] == "skipped" ? 1 : 0;
    // What ran was aborted and awaited: none is left without its end.
    EXPECT_NE(row["outcome"], "pending") << row.dump();
    if (row["outcome"] == "failed") {
      EXPECT_EQ(row["error"]["name"], "KTX_RC_ABORTED") << row.dump();
      ++stopped;
    }
  }
  EXPECT_EQ(document["result"]["sensors"].size(), 6u) << document.dump(2);
  EXPECT_GE(stopped, 1) << "the running searches were stopped\n" << document.dump(2);
  EXPECT_GE(skipped, 1) << "what waited for its turn never started\n" << document.dump(2);
  sim->Stop();
  unsetenv("TARNVEL_COM_DIR");
}

} // namespace
