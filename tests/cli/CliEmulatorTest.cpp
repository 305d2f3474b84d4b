// tarnvel against the emulator where the emulator itself could mislead a
// script: runs that follow each other on one serial bus, a sensor's text beyond
// plain ASCII, and a sensor whose file handles are all taken.

#include "CliProcess.h"

#include "SimTestSupport.h"

#include "link/MessageIds.h"
#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The first value under p_strKey anywhere in the document: the tests ask for
// what a sensor said, wherever the document's shape puts it.
const json *FindValue(const json &p_roDocument, const std::string &p_strKey) {
  if (p_roDocument.is_object()) {
    if (auto it = p_roDocument.find(p_strKey); it != p_roDocument.end()) return &*it;
  }
  if (p_roDocument.is_object() || p_roDocument.is_array()) {
    for (const json &child : p_roDocument) {
      if (const json *found = FindValue(child, p_strKey)) return found;
    }
  }
  return nullptr;
}

// A new tarnvel process counts its sequence numbers from 1 again and sends the
// same bytes for the same command; on a bus every master is the same peer. The
// second run must be served, not handed the first run's answers.
TEST(CliOnABus, EachRunInARowIsServedAfresh) {
  KTX_SimOptions options;
  KTX_SimSensorConfig config = FastSensor(true);
  config.i32ComPort = 7;
  options.voSensors.push_back(config);
  options.strComDir = "com";
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK) << sim.GetError();
  ASSERT_EQ(setenv("TARNVEL_COM_DIR", "com", 1), 0);
  std::vector<uint32_t> ticks;
  for (int run = 0; run < 2; ++run) {
    const CliRun info = RunTarnvel({"--json", "info", "COM7"});
    ASSERT_EQ(info.iExit, 0) << "run " << run << ": " << info.strErr;
    const json document = json::parse(info.strOut);
    const json *value = FindValue(document, "ticks_ms");
    ASSERT_NE(value, nullptr) << info.strOut;
    ticks.push_back(value->get<uint32_t>());
  }
  unsetenv("TARNVEL_COM_DIR");
  sim.Stop();
  EXPECT_GT(ticks[1], ticks[0]) << "the second run read the first run's state\n" << TrafficText(sim);
  EXPECT_EQ(CountLines(sim, "(repeated)"), 0) << "no request of either run was a copy\n" << TrafficText(sim);
}

// The description travels as UTF-16; what tarnvel prints is valid JSON holding
// the same text in UTF-8, in info and in discover alike. A lone surrogate (a
// faulty sensor's text) has no UTF-8 form: it must not break the document.
TEST(CliSensorText, DescriptionBeyondAsciiReachesTheJsonIntact) {
  struct Case {
    const char *szWhat;
    std::string strConfigured;
    std::string strShown;
  } cases[] = {
      {"emoji", "Crossing \xF0\x9F\x9A\xB8 north", "Crossing \xF0\x9F\x9A\xB8 north"},
      {"accents and the euro sign", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"lone surrogate", "A\xED\xA0\xBD" "B", "A?B"},
  };
  for (const Case &c : cases) {
    KTX_SimOptions options;
    KTX_SimSensorConfig config = FastSensor(false);
    config.strDescription = c.strConfigured;
    options.voSensors.push_back(config);
    KTX_SensorSim sim(options);
    ASSERT_EQ(sim.Start(), KTX_RC_OK) << c.szWhat;
    const std::string address = "127.0.0.1:" + std::to_string(sim.GetUdpPort(0));
    for (const char *command : {"info", "discover"}) {
      const CliRun run = RunTarnvel({"--json", command, address});
      ASSERT_EQ(run.iExit, 0) << c.szWhat << ", " << command << ": " << run.strErr;
      json document;
      ASSERT_NO_THROW(document = json::parse(run.strOut)) << c.szWhat << ", " << command << ": " << run.strOut;
      const json *description = FindValue(document, "description");
      ASSERT_NE(description, nullptr) << c.szWhat << ", " << command << ": " << run.strOut;
      EXPECT_EQ(description->get<std::string>(), c.strShown) << c.szWhat << ", " << command;
    }
    sim.Stop();
  }
}

// A sensor whose handles another peer holds refuses the open with 602: the
// command fails with that code, in good time, rather than waiting or succeeding.
TEST(CliSensorFiles, ReadFailsWhenEveryHandleIsTaken) {
  KTX_SimOptions options;
  options.voSensors.push_back(FastSensor(false));
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  std::unique_ptr<SimTestClient> holder = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
  ASSERT_NE(holder, nullptr);
  std::vector<uint8_t> openLog;
  for (const uint32_t word : {3u, 1u, 0u, 0u, 0u}) PutBe32(openLog, word);
  for (int32_t i = 0; i < KTX_SimSensor::c_i32MaxOpenFiles; ++i) {
    ASSERT_EQ(CallSensor(*holder, KTX_SMI_FILE_OPEN, openLog), KTX_RC_OK) << "open " << i;
  }
  CliRunOptions bounded;
  bounded.oDeadline = std::chrono::milliseconds(30000);
  const CliRun run = RunTarnvel({"oplog", "127.0.0.1:" + std::to_string(sim.GetUdpPort(0))}, bounded);
  sim.Stop();
  EXPECT_NE(run.iExit, 0) << run.strOut;
  EXPECT_NE(run.iExit, -1) << "the command did not end by itself";
  EXPECT_NE(run.strErr.find("602"), std::string::npos) << run.strErr;
  EXPECT_EQ(sim.GetStatus(0).i32OpenFiles, KTX_SimSensor::c_i32MaxOpenFiles);
}

} // namespace
