// Every command's --json output has one shape, checked against one schema:
// success, an operation that fails and a command line that cannot be carried
// out, each against the emulated sensor where the command needs one.
//
//   {"command": string,
//    "sensor": {"address": string, "device_id": 16 hex digits or null}   (only commands on a sensor)
//    and exactly one of
//    "result": object
//    "error": {"code": integer, "name": "KTX_RC_...", "message": string, "hint": string (optional)}}
//
// Across all documents a thing has one name (no "time", "version" or
// "image_bytes" beside "sensor_time", "software_version" and "bytes") and
// every date is ISO 8601 ("2026-12-13T15:30:10").

#include "CliProcess.h"

#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Writes the bytes in binary mode, replacing any file at the path; the test below uses it for an
// image too short to read, a configuration that is only text, and a software image built by the
// emulator.
void WriteBytes(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes) {
  std::ofstream out(p_strPath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(p_rvu8Bytes.data()), static_cast<std::streamsize>(p_rvu8Bytes.size()));
}

// What a document must be besides the envelope.
enum class Body { Result, Error };
// Whether the document names a sensor: never, always, or when the command line got that far.
enum class Sensor { None, Named, Maybe };

// The problems of p_roDocument against the schema; empty when it fits.
std::vector<std::string> SchemaProblems(const json &p_roDocument, Body p_eBody, Sensor p_eSensor,
                                        const std::string &p_strCommand) {
  // Problems are collected rather than returned at the first, so one document can report several
  // at once, each as its own test failure.
  std::vector<std::string> problems;
  auto problem = [&problems](const std::string &p_strText) { problems.push_back(p_strText); };
  // A document that is no object stops here, since every later check looks up keys in it.
  if (!p_roDocument.is_object()) return {"not an object"};
  // The envelope has only four top-level keys; anything else, such as a stray "status", is a
  // problem.
  for (const auto &[key, value] : p_roDocument.items()) {
    if (key != "command" && key != "sensor" && key != "result" && key != "error") problem("unknown key " + key);
  }
  if (!p_roDocument.contains("command") || !p_roDocument["command"].is_string()) {
    problem("no command");
  } else if (p_roDocument["command"] != p_strCommand) {
    problem("command " + p_roDocument["command"].dump() + " instead of " + p_strCommand);
  }
  const bool named = p_roDocument.contains("sensor");
  // Sensor::Maybe accepts a document with or without "sensor", so neither check fires for it.
  if (p_eSensor == Sensor::None && named) problem("a sensor on a command without one");
  if (p_eSensor == Sensor::Named && !named) problem("no sensor");
  if (named) {
    const json &sensor = p_roDocument["sensor"];
    // The sensor must have exactly these two keys: a third key fails the size check even when both
    // are present.
    if (!sensor.is_object() || sensor.size() != 2 || !sensor.contains("address") || !sensor.contains("device_id")) {
      problem("sensor is not {address, device_id}");
    } else {
      if (!sensor["address"].is_string() || sensor["address"].get<std::string>().empty()) problem("sensor address");
      const json &id = sensor["device_id"];
      // regex_match needs the whole string to fit, so the id must be exactly 16 digits 0-9 or A-F;
      // "0a00000000000001" in lower case fails, and null is let through.
      if (!id.is_null() && !(id.is_string() && std::regex_match(id.get<std::string>(), std::regex("[0-9A-F]{16}")))) {
        problem("sensor device_id " + id.dump());
      }
    }
  }
  const bool hasResult = p_roDocument.contains("result");
  const bool hasError = p_roDocument.contains("error");
  // Equal flags mean both keys or neither, so a document with a result and an error fails here
  // even if each is well formed.
  if (hasResult == hasError) problem("not exactly one of result and error");
  if (p_eBody == Body::Result && (!hasResult || !p_roDocument["result"].is_object())) problem("no result object");
  if (p_eBody == Body::Error) {
    // Without an "error" key the checks run on a null json, which fails is_object and yields the
    // single problem below.
    const json &error = hasError ? p_roDocument["error"] : json();
    // rfind with position 0 only tests the prefix, so the name must start with "KTX_RC_"; the
    // message must also be non-empty text, while "hint" is optional.
    if (!error.is_object() || !error.contains("code") || !error["code"].is_number_integer() ||
        !error.contains("name") || !error["name"].is_string() ||
        error["name"].get<std::string>().rfind("KTX_RC_", 0) != 0 || !error.contains("message") ||
        !error["message"].is_string() || error["message"].get<std::string>().empty()) {
      problem("error is not {code, name, message}");
    } else {
      // Past the three required keys only "hint" may appear in an error.
      for (const auto &[key, value] : error.items()) {
        if (key != "code" && key != "name" && key != "message" && key != "hint") problem("unknown error key " + key);
      }
      if (error.contains("hint") && !error["hint"].is_string()) problem("hint is no text");
    }
  }
  // One name per thing, and dates in one form, all through the document.
  const std::set<std::string> replaced{"time", "version", "image_bytes", "address_without_port"};
  // Matches the space-separated form, such as "2019 02 03 04:05:06", anywhere inside a string.
  const std::regex oldDate("\\d{4} \\d\\d \\d\\d \\d\\d:\\d\\d:\\d\\d");
  // Used with regex_match below, so a date key must hold exactly "2026-12-13T15:30:10": fractional
  // seconds or a zone suffix fail.
  const std::regex isoDate("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d");
  // Recursive walk that passes along the key a value sits under; elements of an array inherit the
  // array's own key, so strings in an "entries" array are judged as entries.
  std::function<void(const json &, const std::string &)> walk = [&](const json &p_roValue, const std::string &p_strKey) {
    if (p_roValue.is_object()) {
      for (const auto &[key, value] : p_roValue.items()) {
        // Old names are refused at any depth, not only at the top of the result.
        if (replaced.count(key) != 0) problem("key " + key);
        walk(value, key);
      }
    } else if (p_roValue.is_array()) {
      for (const json &value : p_roValue) walk(value, p_strKey);
    } else if (p_roValue.is_string()) {
      const std::string text = p_roValue.get<std::string>();
      // The window title and a file's or log's own text are quoted as they are.
      if (std::regex_search(text, oldDate) && p_strKey != "title" && p_strKey != "text" && p_strKey != "entries") {
        problem(p_strKey + ": date not in ISO 8601: " + text);
      }
      // Any key containing "time" (for example "sensor_time") or named "built" counts as a date
      // key and must hold an ISO 8601 string.
      const bool dateKey = p_strKey.find("time") != std::string::npos || p_strKey == "built";
      if (dateKey && !std::regex_match(text, isoDate)) problem(p_strKey + ": not an ISO 8601 date: " + text);
    }
  };
  // The walk starts with an empty key, so no top-level value is ever taken for a date.
  walk(p_roDocument, "");
  return problems;
}

// Fixture: one emulator with two UDP sensors, the first answering normally and the second refusing
// reads, started afresh for the test and stopped after it.
class JsonSchema : public ::testing::Test {
protected:
  void SetUp() override {
    KTX_SimOptions options;
    KTX_SimSensorConfig sensor;
    // Port 0 here; the real ports are read back with GetUdpPort once Start has succeeded.
    sensor.u16Port = 0;
    sensor.u32RebootMs = 200;
    sensor.u32FlashMs = 200;
    options.voSensors.push_back(sensor);
    // A second sensor whose every read is refused: operations on it fail.
    KTX_SimSensorConfig refusing = sensor;
    // The copy gets a device id of its own, so the two sensors are told apart by id as well as by
    // port.
    refusing.aDeviceId = {0x0A, 0, 0, 0, 0, 0, 0, 0x02};
    // Every read on this sensor returns this code, which is what makes the "info", "time" and
    // "fleet scan" cases on it end with status 1.
    refusing.i32GetResult = KTX_RC_OPERATION_NOT_PERMITTED;
    options.voSensors.push_back(refusing);
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    // ASSERT in SetUp stops the test before any case runs if the emulator cannot start.
    ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
    // The address keeps its port, the form the command takes back, and the form the sensor check
    // at the end compares against.
    c_strAddress = "127.0.0.1:" + std::to_string(c_poSim->GetUdpPort(0));
    c_strRefusing = "127.0.0.1:" + std::to_string(c_poSim->GetUdpPort(1));
  }
  // Stops only an emulator that was made, so a SetUp that failed before make_unique leaves nothing
  // to stop.
  void TearDown() override {
    if (c_poSim) c_poSim->Stop();
  }
  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::string c_strAddress;
  std::string c_strRefusing;
};

TEST_F(JsonSchema, EveryCommandPrintsOneEnvelope) {
  // COM55 names no device: no link in an empty COM folder, and no /dev/ttyS54.
  ASSERT_EQ(mkdir("com", 0700), 0);
  // The commands read this folder for COM names, which is why COM55 finds no device.
  ASSERT_EQ(setenv("TARNVEL_COM_DIR", "com", 1), 0);
  // A short file of zeros: software-info, config convert and fleet install on it each fail with
  // status 1.
  WriteBytes("short.ktxbin", std::vector<uint8_t>(117, 0));
  // Readable text that is no configuration, so config diff and config validate cannot use it.
  WriteBytes("garbage.ktxcfg", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'c', 'f', 'g'});
  // A complete software image for software-info, install and fleet install to succeed with.
  WriteBytes("Normal.ktxbin",
             KTX_SimSoftwareImage::BuildSoftwareFile(3, KTX_Version(2, 5, 3, "a", KTX_DateTime(2019, 2, 3, 4, 5, 6)),
                                                     std::vector<uint8_t>(3000, 0x42)));
  const std::string &a = c_strAddress;
  // One row per command line: the expected exit status, whether a result or an error is expected,
  // and whether a sensor is named.
  struct Case {
    std::vector<std::string> args;
    const char *szCommand;
    int iExit;
    Body eBody;
    Sensor eSensor;
    // Exit 2 for a file config diff cannot compare (as diff's), not for a usage error.
    bool bTrouble = false;
  } cases[] = {
      {{"version"}, "version", 0, Body::Result, Sensor::None},
      {{"version", "extra"}, "version", 2, Body::Error, Sensor::None},
      {{"settings"}, "settings", 0, Body::Result, Sensor::None},
      {{"settings", "extra"}, "settings", 2, Body::Error, Sensor::None},
      {{"startup"}, "startup", 0, Body::Result, Sensor::None},
      {{"startup", "--frobnicate"}, "startup", 2, Body::Error, Sensor::None},
      {{"frobnicate"}, "frobnicate", 2, Body::Error, Sensor::None},
      {{"hello", a}, "hello", 0, Body::Result, Sensor::Named},
      {{"hello"}, "hello", 2, Body::Error, Sensor::None},
      {{"hello", "1.2.3"}, "hello", 2, Body::Error, Sensor::Maybe},
      {{"discover", a}, "discover", 0, Body::Result, Sensor::None},
      {{"discover", "COM55"}, "discover", 1, Body::Error, Sensor::None},
      {{"discover", "COM0"}, "discover", 2, Body::Error, Sensor::None},
      {{"info", a}, "info", 0, Body::Result, Sensor::Named},
      {{"info", c_strRefusing}, "info", 1, Body::Error, Sensor::Named},
      {{"info"}, "info", 2, Body::Error, Sensor::None},
      {{"info", "offline:1"}, "info", 0, Body::Result, Sensor::Named},
      {{"time", a}, "time", 0, Body::Result, Sensor::Named},
      {{"time", c_strRefusing}, "time", 1, Body::Error, Sensor::Named},
      {{"time", "offline:1"}, "time", 1, Body::Error, Sensor::Named},
      {{"time", "1.2.3"}, "time", 2, Body::Error, Sensor::Maybe},
      {{"config", "new", "site.ktxcfg"}, "config new", 0, Body::Result, Sensor::None},
      {{"config", "new", "site.ktxcfg"}, "config new", 1, Body::Error, Sensor::None},
      {{"config", "new"}, "config new", 2, Body::Error, Sensor::None},
      {{"config", "show", "site.ktxcfg"}, "config show", 0, Body::Result, Sensor::None},
      {{"config", "show", "missing.ktxcfg"}, "config show", 1, Body::Error, Sensor::None},
      {{"config", "show"}, "config show", 2, Body::Error, Sensor::None},
      {{"config", "convert", "site.ktxcfg", "site.txt.ktxcfg", "--text"}, "config convert", 0, Body::Result,
       Sensor::None},
      {{"config", "convert", "short.ktxbin", "x.ktxcfg", "--text"}, "config convert", 1, Body::Error, Sensor::None},
      {{"config", "convert", "site.ktxcfg", "x.ktxcfg"}, "config convert", 2, Body::Error, Sensor::None},
      {{"config", "diff", "site.ktxcfg", "site.txt.ktxcfg"}, "config diff", 0, Body::Result, Sensor::None},
      {{"config", "diff", "site.ktxcfg", "garbage.ktxcfg"}, "config diff", 2, Body::Error, Sensor::None, true},
      {{"config", "diff", "site.ktxcfg"}, "config diff", 2, Body::Error, Sensor::None},
      // A default configuration is not valid: the problems are the result, with status 1.
      {{"config", "validate", "site.ktxcfg"}, "config validate", 1, Body::Result, Sensor::None},
      {{"config", "validate", "garbage.ktxcfg"}, "config validate", 1, Body::Error, Sensor::None},
      {{"config", "validate"}, "config validate", 2, Body::Error, Sensor::None},
      {{"config", "read", a, "none.ktxcfg"}, "config read", 1, Body::Error, Sensor::Named},
      {{"config", "write", a, "site.ktxcfg"}, "config write", 1, Body::Error, Sensor::Named},
      {{"config", "write", a, "site.ktxcfg", "--no-validate"}, "config write", 0, Body::Result, Sensor::Named},
      {{"config", "write", a}, "config write", 2, Body::Error, Sensor::None},
      {{"config", "read", a, "read.ktxcfg"}, "config read", 0, Body::Result, Sensor::Named},
      {{"config", "read", a, "-"}, "config read", 2, Body::Error, Sensor::Maybe},
      {{"config", "erase", a}, "config erase", 0, Body::Result, Sensor::Named},
      {{"config", "erase", "offline:1"}, "config erase", 1, Body::Error, Sensor::Named},
      {{"config", "erase"}, "config erase", 2, Body::Error, Sensor::None},
      {{"snapshot", a, "crossing.jpg"}, "snapshot", 0, Body::Result, Sensor::Named},
      {{"snapshot", "offline:2", "crossing.jpg"}, "snapshot", 1, Body::Error, Sensor::Named},
      {{"snapshot", a, "crossing.jpg", "--quality", "0"}, "snapshot", 2, Body::Error, Sensor::None},
      {{"oplog", a}, "oplog", 0, Body::Result, Sensor::Named},
      {{"oplog", c_strRefusing, "--out", "oplog.txt"}, "oplog", 0, Body::Result, Sensor::Named},
      {{"oplog", "offline:1"}, "oplog", 1, Body::Error, Sensor::Named},
      {{"oplog"}, "oplog", 2, Body::Error, Sensor::None},
      {{"software-info", "Normal.ktxbin"}, "software-info", 0, Body::Result, Sensor::None},
      {{"software-info", "short.ktxbin"}, "software-info", 1, Body::Error, Sensor::None},
      {{"software-info"}, "software-info", 2, Body::Error, Sensor::None},
      {{"install", a, "Normal.ktxbin"}, "install", 0, Body::Result, Sensor::Named},
      {{"install", a, "missing.ktxbin"}, "install", 1, Body::Error, Sensor::Named},
      {{"install", a}, "install", 2, Body::Error, Sensor::None},
      {{"reboot", a}, "reboot", 0, Body::Result, Sensor::Named},
      {{"reboot", "offline:1"}, "reboot", 1, Body::Error, Sensor::Named},
      {{"reboot", a, "--mode", "7"}, "reboot", 2, Body::Error, Sensor::None},
      {{"fleet", "scan", a}, "fleet scan", 0, Body::Result, Sensor::None},
      // A sensor that fails is a row of the result, with status 1.
      {{"fleet", "scan", a, c_strRefusing}, "fleet scan", 1, Body::Result, Sensor::None},
      {{"fleet", "scan", "--inventory", "missing.txt"}, "fleet scan", 1, Body::Error, Sensor::None},
      {{"fleet", "scan", "north-cabinet"}, "fleet scan", 2, Body::Error, Sensor::None},
      {{"fleet", "time", a}, "fleet time", 0, Body::Result, Sensor::None},
      {{"fleet", "time", a, "--max-drift", "-1"}, "fleet time", 2, Body::Error, Sensor::None},
      {{"fleet", "backup", "fleet-repo", a}, "fleet backup", 0, Body::Result, Sensor::None},
      {{"fleet", "restore", "fleet-repo", a, "--dry-run"}, "fleet restore", 0, Body::Result, Sensor::None},
      {{"fleet", "restore", "nowhere", a}, "fleet restore", 1, Body::Error, Sensor::None},
      {{"fleet", "restore", "fleet-repo", a, "--only", "12"}, "fleet restore", 2, Body::Error, Sensor::None},
      {{"fleet", "install", "Normal.ktxbin", a}, "fleet install", 0, Body::Result, Sensor::None},
      {{"fleet", "install", "short.ktxbin", a}, "fleet install", 1, Body::Error, Sensor::None},
  };
  // Cases run in order in one working directory and depend on it: the first "config new" makes
  // site.ktxcfg so the second fails; convert, diff, validate and write then use that file, and
  // fleet backup fills fleet-repo before fleet restore reads it.
  for (const Case &c : cases) {
    // Every case gets --json in front, so each command is held to the same envelope.
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string &arg : args) line += arg + " ";
    // The whole command line labels every failure reported within this iteration.
    SCOPED_TRACE(line);
    const CliRun run = RunTarnvel(args);
    // EXPECT rather than ASSERT, so a wrong status still lets the schema of the document be
    // checked.
    EXPECT_EQ(run.iExit, c.iExit) << run.strErr;
    // Standard output holds the document and nothing else.
    const json document = json::parse(run.strOut, nullptr, false);
    // Standard output that is not one JSON document ends the whole test here, since nothing after
    // it can be checked.
    ASSERT_FALSE(document.is_discarded()) << "stdout: " << run.strOut << "\nstderr: " << run.strErr;
    const std::vector<std::string> problems = SchemaProblems(document, c.eBody, c.eSensor, c.szCommand);
    // Each schema problem is its own failure, with the document printed for context.
    for (const std::string &problem : problems) ADD_FAILURE() << problem << "\n" << document.dump(2);
    // Usage errors exit with status 2 and the code KTX_RC_INVALID_PARAMETER; a bTrouble row exits
    // 2 as well, yet must carry some other code.
    if (c.iExit == 2 && !c.bTrouble) {
      EXPECT_EQ(document["error"]["code"], KTX_RC_INVALID_PARAMETER) << document.dump(2);
    }
    if (c.bTrouble) {
      EXPECT_NE(document["error"]["code"], KTX_RC_INVALID_PARAMETER) << document.dump(2);
    }
    // The sensor is named with its port, as SENSOR takes it back.
    if (document.contains("sensor") && c.args.size() > 1 && c.args[1] == a) {
      // Only rows whose second argument is the address itself, such as info or snapshot, reach
      // this check; config and fleet rows have a subcommand in that place.
      EXPECT_EQ(document["sensor"]["address"], a) << document.dump(2);
    }
  }
  // The variable is cleared so later tests in the process do not read this COM folder.
  unsetenv("TARNVEL_COM_DIR");
}

} // namespace
