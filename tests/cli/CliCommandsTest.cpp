// The commands of tarnvel as a script uses them, against the sensor emulator on
// 127.0.0.1: their output in text and JSON, their errors and exit statuses, the
// progress bar (only on a terminal) and Ctrl-C in the middle of an operation.

#include "CliProcess.h"

#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimSoftwareImage.h"
#include "SimTestClient.h"
#include "link/MessageIds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Reads the whole file as bytes through a stream iterator range; a file that cannot be opened
// gives an empty string, so later finds and parses fail rather than throw here.
std::string ReadFile(const std::string &p_strPath) {
  std::ifstream in(p_strPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the bytes as they are, truncating any file already at the path; the tests use it for
// hand-made configuration, software and garbage files.
void WriteFile(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes) {
  std::ofstream out(p_strPath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(p_rvu8Bytes.data()), static_cast<std::streamsize>(p_rvu8Bytes.size()));
}

// The leak report at shutdown lists no object left over.
void ExpectCleanLog() {
  // The log is read from the working directory, where each run of tarnvel leaves it.
  const std::string log = ReadFile("_Log_TarnvelWizard.txt");
  // The banner check proves the report was written at all, so a missing or empty log cannot pass
  // the check below by containing nothing.
  EXPECT_NE(log.find("=============== Base Class ======================="), std::string::npos);
  EXPECT_EQ(log.find(" *** "), std::string::npos) << log;
}

// A date as every JSON document gives it: ISO 8601 on the sensor's clock.
std::string Iso(const KTX_DateTime &p_roDate) {
  // Nineteen characters plus the terminator fit the 32 bytes, so the text is never cut short for
  // four-digit years.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", p_roDate.GetYear(), p_roDate.GetMonth(),
                p_roDate.GetDay(), p_roDate.GetHour(), p_roDate.GetMinute(), p_roDate.GetSecond());
  return text;
}

// A sensor with a fixed identity and fixed versions, so that the tests can compare each field that
// info and discover print against a known value.
KTX_SimSensorConfig NorthCrossing() {
  KTX_SimSensorConfig config;
  // Port 0 leaves the choice of port to the emulator's Start; the tests read the chosen port back
  // with GetUdpPort and put it into the address they pass on.
  config.u16Port = 0;
  config.aDeviceId = {0x0A, 0, 0, 0, 0, 0, 0x5E, 0xC1};
  config.aMac = {0x02, 0x54, 0x56, 0x00, 0x00, 0xC1};
  config.u32Model = 2;
  config.u32HardwareVersion = 3;
  config.strDescription = "North crossing";
  // The JSON forms expected below, such as "1.2.9.b" and "2016-04-02T11:00:00", are these fields
  // joined with dots and written through Iso.
  config.oBootLoaderVersion = KTX_Version(1, 2, 9, "b", KTX_DateTime(2016, 4, 2, 11, 0, 0));
  config.oSoftwareVersion = KTX_Version(2, 4, 1, "c", KTX_DateTime(2018, 1, 2, 3, 4, 5));
  return config;
}

// Fixture that runs one emulated sensor per test and hands the tests its address as text.
class Emulated : public ::testing::Test {
protected:
  void Start(const KTX_SimSensorConfig &p_roConfig) {
    KTX_SimOptions options;
    options.voSensors.push_back(p_roConfig);
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
    c_strAddress = "127.0.0.1:" + std::to_string(c_poSim->GetUdpPort(0));
  }
  // Tests that never call Start leave c_poSim null, hence the check before Stop.
  void TearDown() override {
    if (c_poSim) c_poSim->Stop();
  }
  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::string c_strAddress;
};

TEST_F(Emulated, DiscoverAndInfoCarryTheValuesTheSensorWasStartedWith) {
  const KTX_SimSensorConfig config = NorthCrossing();
  Start(config);

  const CliRun discover = RunTarnvel({"--json", "discover", c_strAddress});
  ASSERT_EQ(discover.iExit, 0) << discover.strErr;
  // json::parse throws on output that is not one JSON document, which fails the test; no other
  // text may be mixed into standard output.
  const json found = json::parse(discover.strOut);
  EXPECT_EQ(found["command"], "discover");
  EXPECT_FALSE(found.contains("sensor")) << "a search works on links, not on one sensor";
  const json sensors = found["result"]["sensors"];
  ASSERT_TRUE(sensors.is_array());
  ASSERT_EQ(sensors.size(), 1u) << discover.strOut;
  // The device id is the eight aDeviceId bytes of NorthCrossing written as uppercase hex in their
  // order.
  EXPECT_EQ(sensors[0]["device_id"], "0A00000000005EC1");
  // With its port, which is not the default: the address is fed back as it is.
  EXPECT_EQ(sensors[0]["address"], c_strAddress);
  EXPECT_EQ(sensors[0]["hardware_model_text"], "Pedestrian On-Crossing");
  EXPECT_EQ(sensors[0]["software_version"], json({{"number", "2.4.1.c"}, {"built", "2018-01-02T03:04:05"}}));
  EXPECT_EQ(sensors[0]["program_id_text"], "Normal");
  EXPECT_EQ(sensors[0]["misconfigured"], false);

  const CliRun info = RunTarnvel({"--json", "info", c_strAddress});
  ASSERT_EQ(info.iExit, 0) << info.strErr;
  const json document = json::parse(info.strOut);
  EXPECT_EQ(document["command"], "info");
  EXPECT_EQ(document["sensor"], json({{"address", c_strAddress}, {"device_id", "0A00000000005EC1"}}));
  const json j = document["result"];
  // Boot time and program mode are not set in the config, so the expected values come from the
  // emulator's own status rather than from constants.
  const KTX_SimSensorStatus status = c_poSim->GetStatus(0);
  EXPECT_EQ(j["device_id"], "0A00000000005EC1");
  // The MAC is printed as six hex pairs joined by dashes, in the order of aMac.
  EXPECT_EQ(j["mac_address"], "02-54-56-00-00-C1");
  EXPECT_EQ(j["hardware_model"], 2);
  EXPECT_EQ(j["hardware_version"], 3);
  EXPECT_EQ(j["description"], "North crossing");
  EXPECT_EQ(j["boot_loader_version"], json({{"number", "1.2.9.b"}, {"built", "2016-04-02T11:00:00"}}));
  EXPECT_EQ(j["software_version"], json({{"number", "2.4.1.c"}, {"built", "2018-01-02T03:04:05"}}));
  EXPECT_EQ(j["time_of_build"], "2018-01-02T03:04:05");
  EXPECT_EQ(j["time_of_last_boot"], Iso(status.oBootTime));
  EXPECT_EQ(j["program_id"], 3);
  EXPECT_EQ(j["program_mode"], status.u32ProgramMode);
  // Both counters run on one clock, so the microsecond count is the larger whenever any time has
  // passed.
  EXPECT_GT(j["ticks_us"].get<uint32_t>(), j["ticks_ms"].get<uint32_t>());

  // The text form shows the Front Panel page's labels and value texts.
  const CliRun text = RunTarnvel({"info", c_strAddress});
  ASSERT_EQ(text.iExit, 0) << text.strErr;
  // The exact padding is checked, so a change to the label column width breaks these two finds.
  EXPECT_NE(text.strOut.find("Hardware Model:            Pedestrian On-Crossing\n"), std::string::npos) << text.strOut;
  EXPECT_NE(text.strOut.find("Program ID:                Normal\n"), std::string::npos) << text.strOut;
  ExpectCleanLog();
}

TEST_F(Emulated, TimeSetBringsTheSensorClockToTheComputers) {
  // A clock that has drifted five minutes ahead: a --set that did nothing leaves it there.
  KTX_SimSensorConfig sensor = NorthCrossing();
  // The offset is applied by the emulator to its clock; the tests only see it through tarnvel's
  // difference.
  sensor.i64ClockOffsetSeconds = 300;
  Start(sensor);
  // Each call is a fresh run of the time command, so the difference is measured anew every time;
  // the tolerance of 2 seconds covers the run's own delay and the rounding to whole seconds.
  const auto difference = [&] {
    const CliRun shown = RunTarnvel({"--json", "time", c_strAddress});
    EXPECT_EQ(shown.iExit, 0) << shown.strErr;
    return json::parse(shown.strOut)["result"]["difference_seconds"].get<int>();
  };
  EXPECT_NEAR(difference(), 300, 2);
  const CliRun run = RunTarnvel({"--json", "time", c_strAddress, "--set"});
  ASSERT_EQ(run.iExit, 0) << run.strErr;
  const json j = json::parse(run.strOut)["result"];
  // The difference in the --set reply is measured after setting, so it already shows the corrected
  // clock; the second read below checks that the change holds in a separate run.
  EXPECT_EQ(j["set"], true);
  EXPECT_LE(std::abs(j["difference_seconds"].get<int>()), 2) << run.strOut;
  EXPECT_LE(std::abs(difference()), 2);
  ExpectCleanLog();
}

// Moves the emulated sensor's clock to the computer's UTC time plus p_iSeconds
// through its SET time item, as a master would.
void SetSensorClock(uint16_t p_u16Port, int p_iSeconds) {
  std::unique_ptr<SimTestClient> client = SimTestClient::Udp(0x7F000001u, p_u16Port);
  ASSERT_TRUE(client);
  // time plus the offset, broken down as UTC by gmtime_r, so the sensor ends up p_iSeconds ahead
  // of the computer's UTC clock.
  const std::time_t when = std::time(nullptr) + p_iSeconds;
  std::tm utc{};
  gmtime_r(&when, &utc);
  // The request body is the time item id, the year as 16 bits, then month, day, hour, minute and
  // second as single bytes, then a 32-bit zero.
  auto request = client->NewRequest(KTX_SMI_SET);
  ASSERT_EQ(request->PutUint16(KTX_SMIS_TIME), KTX_RC_OK);
  // struct tm counts years from 1900 and months from 0, hence the +1900 and the +1 for the month
  // below.
  ASSERT_EQ(request->PutUint16(static_cast<uint16_t>(utc.tm_year + 1900)), KTX_RC_OK);
  for (int field : {utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec}) {
    ASSERT_EQ(request->PutUint8(static_cast<uint8_t>(field)), KTX_RC_OK);
  }
  ASSERT_EQ(request->PutUint32(0), KTX_RC_OK);
  SimTestClient::Reply reply;
  // Only the success of the exchange is checked, not the content of the reply.
  ASSERT_TRUE(client->Exchange(*request, reply));
}

TEST_F(Emulated, TimeShowsHowFarTheSensorClockIsAhead) {
  Start(NorthCrossing());
  // The clock is moved after Start, through the wire, instead of through i64ClockOffsetSeconds as
  // in the test above.
  SetSensorClock(c_poSim->GetUdpPort(0), 30);
  const CliRun j = RunTarnvel({"--json", "time", c_strAddress});
  ASSERT_EQ(j.iExit, 0) << j.strErr;
  const json result = json::parse(j.strOut)["result"];
  const int difference = result["difference_seconds"].get<int>();
  // 30 seconds set, with 2 either way for the time between setting and reading: 28 to 32.
  EXPECT_GE(difference, 28) << j.strOut;
  EXPECT_LE(difference, 32) << j.strOut;
  const CliRun text = RunTarnvel({"time", c_strAddress});
  ASSERT_EQ(text.iExit, 0) << text.strErr;
  // The two clocks are read a moment apart, at whole seconds: 29 to 31.
  const size_t at = text.strOut.find("sensor - computer: ");
  ASSERT_NE(at, std::string::npos) << text.strOut;
  // atoi reads the signed whole number that follows the label and stops at the first character
  // after it.
  const int shown = std::atoi(text.strOut.c_str() + at + std::strlen("sensor - computer: "));
  EXPECT_GE(shown, 28) << text.strOut;
  EXPECT_LE(shown, 32) << text.strOut;
}

TEST_F(Emulated, DiscoveredAddressesCanBeFedBack) {
  Start(NorthCrossing());
  const CliRun discover = RunTarnvel({"--json", "discover", c_strAddress});
  ASSERT_EQ(discover.iExit, 0) << discover.strErr;
  // The address is taken from the JSON as a string and passed on unchanged, so any change to its
  // form in discover shows up as a failing info.
  const std::string address = json::parse(discover.strOut)["result"]["sensors"][0]["address"].get<std::string>();
  const CliRun info = RunTarnvel({"--json", "info", address});
  ASSERT_EQ(info.iExit, 0) << address << ": " << info.strErr;
  EXPECT_EQ(json::parse(info.strOut)["result"]["device_id"], "0A00000000005EC1");
}

TEST_F(Emulated, ALinkThatFailsCostsOnlyItsOwnSensors) {
  Start(NorthCrossing());
  // COM55 names no device: no link in an empty COM folder, and no /dev/ttyS54.
  ASSERT_EQ(mkdir("com", 0700), 0);
  ASSERT_EQ(setenv("TARNVEL_COM_DIR", "com", 1), 0);
  // One good link and one bad one: the run still exits 0, and the bad link is reported both in
  // failed_links and on standard error.
  const CliRun both = RunTarnvel({"--json", "discover", c_strAddress, "COM55"});
  EXPECT_EQ(both.iExit, 0) << both.strErr;
  const json result = json::parse(both.strOut)["result"];
  const json list = result["sensors"];
  ASSERT_EQ(list.size(), 1u) << both.strOut;
  EXPECT_EQ(list[0]["device_id"], "0A00000000005EC1");
  ASSERT_EQ(result["failed_links"].size(), 1u) << both.strOut;
  EXPECT_EQ(result["failed_links"][0]["link"], "COM55");
  // 705 is the number of KTX_RC_COM_OPEN_FAILED, as the standard error line below pairs them.
  EXPECT_EQ(result["failed_links"][0]["code"], 705);
  EXPECT_NE(both.strErr.find("COM55: KTX_RC_COM_OPEN_FAILED (705)"), std::string::npos) << both.strErr;

  // With no link left that works, the same failure makes the run exit 1 with nothing on standard
  // output.
  const CliRun alone = RunTarnvel({"discover", "COM55"});
  EXPECT_EQ(alone.iExit, 1);
  EXPECT_EQ(alone.strOut, "");
  EXPECT_NE(alone.strErr.find("COM55: KTX_RC_COM_OPEN_FAILED (705)"), std::string::npos) << alone.strErr;
  unsetenv("TARNVEL_COM_DIR");
}

TEST_F(Emulated, ProgressIsDrawnOnlyOnATerminal) {
  Start(NorthCrossing());
  // bTerminal puts standard error on a terminal for the run, bQuiet adds --quiet, and bBar is what
  // the test expects: a bar only on a terminal without --quiet.
  struct Case {
    bool bTerminal;
    bool bQuiet;
    bool bBar;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const Case &c : cases) {
    std::vector<std::string> args;
    if (c.bQuiet) args.push_back("--quiet");
    args.insert(args.end(), {"discover", c_strAddress});
    CliRunOptions options;
    options.bStderrOnTerminal = c.bTerminal;
    const CliRun run = RunTarnvel(args, options);
    ASSERT_EQ(run.iExit, 0) << run.strErr;
    // The bar is recognised by its "Searching [" text; the stream printed after the expectation
    // shows which case failed.
    EXPECT_EQ(run.strErr.find("Searching [") != std::string::npos, c.bBar) << c.bTerminal << c.bQuiet << run.strErr;
    if (!c.bBar) {
      // Without a bar, nothing else may be written to standard error for a sensor that answers.
      EXPECT_EQ(run.strErr, "");
    }
    // The list itself goes to standard output, never mixed with the bar.
    EXPECT_NE(run.strOut.find("0A00000000005EC1  " + c_strAddress + "  Pedestrian On-Crossing  Normal / "),
              std::string::npos)
        << run.strOut;
  }
}

TEST_F(Emulated, SensorErrorsNameTheCodeOnStandardErrorAndInJson) {
  KTX_SimSensorConfig config = NorthCrossing();
  // Every GET the emulated sensor answers fails with this code, so info fails at its first read.
  config.i32GetResult = KTX_RC_OPERATION_NOT_PERMITTED;
  Start(config);
  const CliRun text = RunTarnvel({"info", c_strAddress});
  EXPECT_EQ(text.iExit, 1);
  EXPECT_EQ(text.strOut, "");
  // The whole standard error text is compared, so the prefix, the address and the "NAME (number)"
  // form must all match exactly.
  EXPECT_EQ(text.strErr, "tarnvel: Error reading device information from " + c_strAddress +
                             ": KTX_RC_OPERATION_NOT_PERMITTED (204)\n");

  const CliRun j = RunTarnvel({"--json", "info", c_strAddress});
  EXPECT_EQ(j.iExit, 1);
  const json error = json::parse(j.strOut);
  EXPECT_EQ(error["command"], "info");
  EXPECT_EQ(error["sensor"]["address"], c_strAddress);
  // On failure the document has an error member in place of result, with the code as a number and
  // its name as a string.
  EXPECT_FALSE(error.contains("result"));
  EXPECT_EQ(error["error"]["code"], 204);
  EXPECT_EQ(error["error"]["name"], "KTX_RC_OPERATION_NOT_PERMITTED");
  ExpectCleanLog();
}

// A UDP peer on 127.0.0.1 (or another loopback address) that hears requests and never answers.
class SilentPeer {
public:
  // The host is taken in host byte order and converted here, so callers pass values such as
  // 0x7F000002 for 127.0.0.2.
  explicit SilentPeer(uint32_t p_u32Host = INADDR_LOOPBACK) {
    c_iFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(p_u32Host);
    // Port 0 in the bind lets the kernel pick a free port, which getsockname then reads back into
    // address for the text form.
    bind(c_iFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(c_iFd, reinterpret_cast<sockaddr *>(&address), &length);
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    // The address has the same host:port form that tarnvel takes on its command line.
    c_strAddress = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
  }
  ~SilentPeer() { close(c_iFd); }
  // Copies are deleted because each object owns its descriptor and closes it in the destructor; a
  // copy would close it twice.
  SilentPeer(const SilentPeer &) = delete;
  SilentPeer &operator=(const SilentPeer &) = delete;
  const std::string &Address() const { return c_strAddress; }
  // True once a datagram has arrived (it is read and dropped).
  bool HeardRequest() {
    // A timeout of 0 makes poll return at once, so the check never blocks the caller that polls
    // it.
    pollfd fd{c_iFd, POLLIN, 0};
    // Nothing pending, or a poll error, both count as no request yet.
    if (poll(&fd, 1, 0) <= 0) return false;
    char buffer[2048];
    // Only one datagram is taken per call; any others stay queued for later calls.
    return recv(c_iFd, buffer, sizeof buffer, 0) >= 0;
  }

private:
  int c_iFd;
  std::string c_strAddress;
};

TEST(CliInterrupt, CtrlCAbortsTheOperationAndExits130WithinASecond) {
  // The loop covers every command that waits on a sensor; a fresh peer for each keeps one
  // command's request from being seen by the next.
  const char *commands[] = {"info", "discover", "time", "hello"};
  for (const char *command : commands) {
    SilentPeer peer;
    CliRunOptions options;
    // The predicate tells the run when to send the interrupt: as soon as the request has reached
    // the peer, so the command is certain to be waiting on an answer that never comes.
    options.fnInterruptWhen = [&peer] { return peer.HeardRequest(); };
    const CliRun run = RunTarnvel({command, peer.Address()}, options);
    // 130 is 128 plus SIGINT, the exit status shells use for a process ended by Ctrl-C.
    EXPECT_EQ(run.iExit, 130) << command << ": " << run.strErr;
    // A negative time means the interrupt was never sent, because the predicate never saw a
    // request.
    ASSERT_GE(run.lInterruptToExitMs, 0) << command << ": the request never arrived";
    EXPECT_LT(run.lInterruptToExitMs, 1000) << command;
    // rfind with position 0 only matches at the start, so the message must begin standard error.
    EXPECT_EQ(run.strErr.rfind("tarnvel: interrupted while ", 0), 0u) << run.strErr;
    EXPECT_NE(run.strErr.find(peer.Address() + ": KTX_RC_ABORTED (212)"), std::string::npos) << run.strErr;
    ExpectCleanLog();
  }
}

TEST(CliInterrupt, TermAndHangUpStopTheOperationLikeCtrlC) {
  // The expected exits follow the same 128-plus-signal rule as Ctrl-C.
  const struct {
    int iSignal;
    int iExit;
  } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}};
  for (const auto &c : cases) {
    SilentPeer peer;
    CliRunOptions options;
    // iSignal replaces the default Ctrl-C signal for the run.
    options.iSignal = c.iSignal;
    options.fnInterruptWhen = [&peer] { return peer.HeardRequest(); };
    const CliRun run = RunTarnvel({"info", peer.Address()}, options);
    EXPECT_EQ(run.iExit, c.iExit) << c.iSignal << ": " << run.strErr;
    ASSERT_GE(run.lInterruptToExitMs, 0);
    EXPECT_LT(run.lInterruptToExitMs, 1000);
    EXPECT_NE(run.strErr.find("KTX_RC_ABORTED (212)"), std::string::npos) << run.strErr;
    ExpectCleanLog();
  }
}

TEST(CliConfig, NewShowConvertAndValidateWorkOnEitherEncoding) {
  ASSERT_EQ(RunTarnvel({"config", "new", "binary.ktxcfg"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "new", "text.ktxcfg", "--text"}).iExit, 0);
  // rfind at position 0 asks whether the file starts with the banner: the binary encoding must
  // not, the text encoding must.
  EXPECT_EQ(ReadFile("binary.ktxcfg").rfind("Tarnvel, Inc. Ascii Token File.", 0), std::string::npos);
  EXPECT_EQ(ReadFile("text.ktxcfg").rfind("Tarnvel, Inc. Ascii Token File.", 0), 0u);

  // The file date is the only line that may differ between two files written apart.
  auto withoutFileDate = [](std::string p_strText) {
    const size_t at = p_strText.find("FileDate [DATE]");
    // The date line is erased up to but not including its newline, so the remaining lines keep
    // their places; without the line, the text is compared as it is.
    return at == std::string::npos ? p_strText : p_strText.erase(at, p_strText.find('\n', at) - at);
  };
  const CliRun showBinary = RunTarnvel({"config", "show", "binary.ktxcfg"});
  const CliRun showText = RunTarnvel({"config", "show", "text.ktxcfg"});
  ASSERT_EQ(showBinary.iExit, 0) << showBinary.strErr;
  EXPECT_NE(showBinary.strOut.find("Begin [ID] Device 0"), std::string::npos);
  // Both encodings of a fresh configuration must show the same tokens, apart from the date of each
  // file.
  EXPECT_EQ(withoutFileDate(showBinary.strOut), withoutFileDate(showText.strOut));

  // Text to binary and back gives the file again, its date included.
  ASSERT_EQ(RunTarnvel({"config", "convert", "text.ktxcfg", "back.ktxcfg", "--binary"}).iExit, 0);
  ASSERT_EQ(RunTarnvel({"config", "convert", "back.ktxcfg", "again.ktxcfg", "--text"}).iExit, 0);
  // The round trip must give the very same bytes as the text file, date included, since convert
  // carries the date across.
  EXPECT_EQ(ReadFile("again.ktxcfg"), ReadFile("text.ktxcfg"));

  // A default configuration has no calibration and no detector.
  const CliRun validate = RunTarnvel({"config", "validate", "binary.ktxcfg"});
  EXPECT_EQ(validate.iExit, 1);
  // The three problems come on standard output, one per line in this order; validate exits 1 when
  // any problem is found.
  EXPECT_EQ(validate.strOut, "There must be at least three calibration points defined.\n"
                             "The calibration must contain at least one user defined calibration seed point.\n"
                             "There must be at least one detector defined in the configuration.\n");
  const json j = json::parse(RunTarnvel({"--json", "config", "validate", "text.ktxcfg"}).strOut)["result"];
  EXPECT_EQ(j["valid"], false);
  // The JSON form of the text file lists the same three problems as the binary one above.
  EXPECT_EQ(j["problems"].size(), 3u);
  ExpectCleanLog();
}

TEST(CliConfig, DiffListsTheValuesThatDifferAndExitsAsDiffDoes) {
  ASSERT_EQ(RunTarnvel({"config", "new", "a.ktxcfg"}).iExit, 0);
  // The text form is a conversion of the binary file, so both hold the same values and the same
  // date.
  ASSERT_EQ(RunTarnvel({"config", "convert", "a.ktxcfg", "a.txt.ktxcfg", "--text"}).iExit, 0);
  // Binary against its own text form: equal, nothing printed.
  const CliRun same = RunTarnvel({"config", "diff", "a.ktxcfg", "a.txt.ktxcfg"});
  EXPECT_EQ(same.iExit, 0) << same.strErr;
  EXPECT_EQ(same.strOut, "");

  // Two values edited in the text form; the file date changes too, and is no value.
  std::string text = ReadFile("a.txt.ktxcfg");
  // Each edit must find its exact old text, so the names, types and default values here are those
  // that config new writes.
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"TurnOnDelayCallThreshMS [U32] 0",
                                                                       "TurnOnDelayCallThreshMS [U32] 7000"},
                                 {"HostName [SZ8] QelSensor", "HostName [SZ8] Kerb-2"}}) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  const size_t date = text.find("FileDate [DATE] ");
  ASSERT_NE(date, std::string::npos);
  // 16 is the length of "FileDate [DATE] ", and 19 that of the new date, which replaces the old
  // one character for character, keeping the line's length.
  text.replace(date + 16, 19, "1999 01 02 03:04:05");
  // The file is written as text, so diff has to read a binary file against a text one.
  WriteFile("b.ktxcfg", std::vector<uint8_t>(text.begin(), text.end()));
  const CliRun differ = RunTarnvel({"config", "diff", "a.ktxcfg", "b.ktxcfg"});
  // As with diff: 0 for equal, 1 for files that differ, 2 for trouble.
  EXPECT_EQ(differ.iExit, 1) << differ.strErr;
  // Each line starts with "~", the token path and the old and new values; only the two edited
  // values appear, the changed date does not.
  EXPECT_EQ(differ.strOut, "~ Device 0/Communications 0/HostName: QelSensor -> Kerb-2\n"
                           "~ Device 0/Sensor 0/Detection 0/TurnOnDelayCallThreshMS: 0 -> 7000\n");
  const json j = json::parse(RunTarnvel({"--json", "config", "diff", "a.ktxcfg", "b.ktxcfg"}).strOut)["result"];
  EXPECT_EQ(j["equal"], false);
  ASSERT_EQ(j["differences"].size(), 2u);
  // The JSON order matches the text output, so the detection value is the second entry.
  EXPECT_EQ(j["differences"][1]["path"], "Device 0/Sensor 0/Detection 0/TurnOnDelayCallThreshMS");
  EXPECT_EQ(j["differences"][1]["first"], "0");
  EXPECT_EQ(j["differences"][1]["second"], "7000");

  // A file that is no configuration is trouble, not a difference.
  WriteFile("garbage.ktxcfg", std::vector<uint8_t>{'n', 'o'});
  const CliRun trouble = RunTarnvel({"config", "diff", "a.ktxcfg", "garbage.ktxcfg"});
  // An unreadable file gives 2, not 1, and its name appears on standard error.
  EXPECT_EQ(trouble.iExit, 2);
  EXPECT_NE(trouble.strErr.find("garbage.ktxcfg"), std::string::npos) << trouble.strErr;
  ExpectCleanLog();
}

TEST(CliJson, TextThatIsNotUtf8StillGivesAValidDocument) {
  ASSERT_EQ(RunTarnvel({"config", "new", "site.ktxcfg", "--text"}).iExit, 0);
  std::string text = ReadFile("site.ktxcfg");
  const std::string key = "HostName [SZ8] ";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  // find_first_of stops at either line-end character, so the value is replaced alone whether the
  // file ends lines with CR LF or LF.
  const size_t end = text.find_first_of("\r\n", at);
  // The single byte 0xE9 without a continuation byte after it is not valid UTF-8.
  text.replace(at + key.size(), end - at - key.size(), "Caf\xE9");
  WriteFile("site.ktxcfg", std::vector<uint8_t>(text.begin(), text.end()));

  const CliRun run = RunTarnvel({"--json", "config", "show", "site.ktxcfg"});
  ASSERT_EQ(run.iExit, 0) << run.strErr;
  // Passing false for allow_exceptions makes parse return a discarded value on bad input instead
  // of throwing, so the output can be shown when it is not JSON.
  const json j = json::parse(run.strOut, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << run.strOut;
  // The byte that is no UTF-8 becomes U+FFFD.
  EXPECT_NE(j["result"]["text"].get<std::string>().find(key + "Caf\xEF\xBF\xBD"), std::string::npos) << run.strOut;
}

TEST(CliSoftware, SoftwareInfoReadsTheFileHeader) {
  const KTX_Version version(3, 1, 22, "d", KTX_DateTime(2019, 5, 6, 7, 8, 9));
  // The emulator builds the file: a header for program 3 and this version, then 1000 bytes of
  // payload.
  WriteFile("Normal.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, version, std::vector<uint8_t>(1000, 0x5A)));
  const CliRun run = RunTarnvel({"--json", "software-info", "Normal.ktxbin"});
  ASSERT_EQ(run.iExit, 0) << run.strErr;
  const json j = json::parse(run.strOut)["result"];
  EXPECT_EQ(j["program_id"], 3);
  EXPECT_EQ(j["program_id_text"], "Normal");
  EXPECT_EQ(j["load_address"], KTX_SimSoftwareImage::LoadAddress(3));
  // The expected version is the emulator's normalized form, not the one given above, since the
  // header holds the normalized one.
  const KTX_Version normalized = KTX_SimSoftwareImage::Normalize(version);
  const std::string display = normalized.GetDisplay();
  // The number is the part of the display text before its first space; with no space, substr keeps
  // the whole text.
  EXPECT_EQ(j["software_version"]["number"], display.substr(0, display.find(' ')));
  EXPECT_EQ(j["software_version"]["built"], Iso(normalized.GetBuildTime()));
  // The file is 118 bytes longer than the byte count software-info reports.
  EXPECT_EQ(j["bytes"].get<size_t>() + 118u, ReadFile("Normal.ktxbin").size());
}

TEST(CliErrors, EachCommandRefusesWhatItCannotDo) {
  // 117 bytes, one fewer than the 118 that the file above has beyond its payload.
  WriteFile("short.ktxbin", std::vector<uint8_t>(117, 0));
  WriteFile("garbage.ktxcfg", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'c', 'f', 'g'});
  struct Case {
    std::vector<std::string> args;
    int iExit;
    // Each case names its arguments, the exit status expected (2 for a usage error, 1 for a
    // failure while running) and a piece of text that standard error must contain.
    const char *szSays; // on standard error
  } cases[] = {
      {{"info"}, 2, "SENSOR is required"},
      {{"info", "1.2.3"}, 2, "not a sensor address: 1.2.3"},
      {{"info", "COM3-5"}, 2, "not a single sensor: COM3-5"},
      {{"info", "offline"}, 2, "not a single sensor: offline"},
      {{"--device-id", "12XY", "info", "127.0.0.1"}, 2, "not a device id: 12XY"},
      {{"discover", "COM0"}, 2, "not a sensor address: COM0"},
      {{"time", "offline:1"}, 1, "a simulated sensor has no clock"},
      {{"config"}, 2, "subcommand"},
      {{"config", "convert", "a", "b"}, 2, "config convert needs --text or --binary"},
      {{"config", "convert", "a", "b", "--text", "--binary"}, 2, "excludes"},
      {{"config", "show", "missing.ktxcfg"}, 1, "KTX_RC_FILE_NOT_FOUND (606)"},
      {{"config", "validate", "garbage.ktxcfg"}, 1, "cannot read the configuration garbage.ktxcfg: KTX_RC_"},
      {{"config", "show", "short.ktxbin"}, 1, "it is not a configuration token file"},
      {{"config", "new", "no/such/folder/x.ktxcfg"}, 1, "KTX_RC_FILE_"},
      {{"software-info", "short.ktxbin"}, 1, "KTX_RC_FILE_INVALID_FORMAT (607)"},
      {{"software-info", "missing.ktxbin"}, 1, "KTX_RC_FILE_NOT_FOUND (606)"},
      {{"hello", "127.0.0.1", "0"}, 2, "COUNT"},
  };
  for (const Case &c : cases) {
    const CliRun run = RunTarnvel(c.args);
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    EXPECT_EQ(run.iExit, c.iExit) << line << ": " << run.strErr;
    EXPECT_NE(run.strErr.find(c.szSays), std::string::npos) << line << ": " << run.strErr;
    // Every refusal leaves standard output empty, so a script reading it gets nothing
    // half-written.
    EXPECT_EQ(run.strOut, "") << line;
  }
}

TEST(CliHelp, HelpListsCommandsOptionsAndExamples) {
  const CliRun top = RunTarnvel({"--help"});
  EXPECT_EQ(top.iExit, 0);
  // Each command, each global option and the examples heading must appear somewhere in the
  // top-level help.
  for (const char *word : {"discover", "info", "time", "config", "software-info", "--json", "--device-id", "Examples:"}) {
    EXPECT_NE(top.strOut.find(word), std::string::npos) << word;
  }
  // The search is case-sensitive, so only the lowercase form "usage:" is ruled out.
  EXPECT_EQ(top.strOut.find("usage:"), std::string::npos) << "one usage line: " << top.strOut;
  const CliRun info = RunTarnvel({"info", "--help"});
  EXPECT_EQ(info.iExit, 0);
  EXPECT_NE(info.strOut.find("tarnvel info 127.0.0.1:5150"), std::string::npos) << info.strOut;

  // A command's help shows its own examples, never the top-level ones.
  const std::string topExample = "tarnvel config validate site.ktxcfg";
  for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
           {"info"}, {"hello"}, {"settings"}, {"config", "show"}, {"config", "erase"}, {"oplog"}, {"reboot"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const CliRun help = RunTarnvel(args);
    EXPECT_EQ(help.iExit, 0) << command[0];
    // The top-level example must not appear in any command's help, including the nested config
    // subcommands.
    EXPECT_EQ(help.strOut.find(topExample), std::string::npos) << command.back() << ": " << help.strOut;
  }
  const CliRun config = RunTarnvel({"--help"});
  for (const char *word : {"read", "write", "erase"}) {
    // The find is the same in every pass: it takes the first line that starts with two spaces and
    // "config ", and each of the three words must be on that line.
    const size_t line = config.strOut.find("  config ");
    ASSERT_NE(line, std::string::npos) << config.strOut;
    EXPECT_NE(config.strOut.substr(line, config.strOut.find('\n', line) - line).find(word), std::string::npos) << word;
  }
}

TEST(CliConfig, NewLeavesAnExistingFileAloneUnlessForced) {
  WriteFile("site.ktxcfg", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  const CliRun refused = RunTarnvel({"config", "new", "site.ktxcfg"});
  EXPECT_EQ(refused.iExit, 1);
  EXPECT_NE(refused.strErr.find("site.ktxcfg exists already"), std::string::npos) << refused.strErr;
  EXPECT_NE(refused.strErr.find("--force"), std::string::npos) << refused.strErr;
  // The refused run must leave the file's bytes as they were.
  EXPECT_EQ(ReadFile("site.ktxcfg"), "keep");
  ASSERT_EQ(RunTarnvel({"config", "new", "site.ktxcfg", "--force"}).iExit, 0);
  // The forced file is a fresh default configuration, which validate still rejects, so exit 1 here
  // shows that a real configuration was written.
  EXPECT_EQ(RunTarnvel({"config", "validate", "site.ktxcfg"}).iExit, 1) << "a default configuration, not yet valid";
  EXPECT_NE(ReadFile("site.ktxcfg"), "keep");
}

TEST(CliOffline, TheSimulatedSensorsAreListedAndShown) {
  const CliRun discover = RunTarnvel({"--json", "discover", "offline"});
  ASSERT_EQ(discover.iExit, 0) << discover.strErr;
  const json list = json::parse(discover.strOut)["result"]["sensors"];
  // The offline link always holds the same two simulated sensors, listed here in the order of
  // their device ids.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["device_id"], "0100CC0102030405");
  EXPECT_EQ(list[1]["device_id"], "0200CC0102030405");
  // "offline:2" selects the second of those sensors, the one at index 1 of the list above.
  const json info = json::parse(RunTarnvel({"--json", "info", "offline:2"}).strOut)["result"];
  EXPECT_EQ(info["device_id"], "0200CC0102030405");
  EXPECT_EQ(info["hardware_model_text"], "Pedestrian On-Crossing");
  ExpectCleanLog();
}

// Three sensors counted up from 127.0.0.1 on one port, all listening on their
// subnet's broadcast address 127.255.255.255.
void ThreeSensorsOnOnePort(KTX_SimOptions &p_roOptions) {
  // Port 0 lets the emulator choose; argc 5 matches the five entries.
  const char *argv[] = {"tarnvel-sensor-sim", "--udp", "127.0.0.1:0", "--count", "3"};
  std::string error;
  ASSERT_EQ(KTX_SimOptionParser::Parse(5, argv, p_roOptions, error), KTX_RC_OK) << error;
}

// One search to the subnet's broadcast address finds every one of them.
TEST(CliDiscover, DirectedBroadcastAddressListsEverySensorThatAnswers) {
  KTX_SimOptions options;
  ASSERT_NO_FATAL_FAILURE(ThreeSensorsOnOnePort(options));
  KTX_SensorSim sim(options);
  // GetError gives the emulator's reason when Start fails.
  ASSERT_EQ(sim.Start(), KTX_RC_OK) << sim.GetError();
  const uint16_t port = sim.GetUdpPort(0);
  // All three sensors must share the one chosen port, or one broadcast to that port could not
  // reach them all.
  ASSERT_EQ(sim.GetUdpPort(1), port);
  ASSERT_EQ(sim.GetUdpPort(2), port);

  const CliRun discover = RunTarnvel({"--json", "discover", "127.255.255.255:" + std::to_string(port)});
  // The emulator is stopped before the checks so that a failing assertion does not leave it
  // running.
  sim.Stop();
  ASSERT_EQ(discover.iExit, 0) << discover.strErr;
  const json list = json::parse(discover.strOut)["result"]["sensors"];
  ASSERT_EQ(list.size(), 3u) << discover.strOut;
  std::vector<std::pair<std::string, std::string>> found;
  for (const json &sensor : list) {
    found.emplace_back(sensor["device_id"], sensor["address"]);
    EXPECT_TRUE(sensor["last_error"].is_null()) << sensor.dump();
  }
  // The order of answers over a broadcast is not fixed, so the pairs are sorted before comparing.
  std::sort(found.begin(), found.end());
  // Each is listed where it answers from, port included, so that the list can be fed back.
  const std::string p = ":" + std::to_string(port);
  const std::vector<std::pair<std::string, std::string>> expected{{"0A00000000000001", "127.0.0.1" + p},
                                                                  {"0A00000000000002", "127.0.0.2" + p},
                                                                  {"0A00000000000003", "127.0.0.3" + p}};
  EXPECT_EQ(found, expected);
}

// A search that nobody answers is an answer all the same: an empty list, and a
// line for the person at the terminal.
TEST(CliDiscover, NothingFoundIsSaidOnStandardErrorAndIsNoFailure) {
  // Only Address is called, so the const object is enough here.
  const SilentPeer silent;
  const std::string &where = silent.Address();
  for (const bool asJson : {true, false}) {
    SCOPED_TRACE(asJson ? "--json" : "text");
    std::vector<std::string> args{"discover", where};
    // --json goes before the command, as a global option.
    if (asJson) args.insert(args.begin(), "--json");
    const CliRun run = RunTarnvel(args);
    EXPECT_EQ(run.iExit, 0) << run.strErr;
    if (asJson) {
      const json document = json::parse(run.strOut, nullptr, false);
      ASSERT_TRUE(document.is_object()) << run.strOut;
      // Even with no sensor found, both arrays are present and empty rather than missing.
      EXPECT_EQ(document["result"]["sensors"], json::array()) << run.strOut;
      EXPECT_EQ(document["result"]["failed_links"], json::array()) << run.strOut;
    } else {
      EXPECT_EQ(run.strOut, "");
    }
    // The line goes to standard error in both modes, so the JSON on standard output stays the only
    // document.
    EXPECT_NE(run.strErr.find("no sensors found on " + where + "\n"), std::string::npos) << run.strErr;
  }
}

// Links are searched at once: two that nobody answers cost the time of one,
// and what the third finds is listed all the same.
TEST(CliDiscover, SilentLinksAreSearchedAtOnce) {
  KTX_SimOptions options;
  ASSERT_NO_FATAL_FAILURE(ThreeSensorsOnOnePort(options));
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK) << sim.GetError();
  // The sensors are reached through the broadcast address, so one link finds all three.
  const std::string sensors = "127.255.255.255:" + std::to_string(sim.GetUdpPort(0));

  // Two peers that hear every request and never answer, on addresses of their own.
  const SilentPeer first(0x7F000002u);
  const SilentPeer second(0x7F000003u);

  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  // The time of one silent link is measured first and serves as the unit for the bound below.
  const CliRun one = RunTarnvel({"--json", "discover", first.Address()});
  const auto oneLink = Clock::now() - start;
  ASSERT_EQ(one.iExit, 0) << one.strErr;

  start = Clock::now();
  const CliRun three = RunTarnvel({"--json", "discover", first.Address(), sensors, second.Address()});
  const auto threeLinks = Clock::now() - start;
  sim.Stop();
  ASSERT_EQ(three.iExit, 0) << three.strErr;
  // In turn they would take three times as long as one.
  EXPECT_LT(threeLinks, 2 * oneLink) << std::chrono::duration_cast<std::chrono::milliseconds>(threeLinks).count()
                                     << " ms against "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(oneLink).count()
                                     << " ms for one silent link";
  const json result = json::parse(three.strOut)["result"];
  std::vector<std::string> found;
  for (const json &sensor : result["sensors"]) found.push_back(sensor["device_id"]);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"0A00000000000001", "0A00000000000002", "0A00000000000003"}))
      << three.strOut;
  // A link that does not answer is no failed link; failed_links stays empty.
  EXPECT_EQ(result["failed_links"], json::array());
  // links lists the links in the order given on the command line.
  EXPECT_EQ(result["links"], json({first.Address(), sensors, second.Address()}));
}

} // namespace
