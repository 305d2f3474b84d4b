#pragma once
// What the fleet command tests share: an emulator made from its own command
// line, the LINKs of its UDP sensors, and a fleet document's rows by device id.

#include "CliProcess.h"

#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimOptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An emulator made from its own command line, with a COM folder in the working directory.
inline std::unique_ptr<KTX_SensorSim> StartSim(std::vector<const char *> p_vszArgs) {
  p_vszArgs.insert(p_vszArgs.begin(), "tarnvel-sensor-sim");
  KTX_SimOptions options;
  std::string error;
  EXPECT_EQ(KTX_SimOptionParser::Parse(static_cast<int>(p_vszArgs.size()), p_vszArgs.data(), options, error), KTX_RC_OK)
      << error;
  mkdir("com", 0700);
  options.strComDir = "com";
  options.bKeepTraffic = true;
  auto sim = std::make_unique<KTX_SensorSim>(options);
  EXPECT_EQ(sim->Start(), KTX_RC_OK);
  setenv("TARNVEL_COM_DIR", "com", 1);
  return sim;
}

// The LINKs of the emulator's UDP sensors, each with its own address.
inline std::vector<std::string> UdpLinks(const KTX_SensorSim &p_roSim, int p_iFirst, int p_iCount) {
  std::vector<std::string> links;
  for (int i = p_iFirst; i < p_iFirst + p_iCount; ++i) {
    links.push_back("127.0.0." + std::to_string(i + 1) + ":" + std::to_string(p_roSim.GetUdpPort(i)));
  }
  return links;
}

// The rows of a fleet document, by device id (a link without a sensor by its address).
inline std::map<std::string, nlohmann::json> RowsById(const nlohmann::json &p_roDocument) {
  std::map<std::string, nlohmann::json> rows;
  for (const nlohmann::json &row : p_roDocument["result"]["sensors"]) {
    rows[row["device_id"].is_null() ? row["address"].get<std::string>() : row["device_id"].get<std::string>()] = row;
  }
  return rows;
}

inline nlohmann::json Parse(const CliRun &p_roRun) {
  nlohmann::json document = nlohmann::json::parse(p_roRun.strOut, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << p_roRun.strOut << "\n" << p_roRun.strErr;
  return document;
}

inline std::vector<std::string> Args(std::vector<std::string> p_vstrFirst,
                                     const std::vector<std::string> &p_vstrLinks) {
  p_vstrFirst.insert(p_vstrFirst.end(), p_vstrLinks.begin(), p_vstrLinks.end());
  return p_vstrFirst;
}
