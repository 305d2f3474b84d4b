// fleet backup and restore against emulated sensors: twelve at once (ten over
// UDP, two on one pty line) into a git repository read back through libgit2
// itself; one commit per run that changed something and none otherwise,
// exactly one sensor's files in the commit after its configuration changed,
// that sensor restored from the commit before, a push to a local bare
// repository, snapshots, and folders that hold no repository refused.

#include "CliFleetSupport.h"
#include "GitInspect.h"

#include "SimStoredState.h"
#include "SimTestSupport.h"

#include "fleet/GitLibrary.h"
#include "runtime/ReturnCode.h"

#include <git2.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const std::string &p_strPath) {
  std::ifstream in(p_strPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string &p_strPath) {
  const std::vector<uint8_t> bytes = ReadAll(p_strPath);
  return std::string(bytes.begin(), bytes.end());
}

// A sensor of the emulator with its device id, for its state folder.
KTX_SimSensorConfig Sensor(const std::string &p_strId) {
  KTX_SimSensorConfig sensor;
  for (size_t i = 0; i < sensor.aDeviceId.size(); ++i) {
    sensor.aDeviceId[i] = static_cast<uint8_t>(std::stoul(p_strId.substr(2 * i, 2), nullptr, 16));
  }
  return sensor;
}

std::string UdpId(int p_iIndex) {
  char id[17];
  std::snprintf(id, sizeof id, "0A000000000000%02X", p_iIndex + 1);
  return id;
}

// Opens the repository for the test's own reads.
struct Repository {
  explicit Repository(const std::string &p_strPath) {
    EXPECT_EQ(git_repository_open(&poRepo, p_strPath.c_str()), 0) << p_strPath;
  }
  ~Repository() { git_repository_free(poRepo); }
  KTX_GitLibrary oLibrary;
  git_repository *poRepo = nullptr;
};

class CliFleetBackup : public ::testing::Test {
protected:
  void TearDown() override {
    if (c_poSim != nullptr) c_poSim->Stop();
    unsetenv("TARNVEL_COM_DIR");
  }

  // 10 sensors over UDP and 2 on the pty line COM41; every one but the last
  // on the line starts with the configuration a.ktxcfg stored.
  void StartTwelve() {
    ASSERT_EQ(RunTarnvel({"config", "new", "a.ktxcfg"}).iExit, 0);
    c_vu8Stored = ReadAll("a.ktxcfg");
    for (int i = 0; i < 10; ++i) StoreConfiguration(StateFolder(), Sensor(UdpId(i)), c_vu8Stored);
    StoreConfiguration(StateFolder(), Sensor("0B00000000000001"), c_vu8Stored);
    const std::string state = StateFolder();
    c_poSim = StartSim({"--udp", "127.0.0.1:0", "--state", state.c_str(), "--count", "10", "--sensor", "--pty", "--com",
                        "41", "--device-id", "0B00000000000001", "--state", state.c_str(), "--count", "2"});
    c_vstrLinks = UdpLinks(*c_poSim, 0, 10);
    c_vstrLinks.push_back("COM41");
  }

  // A backup of the links; once an inventory was kept, of the sensors it names (no search).
  json Backup(const std::vector<std::string> &p_vstrExtra = {}) {
    std::vector<std::string> args =
        c_bInventory ? std::vector<std::string>{"--json", "fleet", "backup", "repo", "--inventory", "fleet.json"}
                     : Args({"--json", "fleet", "backup", "repo"}, c_vstrLinks);
    args.insert(args.end(), p_vstrExtra.begin(), p_vstrExtra.end());
    const CliRun run = RunTarnvel(args);
    EXPECT_EQ(run.iExit, 0) << run.strErr;
    return Parse(run);
  }

  // What the next runs reach: the sensors of this document.
  void KeepInventory(const json &p_roDocument) {
    std::ofstream("fleet.json") << p_roDocument.dump();
    c_bInventory = true;
  }

  bool c_bInventory = false;

  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::vector<std::string> c_vstrLinks;
  std::vector<uint8_t> c_vu8Stored;
};

// The first run commits the twelve folders (the sensor without a configuration
// recorded as such), a run that changed nothing commits nothing, and after one
// sensor's configuration changed the next commit holds exactly its files;
// restoring that sensor from the commit before brings its old bytes back.
// Then the history goes to a bare repository through --push.
TEST_F(CliFleetBackup, TwelveSensorsOneCommitPerChangeExactlyTheChangedFilesAndTheOldOneRestored) {
  StartTwelve();
  const json first = Backup();
  ASSERT_EQ(first["result"]["sensors"].size(), 12u) << first.dump(2);
  EXPECT_TRUE(first["result"]["committed"]) << first.dump(2);
  for (const auto &[id, row] : RowsById(first)) {
    EXPECT_EQ(row["outcome"], "done") << row.dump();
    EXPECT_EQ(row["reason"].get<std::string>().rfind("new", 0), 0u) << row.dump();
  }
  {
    Repository repo("repo");
    EXPECT_EQ(CommitCount(repo.poRepo), 1);
    EXPECT_EQ(UncommittedCount(repo.poRepo), 0u);
  }
  std::set<std::string> folders;
  for (const fs::directory_entry &entry : fs::directory_iterator("repo")) {
    if (entry.path().filename() != ".git") folders.insert(entry.path().filename());
  }
  EXPECT_EQ(folders.size(), 12u);
  for (int i = 0; i < 10; ++i) {
    const std::string folder = "repo/" + UdpId(i) + "/";
    EXPECT_EQ(ReadAll(folder + "config.ktxcfg"), c_vu8Stored) << folder;
    EXPECT_NE(ReadText(folder + "config.txt").find("HostName [SZ8] QelSensor"), std::string::npos) << folder;
    const json sensor = json::parse(ReadText(folder + "sensor.json"), nullptr, false);
    ASSERT_FALSE(sensor.is_discarded()) << folder;
    EXPECT_EQ(sensor["device_id"], UdpId(i));
    EXPECT_EQ(sensor["configuration"], "configured");
    EXPECT_FALSE(sensor.contains("sensor_time")) << "a clock in the history changes on every run";
  }
  EXPECT_TRUE(fs::exists("repo/0B00000000000001/config.ktxcfg"));
  EXPECT_FALSE(fs::exists("repo/0B00000000000002/config.ktxcfg"));
  EXPECT_TRUE(fs::exists("repo/0B00000000000002/sensor.json"));
  EXPECT_NE(RowsById(first)["0B00000000000002"]["reason"].get<std::string>().find("no configuration"),
            std::string::npos);

  // From here on the sensors are reached where the first run found them.
  KeepInventory(first);
  const json same = Backup();
  ASSERT_EQ(same["result"]["sensors"].size(), 12u) << same.dump(2);
  EXPECT_FALSE(same["result"]["committed"]) << same.dump(2);
  for (const auto &[id, row] : RowsById(same)) EXPECT_EQ(row["outcome"], "unchanged") << row.dump();

  // Sensor 3's configuration changes through the sensor itself.
  ASSERT_EQ(RunTarnvel({"config", "convert", "a.ktxcfg", "b.txt", "--text"}).iExit, 0);
  std::string text = ReadText("b.txt");
  const size_t at = text.find("QelSensor");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "Crossing7");
  std::ofstream("b.txt") << text;
  const CliRun write = RunTarnvel({"config", "write", c_vstrLinks[2], "b.txt", "--no-validate"});
  ASSERT_EQ(write.iExit, 0) << write.strErr;

  const json changed = Backup();
  EXPECT_TRUE(changed["result"]["committed"]) << changed.dump(2);
  for (const auto &[id, row] : RowsById(changed)) {
    if (id == UdpId(2)) {
      EXPECT_EQ(row["outcome"], "done") << row.dump();
      EXPECT_EQ(row["reason"], "changed") << row.dump();
    } else {
      EXPECT_EQ(row["outcome"], "unchanged") << row.dump();
    }
  }
  {
    Repository repo("repo");
    EXPECT_EQ(CommitCount(repo.poRepo), 2);
    EXPECT_EQ(ChangedPaths(repo.poRepo, "HEAD"),
              (std::vector<std::string>{UdpId(2) + "/config.ktxcfg", UdpId(2) + "/config.txt"}));
  }
  EXPECT_NE(ReadText("repo/" + UdpId(2) + "/config.txt").find("Crossing7"), std::string::npos);

  // Restoring the sensor from the commit before: a dry run names the value
  // and changes nothing; the restore brings the old bytes back; a second one
  // finds nothing to do.
  const std::vector<std::string> restore = {"--json",     "fleet",  "restore", "repo",  "--inventory",
                                            "fleet.json", "--only", UdpId(2),  "--rev", "HEAD~1"};
  std::vector<std::string> dryArgs = restore;
  dryArgs.push_back("--dry-run");
  const CliRun dry = RunTarnvel(dryArgs);
  ASSERT_EQ(dry.iExit, 0) << dry.strErr;
  std::map<std::string, json> rows = RowsById(Parse(dry));
  ASSERT_EQ(rows.size(), 12u) << dry.strOut;
  EXPECT_EQ(rows[UdpId(2)]["outcome"], "done") << rows[UdpId(2)].dump();
  ASSERT_EQ(rows[UdpId(2)]["differences"].size(), 1u) << rows[UdpId(2)].dump();
  const json &difference = rows[UdpId(2)]["differences"][0];
  EXPECT_NE(difference["path"].get<std::string>().find("HostName"), std::string::npos) << difference.dump();
  EXPECT_EQ(difference["first"], "Crossing7");
  EXPECT_EQ(difference["second"], "QelSensor");
  EXPECT_EQ(rows[UdpId(3)]["outcome"], "skipped") << rows[UdpId(3)].dump();
  ASSERT_EQ(RunTarnvel({"config", "read", c_vstrLinks[2], "held.ktxcfg"}).iExit, 0);
  EXPECT_NE(ReadAll("held.ktxcfg"), c_vu8Stored) << "a dry run writes nothing";

  const CliRun restored = RunTarnvel(restore);
  ASSERT_EQ(restored.iExit, 0) << restored.strErr;
  rows = RowsById(Parse(restored));
  EXPECT_EQ(rows[UdpId(2)]["outcome"], "done") << rows[UdpId(2)].dump();
  ASSERT_EQ(RunTarnvel({"config", "read", c_vstrLinks[2], "held.ktxcfg"}).iExit, 0);
  EXPECT_EQ(ReadAll("held.ktxcfg"), c_vu8Stored) << "the old configuration, byte for byte";
  const CliRun again = RunTarnvel(restore);
  ASSERT_EQ(again.iExit, 0) << again.strErr;
  EXPECT_EQ(RowsById(Parse(again))[UdpId(2)]["outcome"], "unchanged") << again.strOut;

  // A bare repository as the remote: the pushed branch is the repository's head.
  KTX_GitLibrary library;
  git_repository *bare = nullptr;
  ASSERT_EQ(git_repository_init(&bare, "remote.git", 1), 0);
  {
    Repository repo("repo");
    git_remote *remote = nullptr;
    ASSERT_EQ(git_remote_create(&remote, repo.poRepo, "origin", (fs::current_path() / "remote.git").c_str()), 0);
    git_remote_free(remote);
  }
  const json pushed = Backup({"--push"});
  EXPECT_TRUE(pushed["result"]["pushed"]) << pushed.dump(2);
  {
    Repository repo("repo");
    EXPECT_EQ(Head(bare), Head(repo.poRepo));
  }
  git_repository_free(bare);
}

// --snapshots keeps a picture of each sensor beside its configuration.
TEST_F(CliFleetBackup, SnapshotsAreKeptWhenAskedFor) {
  c_poSim = StartSim({"--udp", "127.0.0.1:0", "--count", "2"});
  c_vstrLinks = UdpLinks(*c_poSim, 0, 2);
  const json document = Backup({"--snapshots"});
  ASSERT_EQ(document["result"]["sensors"].size(), 2u) << document.dump(2);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> jpeg = ReadAll("repo/" + UdpId(i) + "/snapshot.jpg");
    ASSERT_GT(jpeg.size(), 2u) << UdpId(i);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
  Repository repo("repo");
  EXPECT_EQ(ChangedPaths(repo.poRepo, "HEAD").size(), 4u) << "sensor.json and snapshot.jpg of each";
}

// A folder holding anything but a repository is left alone, a restore without
// a backup or with options it cannot follow is refused, and no sensor is even
// searched for.
TEST_F(CliFleetBackup, WhatCannotHoldOrGiveABackupIsRefusedBeforeAnySearch) {
  c_poSim = StartSim({"--udp", "127.0.0.1:0"});
  fs::create_directories("notes");
  std::ofstream("notes/todo.txt") << "keep me\n";
  const CliRun run = RunTarnvel(Args({"fleet", "backup", "notes"}, UdpLinks(*c_poSim, 0, 1)));
  EXPECT_EQ(run.iExit, 1) << run.strErr;
  EXPECT_NE(run.strErr.find("cannot back up into notes"), std::string::npos) << run.strErr;
  EXPECT_EQ(CountLines(*c_poSim, "KTX_SMI_LEARN"), 0);
  EXPECT_FALSE(fs::exists("notes/.git"));
  EXPECT_EQ(ReadText("notes/todo.txt"), "keep me\n");

  // A restore needs a backup, an existing revision and device ids.
  const std::string link = UdpLinks(*c_poSim, 0, 1)[0];
  {
    KTX_GitLibrary library;
    git_repository *made = nullptr;
    ASSERT_EQ(git_repository_init(&made, "empty", 0), 0);
    git_repository_free(made);
  }
  struct Case {
    std::vector<std::string> vstrArgs;
    int iExit;
    const char *szSaid;
  } cases[] = {
      {{"fleet", "restore", "nowhere", link}, 1, "no backup repository in nowhere"},
      {{"fleet", "restore", "notes", link}, 1, "no backup repository in notes"},
      {{"fleet", "restore", "empty", link, "--rev", "HEAD~7"}, 1, "HEAD~7"},
      {{"fleet", "restore", "empty", link, "--only", "0A01"}, 2, "--only takes device ids"},
  };
  for (const Case &c : cases) {
    const CliRun run = RunTarnvel(c.vstrArgs);
    EXPECT_EQ(run.iExit, c.iExit) << c.szSaid << "\n" << run.strErr;
    EXPECT_NE(run.strErr.find(c.szSaid), std::string::npos) << run.strErr;
  }
  EXPECT_FALSE(fs::exists("nowhere"));
  EXPECT_EQ(CountLines(*c_poSim, "KTX_SMI_LEARN"), 0);
}

} // namespace
