// A sensor whose network settings do not fit its network, found and read the
// way a field engineer does it: a search with broadcast responses, then the
// sensor reached through broadcast filtered by its device id. Broadcasts are
// sent only inside a network namespace this test makes (a veth pair on
// 10.9.8.0/24); the namespace ends with the child process that made it, and
// the test is skipped where none can be made.

#include "CliProcess.h"

#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "support/NamespaceRequirement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Exit codes of the child: what went wrong where.
enum : int {
  kOk = 0,
  kNoNamespace = 77,
  kNoSim = 2,
  kDiscoverFailed = 3,
  kNotFound = 4,
  kNotMarked = 5,
  kInfoFailed = 6,
  kWrongInfo = 7,
};

int RunInNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return kNoNamespace;
  if (std::system("ip link add v0 type veth peer name v1 >/dev/null 2>&1 && "
                  "ip addr add 10.9.8.7/24 brd + dev v0 && ip link set v0 up && ip link set v1 up && "
                  "ip link set lo up && ip route add default dev v0") != 0) {
    return kNoNamespace;
  }
  // On 10.9.8.7, but set up for 192.168.5.0/24: it cannot answer its peers directly.
  KTX_SimOptions options;
  KTX_SimSensorConfig sensor;
  sensor.u32BindIp = 0x0A090807u;
  sensor.u16Port = 5150;
  sensor.u32NetIp = 0xC0A80505u;
  sensor.u32NetMask = 0xFFFFFF00u;
  sensor.u32Model = 3;
  options.voSensors.push_back(sensor);
  KTX_SensorSim sim(options);
  if (sim.Start() != KTX_RC_OK) return kNoSim;

  int code = kOk;
  const CliRun discover = RunTarnvel({"--json", "discover", "--misconfigured", "10.9.8.255"});
  if (discover.iExit != 0) {
    std::fprintf(stderr, "discover: %s\n", discover.strErr.c_str());
    code = kDiscoverFailed;
  } else {
    const nlohmann::json document = nlohmann::json::parse(discover.strOut, nullptr, false);
    const nlohmann::json list = document.is_object() ? document["result"]["sensors"] : nlohmann::json();
    if (!list.is_array() || list.size() != 1 || list[0]["device_id"] != "0A00000000000001") {
      std::fprintf(stderr, "discover: %s\n", discover.strOut.c_str());
      code = kNotFound;
    } else if (list[0]["misconfigured"] != true || list[0]["hardware_model"] != 3) {
      std::fprintf(stderr, "discover: %s\n", discover.strOut.c_str());
      code = kNotMarked;
    }
  }
  if (code == kOk) {
    const CliRun info = RunTarnvel({"--json", "--device-id", "0A00000000000001", "info", "10.9.8.255"});
    const nlohmann::json document = nlohmann::json::parse(info.strOut, nullptr, false);
    const nlohmann::json j = document.is_object() ? document["result"] : nlohmann::json::object();
    if (info.iExit != 0) {
      std::fprintf(stderr, "info: %s\n", info.strErr.c_str());
      code = kInfoFailed;
    } else if (j["device_id"] != "0A00000000000001" || j["hardware_model_text"] != "Vehicle Call" ||
               j["program_id"] != 3 || !j["misconfigured"].is_null() ||
               document["sensor"]["device_id"] != "0A00000000000001") {
      // Reached through --device-id, nothing is known of its network settings.
      std::fprintf(stderr, "info: %s\n", info.strOut.c_str());
      code = kWrongInfo;
    }
  }
  sim.Stop();
  return code;
}

TEST(CliMisconfigured, FoundThroughBroadcastResponsesAndReadThroughItsDeviceId) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(RunInNamespace());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) {
    KTX_NAMESPACES_UNAVAILABLE("no network namespace with a veth pair here");
  }
  EXPECT_EQ(WEXITSTATUS(status), kOk);
}

} // namespace
