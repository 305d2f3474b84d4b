/*
 * Registers the version, settings, startup and hello commands with CLI11. Each one is a
 * CCliCommand whose run returns a Result holding a JSON object and the matching text lines, for
 * the output to print in one of the two forms. version runs without the start-up sequence, and
 * startup shuts the program down itself before it reports. hello parses a sensor address, finds
 * the channel for it and exchanges HELLO messages through one CCliRequest; every answer and every
 * failure is collected before the exit status is chosen.
 */
#include "CliBasicCommands.h"

#include "CliCommand.h"
#include "CliContext.h"
#include "CliInterrupt.h"
#include "CliRequest.h"
#include "CliValueTexts.h"

#include "app/ProgramSettingsWizard.h"
#include "app/RuntimeDriver.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using Result = CCliCommand::Result;

namespace {

// The same settings are built twice. In the JSON, each device is an object with device_id and
// address. In the text lines, the channels become "channels: a b" and each device becomes
// "id@address". An empty list leaves the bare label, for example "devices:".
Result Settings(const KTX_ProgramSettingsWizard &p_roSettings) {
  nlohmann::json devices = nlohmann::json::array();
  for (const auto &[id, address] : p_roSettings.c_oDeviceList) devices.push_back({{"device_id", id}, {"address", address}});
  std::string channels = "channels:";
  for (const std::string &c : p_roSettings.c_oChannelList) channels += " " + c;
  std::string deviceLine = "devices:";
  for (const auto &[id, address] : p_roSettings.c_oDeviceList) deviceLine += " " + id + "@" + address;
  return Result::Done({{"channels", p_roSettings.c_oChannelList},
                       {"selected_channel", p_roSettings.c_oSelectedChannel.GetText()},
                       {"devices", devices},
                       {"selected_device", p_roSettings.c_oSelectedDevice.GetText()},
                       {"install_directory", p_roSettings.c_oInstallDirectory.GetText()},
                       {"install_file", p_roSettings.c_oInstallFile.GetText()},
                       {"install_flags", p_roSettings.c_u32InstallFlags},
                       {"video_quality", p_roSettings.c_u32VideoQuality},
                       {"text_copy", p_roSettings.c_bTextCopy}},
                      {channels, std::string("selected channel: ") + p_roSettings.c_oSelectedChannel.GetText(),
                       deviceLine, std::string("selected device: ") + p_roSettings.c_oSelectedDevice.GetText(),
                       std::string("install directory: ") + p_roSettings.c_oInstallDirectory.GetText(),
                       std::string("install file: ") + p_roSettings.c_oInstallFile.GetText(),
                       "install flags: " + std::to_string(p_roSettings.c_u32InstallFlags),
                       "video quality: " + std::to_string(p_roSettings.c_u32VideoQuality),
                       std::string("text copy: ") + (p_roSettings.c_bTextCopy ? "yes" : "no")});
}

// Upper-case two-digit hex, separated by single spaces: {0x0A, 0xFF} gives "0A FF", and an empty
// vector gives "". The 4-byte buffer holds a space, two digits and the terminator.
std::string HexBytes(const std::vector<uint8_t> &p_rvu8Bytes) {
  std::string text;
  for (uint8_t b : p_rvu8Bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
    text += hex;
  }
  return text;
}

// Sends HELLO through the device link p_iCount times; every greeting is in
// the result, and the status is 1 when one was not answered.
Result Hello(CCliContext &p_roContext, const std::string &p_strAddress, int p_iCount) {
  CCliOutput &output = p_roContext.GetOutput();
  // The sensor is named on the output before anything can fail, so every error below is reported
  // against this address.
  output.SetSensor(CCliSensorTarget(p_strAddress));
  KTX_DeviceAddress address;
  address.SetStackVariable();
  // Text that does not parse, or that parses to a kind ordered below KTX_ADDRESS_ETHERNET, is a
  // usage error rather than a link failure.
  if (address.Parse(p_strAddress.c_str()) != KTX_RC_OK || address.GetKind() < KTX_ADDRESS_ETHERNET) {
    return Result::Status(output.UsageError("not a sensor address: " + p_strAddress));
  }
  KTX_Channel *channel = nullptr;
  int32_t rc = p_roContext.GetChannels().GetChannel(address, channel);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "no channel for " + p_strAddress));
  // One request serves every greeting. It is released with Delete on both ways out of the loop.
  CCliRequest *request = new CCliRequest();
  int failures = 0;
  nlohmann::json greetings = nlohmann::json::array();
  std::vector<std::string> lines;
  for (int i = 0; i < p_iCount; ++i) {
    KTX_MessageSupervisor *hello = KTX_MessageSupervisor::NewMessage();
    hello->SetMessageId(KTX_SMI_HELLO);
    hello->SetDestination(address);
    CCliRequest::Answer answer{};
    // The ticks are unsigned 32-bit values, so end minus start still gives the elapsed time when
    // the counter wraps between the two reads.
    const uint32_t start = OsalGetTickCount();
    // The protocol gives up after five sends 2 s apart; wait a little longer than that.
    rc = request->Exchange(*channel, hello, 15000, answer);
    const uint32_t elapsed = OsalGetTickCount() - start;
    // An abort counts as an interrupt only when the interrupt flag is set; otherwise it is
    // recorded as an unanswered greeting, like any other code.
    if (rc == KTX_RC_ABORTED && CCliInterrupt::IsInterrupted()) {
      request->Delete();
      return Result::Status(output.Interrupted("greeting " + p_strAddress));
    }
    if (rc != KTX_RC_OK) {
      lines.push_back(p_strAddress + ": no answer (" + GetReturnCodeText(rc) + ") after " + std::to_string(elapsed) + " ms");
      greetings.push_back({{"answered", false}, {"code", rc}, {"name", GetReturnCodeText(rc)}, {"elapsed_ms", elapsed}});
      ++failures;
      // A failed greeting does not end the loop. The remaining greetings are still sent, and the
      // count of failures decides the status.
      continue;
    }
    // rc only says that the exchange completed. The answer carries the sensor's own result code,
    // which is what gets reported.
    const std::string payload = HexBytes(answer.vu8Payload);
    lines.push_back(p_strAddress + ": " + GetReturnCodeText(answer.i32SensorResult) + " in " + std::to_string(elapsed) +
                    " ms, " + std::to_string(answer.vu8Payload.size()) + " payload bytes:" +
                    (payload.empty() ? "" : " " + payload));
    greetings.push_back({{"answered", true},
                         {"code", answer.i32SensorResult},
                         {"name", GetReturnCodeText(answer.i32SensorResult)},
                         {"elapsed_ms", elapsed},
                         {"bytes", answer.vu8Payload.size()},
                         {"payload", payload}});
  }
  request->Delete();
  // The result is printed even when a greeting failed, with the failed status. "answered" is the
  // count minus the failures: 3 sent with 1 unanswered gives 2.
  return Result::Done({{"greetings", greetings}, {"answered", p_iCount - failures}},
                      lines, failures == 0 ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed);
}

} // namespace

// All the commands share p_riStatus, which the one command that runs sets.
void CCliBasicCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  // Without start-up, version reports only the title and the program version.
  CCliCommand("version", "Print the program's name and version", {},
              [](CCliContext &) {
                return Result::Done({{"title", KTX_RuntimeDriver::GetMainWindowTitle()},
                                     {"software_version", CCliValueTexts::Version(KTX_RuntimeDriver::GetProgramVersion())}},
                                    {KTX_RuntimeDriver::GetMainWindowTitle()});
              })
      .WithoutStartUp()
      .Register(p_roApp, p_roContext, p_riStatus);

  // Register runs the start-up sequence before this run, and the stored settings are read after
  // it.
  CCliCommand("settings", "Print the stored settings", {},
              [](CCliContext &) { return Settings(*GetProgramSettings()); })
      .Register(p_roApp, p_roContext, p_riStatus);

  CCliCommand("startup", "Run the start-up and shutdown sequences and report them", {},
              [](CCliContext &p_roContext) {
                // Shut down before the report, so that the log is complete when it is named.
                p_roContext.ShutDown();
                // The started list is fixed text, not read back from the context.
                return Result::Done({{"title", KTX_RuntimeDriver::GetMainWindowTitle()},
                                     {"started", {"registry", "log", "settings", "message reactor"}},
                                     {"stopped", true},
                                     {"log_file", p_roContext.GetLogFileName()}},
                                    {KTX_RuntimeDriver::GetMainWindowTitle(),
                                     "started: registry, log, settings, message reactor",
                                     "stopped; log written to " + p_roContext.GetLogFileName()});
              })
      .Register(p_roApp, p_roContext, p_riStatus);

  // The option values live in shared_ptrs captured by both lambdas. The strings and numbers that
  // CLI11 parses into therefore outlive Register, and the run can read them.
  auto address = std::make_shared<std::string>();
  auto count = std::make_shared<int>(1);
  CCliCommand(
      "hello", "Greet a sensor through the device link and print each answer",
      [address, count](CLI::App &p_roCommand) {
        p_roCommand.add_option("ADDRESS", *address, "192.168.0.10, 127.0.0.1:5150, COM5, COM3-255");
        // CLI::Range rejects a count below 1 or above 1000000 during parsing, before the run is
        // called.
        p_roCommand.add_option("COUNT", *count, "how many greetings (default 1)")->check(CLI::Range(1, 1000000));
      },
      [address, count](CCliContext &p_roContext) {
        // ADDRESS is not marked required, so an empty address is caught here and reported as a
        // usage error.
        if (address->empty()) return Result::Status(p_roContext.GetOutput().UsageError("hello needs an address"));
        return Hello(p_roContext, *address, *count);
      })
      .Footer("Example:\n  tarnvel hello 127.0.0.1:5150 3")
      .Register(p_roApp, p_roContext, p_riStatus);
}
