#include "CliBasicCommands.h"

#include "CliContext.h"
#include "CliInterrupt.h"
#include "CliRequest.h"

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

namespace {

void PrintSettings(CCliOutput &p_roOutput, const KTX_ProgramSettingsWizard &p_roSettings) {
  if (p_roOutput.IsJson()) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto &[id, address] : p_roSettings.c_oDeviceList) devices.push_back({{"device_id", id}, {"address", address}});
    p_roOutput.PrintJson({{"channels", p_roSettings.c_oChannelList},
                          {"selected_channel", p_roSettings.c_oSelectedChannel.GetText()},
                          {"devices", devices},
                          {"selected_device", p_roSettings.c_oSelectedDevice.GetText()},
                          {"install_directory", p_roSettings.c_oInstallDirectory.GetText()},
                          {"install_file", p_roSettings.c_oInstallFile.GetText()},
                          {"install_flags", p_roSettings.c_u32InstallFlags},
                          {"video_quality", p_roSettings.c_u32VideoQuality},
                          {"text_copy", p_roSettings.c_bTextCopy}});
    return;
  }
  std::printf("channels:");
  for (const std::string &c : p_roSettings.c_oChannelList) std::printf(" %s", c.c_str());
  std::printf("\nselected channel: %s\n", p_roSettings.c_oSelectedChannel.GetText());
  std::printf("devices:");
  for (const auto &[id, address] : p_roSettings.c_oDeviceList) std::printf(" %s@%s", id.c_str(), address.c_str());
  std::printf("\nselected device: %s\n", p_roSettings.c_oSelectedDevice.GetText());
  std::printf("install directory: %s\n", p_roSettings.c_oInstallDirectory.GetText());
  std::printf("install file: %s\n", p_roSettings.c_oInstallFile.GetText());
  std::printf("install flags: %u\n", p_roSettings.c_u32InstallFlags);
  std::printf("video quality: %u\n", p_roSettings.c_u32VideoQuality);
  std::printf("text copy: %s\n", p_roSettings.c_bTextCopy ? "yes" : "no");
}

// Sends HELLO through the device link and prints each answer; 0 when all were answered.
int Hello(CCliContext &p_roContext, const std::string &p_strAddress, int p_iCount) {
  CCliOutput &output = p_roContext.GetOutput();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  if (address.Parse(p_strAddress.c_str()) != KTX_RC_OK || address.GetKind() < KTX_ADDRESS_ETHERNET) {
    return output.UsageError("not a sensor address: " + p_strAddress);
  }
  KTX_Channel *channel = nullptr;
  int32_t rc = p_roContext.GetChannels().GetChannel(address, channel);
  if (rc != KTX_RC_OK) return output.Fail(rc, "no channel for " + p_strAddress);
  CCliRequest *request = new CCliRequest();
  int failures = 0;
  for (int i = 0; i < p_iCount; ++i) {
    KTX_MessageSupervisor *hello = KTX_MessageSupervisor::NewMessage();
    hello->SetMessageId(KTX_SMI_HELLO);
    hello->SetDestination(address);
    CCliRequest::Answer answer{};
    const uint32_t start = OsalGetTickCount();
    // The protocol gives up after five sends 2 s apart; wait a little longer than that.
    rc = request->Exchange(*channel, hello, 15000, answer);
    const uint32_t elapsed = OsalGetTickCount() - start;
    if (rc == KTX_RC_ABORTED && CCliInterrupt::IsInterrupted()) {
      request->Delete();
      return output.Interrupted("greeting " + p_strAddress);
    }
    if (rc != KTX_RC_OK) {
      std::printf("%s: no answer (%s) after %u ms\n", p_strAddress.c_str(), GetReturnCodeText(rc), elapsed);
      ++failures;
      continue;
    }
    std::printf("%s: %s in %u ms, %zu payload bytes:", p_strAddress.c_str(), GetReturnCodeText(answer.i32SensorResult),
                elapsed, answer.vu8Payload.size());
    for (uint8_t b : answer.vu8Payload) std::printf(" %02X", b);
    std::printf("\n");
  }
  request->Delete();
  return failures == 0 ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed;
}

} // namespace

void CCliBasicCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  CLI::App *version = p_roApp.add_subcommand("version", "Print the program's name and version");
  version->callback([&p_roContext, &p_riStatus] {
    if (p_roContext.GetOutput().IsJson()) {
      p_roContext.GetOutput().PrintJson({{"title", KTX_RuntimeDriver::GetMainWindowTitle()},
                                         {"version", KTX_RuntimeDriver::GetProgramVersion().GetDisplay()}});
    } else {
      std::printf("%s\n", KTX_RuntimeDriver::GetMainWindowTitle().c_str());
    }
    p_riStatus = CCliOutput::c_iExitOk;
  });

  CLI::App *settings = p_roApp.add_subcommand("settings", "Print the stored settings");
  settings->callback([&p_roContext, &p_riStatus] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) PrintSettings(p_roContext.GetOutput(), *GetProgramSettings());
  });

  CLI::App *startup = p_roApp.add_subcommand("startup", "Run the start-up and shutdown sequences and report them");
  startup->callback([&p_roContext, &p_riStatus] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus != 0) return;
    std::printf("%s\n", KTX_RuntimeDriver::GetMainWindowTitle().c_str());
    std::printf("started: registry, log, settings, message reactor\n");
    p_roContext.ShutDown();
    std::printf("stopped; log written to %s\n", p_roContext.GetLogFileName().c_str());
  });

  auto address = std::make_shared<std::string>();
  auto count = std::make_shared<int>(1);
  CLI::App *hello = p_roApp.add_subcommand("hello", "Greet a sensor through the device link and print each answer");
  hello->add_option("ADDRESS", *address, "192.168.0.10, 127.0.0.1:5150, COM5, COM3-255");
  hello->add_option("COUNT", *count, "how many greetings (default 1)")->check(CLI::Range(1, 1000000));
  hello->callback([&p_roContext, &p_riStatus, address, count] {
    if (address->empty()) {
      p_riStatus = p_roContext.GetOutput().UsageError("hello needs an address");
      return;
    }
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Hello(p_roContext, *address, *count);
  });
}
