#include "CliDeviceCommands.h"

#include "CliContext.h"
#include "CliInterrupt.h"
#include "CliOperation.h"
#include "CliProgress.h"
#include "CliRunner.h"
#include "CliSensor.h"
#include "CliValueTexts.h"

#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/NetworkAdapters.h"
#include "operations/ComLearn.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using Result = CCliCommand::Result;

namespace {

// A search over every link ends well within this (three passes of 500 ms and
// a state read with the protocol's retries per device), but not when a whole
// COM range is searched; Ctrl-C ends it sooner.
constexpr uint32_t kDiscoverTimeoutMs = 10 * 60 * 1000;

KTX_DateTime UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return KTX_DateTime(static_cast<int16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                      static_cast<uint8_t>(utc.tm_mday), static_cast<uint8_t>(utc.tm_hour),
                      static_cast<uint8_t>(utc.tm_min), static_cast<uint8_t>(utc.tm_sec));
}

// The Front Panel page's items: the learn's state items and the device id.
std::vector<uint16_t> FrontPanelItems() {
  std::vector<uint16_t> items{KTX_SMIG_DEVICE_ID};
  items.insert(items.end(), KTX_ComLearnChannel::c_au16StateItems,
               KTX_ComLearnChannel::c_au16StateItems + KTX_ComLearnChannel::c_i32StateItemCount);
  return items;
}

std::string VersionText(const nlohmann::json &p_roVersion) {
  return p_roVersion["number"].get<std::string>();
}

// One LINK of discover, the addresses it stands for (ethernet: one broadcast
// address per adapter), and its search.
struct SearchLink {
  std::string strName;
  std::vector<KTX_DeviceAddress *> vpoAddresses;
  KTX_ComLearn *poLearn = nullptr;
  int32_t i32Result = KTX_RC_OK;
};

// Starts the search of one link under p_roRunner; false with the code in the
// link's result when it could not start.
bool StartSearch(CCliContext &p_roContext, CCliRunner &p_roRunner, SearchLink &p_roLink) {
  p_roLink.poLearn = new KTX_ComLearn();
  int32_t rc = KTX_RC_OK;
  KTX_Channel *channel = nullptr;
  for (KTX_DeviceAddress *address : p_roLink.vpoAddresses) {
    // A channel carries one request at a time: each link has its own, so
    // that the searches run side by side (an ethernet link's adapters are
    // searched in turn on one).
    if (channel == nullptr || channel->GetAddressKind() != address->GetKind()) {
      rc = address->GetKind() == KTX_ADDRESS_OFFLINE ? p_roContext.GetChannels().GetChannel(*address, channel)
                                                     : p_roContext.GetChannels().AddChannel(*address, channel);
    }
    // The search opens every link at its start and gives up on all of them
    // when one cannot be opened; opened here, a link that fails stays alone.
    if (rc == KTX_RC_OK && address->GetKind() != KTX_ADDRESS_OFFLINE && channel->GetProtocol() == nullptr) {
      rc = channel->Open();
      if (rc == KTX_RC_INVALID_CALL) rc = KTX_RC_OK;
    }
    if (rc != KTX_RC_OK) break;
    p_roLink.poLearn->AddLink(channel, address);
  }
  if (rc == KTX_RC_OK) {
    p_roLink.poLearn->RegisterParent(p_roRunner.GetParent());
    rc = p_roLink.poLearn->Run();
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) p_roLink.poLearn->DeregisterParent(p_roRunner.GetParent());
  }
  p_roLink.i32Result = rc == KTX_RC_IN_PROGRESS ? KTX_RC_OK : rc;
  return p_roLink.i32Result == KTX_RC_OK;
}

} // namespace

Result CCliDeviceCommands::Discover(CCliContext &p_roContext, const std::vector<std::string> &p_vstrLinks,
                                    bool p_bMisconfigured) {
  CCliOutput &output = p_roContext.GetOutput();
  // The addresses to search, as the Select Device page builds them.
  std::vector<SearchLink> links;
  auto cleanup = [&links] {
    for (SearchLink &link : links) {
      for (KTX_DeviceAddress *a : link.vpoAddresses) a->Delete();
      if (link.poLearn != nullptr) link.poLearn->Delete();
    }
  };
  const std::vector<uint32_t> broadcasts = KTX_NetworkAdapters::SearchAddresses(KTX_NetworkAdapters::List());
  const std::vector<std::string> names = p_vstrLinks.empty() ? std::vector<std::string>{"ethernet"} : p_vstrLinks;
  for (const std::string &name : names) {
    links.push_back(SearchLink{name, {}});
    std::string error;
    const int32_t rc = CCliSensor::LinkAddresses(name, broadcasts, p_bMisconfigured, links.back().vpoAddresses, error);
    if (rc == KTX_RC_INVALID_PARAMETER) {
      cleanup();
      return Result::Status(output.UsageError(error));
    }
    if (rc != KTX_RC_OK) {
      cleanup();
      return Result::Status(output.FailWithMessage(rc, error));
    }
  }

  // Every link is searched at once, each by a discovery of its own, so that
  // silent links cost their time once and not each in turn, and one that fails
  // (a COM port that cannot be opened) costs only its own sensors: it is named
  // on standard error and in "failed_links", and the search fails only when
  // every link failed.
  CCliRunner runner;
  runner.Watch(KTX_BASE_CLASS_COM_LEARN);
  std::vector<KTX_StateMachine *> started;
  std::vector<SearchLink *> searching;
  for (SearchLink &link : links) {
    if (StartSearch(p_roContext, runner, link)) {
      started.push_back(link.poLearn);
      searching.push_back(&link);
    }
  }
  int status = CCliOutput::c_iExitOk;
  if (!started.empty()) {
    CCliProgress progress("Searching", output.IsQuiet());
    const std::vector<CCliRunner::Outcome> outcomes =
        runner.WaitAll(started, {KTX_CL_STATE_FINISHED}, kDiscoverTimeoutMs, &progress);
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const CCliRunner::Outcome &outcome = outcomes[i];
      searching[i]->i32Result = outcome.bInterrupted                          ? KTX_RC_ABORTED
                                : outcome.i32State != KTX_CL_STATE_FINISHED ? outcome.i32Result
                                                                             : KTX_RC_OK;
    }
    if (CCliInterrupt::IsInterrupted()) {
      std::string searched;
      for (const SearchLink &link : links) searched += (searched.empty() ? "" : ", ") + link.strName;
      status = output.Interrupted("searching " + searched);
    }
  }
  if (status != CCliOutput::c_iExitOk) {
    cleanup();
    return Result::Status(status);
  }

  // The sensors in the order of the links; one found on an earlier link is not listed again.
  nlohmann::json sensors = nlohmann::json::array();
  nlohmann::json failedLinks = nlohmann::json::array();
  std::vector<std::string> lines;
  const SearchLink *lastFailed = nullptr;
  for (const SearchLink &link : links) {
    if (link.i32Result != KTX_RC_OK) {
      lastFailed = &link;
      failedLinks.push_back({{"link", link.strName},
                             {"code", link.i32Result},
                             {"name", GetReturnCodeText(link.i32Result)},
                             {"message", "Error searching " + link.strName}});
      continue;
    }
    for (int32_t i = 0; i < link.poLearn->GetDeviceCount(); ++i) {
      nlohmann::json j = CCliValueTexts::Device(*link.poLearn->GetDevice(i), false);
      const bool known = std::any_of(sensors.begin(), sensors.end(),
                                     [&j](const nlohmann::json &f) { return f["device_id"] == j["device_id"]; });
      if (known) continue;
      std::string line = j["device_id"].get<std::string>() + "  " + j["address"].get<std::string>() + "  " +
                         j["hardware_model_text"].get<std::string>() + "  " + j["program_id_text"].get<std::string>() +
                         " / " + j["program_mode_text"].get<std::string>() + "  " +
                         VersionText(j["software_version"]);
      if (j["misconfigured"].get<bool>()) line += "  (misconfigured)";
      if (!j["last_error"].is_null()) line += "  (state not read: " + j["last_error"].get<std::string>() + ")";
      lines.push_back(line);
      sensors.push_back(std::move(j));
    }
  }
  cleanup();
  if (failedLinks.size() == links.size()) {
    return Result::Status(output.Fail(lastFailed->i32Result,
                                      links.size() == 1 ? "Error searching " + lastFailed->strName
                                                        : "Error searching " + lastFailed->strName + " (every link failed)"));
  }
  for (const nlohmann::json &failed : failedLinks) {
    output.Warn(failed["code"].get<int32_t>(), failed["message"].get<std::string>());
  }
  if (sensors.empty()) {
    // An empty list is an answer, not a failure; only the person at the terminal is told.
    std::string searched;
    for (const SearchLink &link : links) searched += (searched.empty() ? "" : ", ") + link.strName;
    std::fprintf(stderr, "no sensors found on %s\n", searched.c_str());
  }
  nlohmann::json searched = nlohmann::json::array();
  for (const SearchLink &link : links) searched.push_back(link.strName);
  return Result::Done({{"links", searched}, {"sensors", sensors}, {"failed_links", failedLinks}}, lines);
}

Result CCliDeviceCommands::Info(CCliContext &p_roContext, const std::string &p_strSensor) {
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  int status = operation.Open();
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  // A simulated sensor has nothing to ask: it shows what it was made with.
  if (CCliSensor::OfflineNumber(p_strSensor) == 0) {
    const std::vector<uint16_t> items = FrontPanelItems();
    status = operation.ReadItems(items.data(), static_cast<int32_t>(items.size()),
                                 "Error reading device information from " + p_strSensor,
                                 "reading device information from " + p_strSensor);
  }
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  KTX_DeviceState &device = operation.Device();
  const nlohmann::json j = CCliValueTexts::Device(device, !p_roContext.GetOptions().strDeviceId.empty());
  const std::vector<std::pair<const char *, std::string>> rows = {
      {"Device ID:", j["device_id"]},
      {"Ethernet MAC Address:", j["mac_address"]},
      {"Hardware Model:", j["hardware_model_text"]},
      {"Hardware Version:", std::to_string(device.GetHardwareVersion())},
      {"Software Version:", device.GetSoftwareVersion().GetDisplay()},
      {"Boot Loader Version:", device.GetBootLoaderVersion().GetDisplay()},
      {"UTC Date Time:", CCliValueTexts::DateText(device.GetTime())},
      {"Time of Last Boot:", CCliValueTexts::DateText(device.GetTimeOfLastBoot())},
      {"Time of Last Mode Change:", CCliValueTexts::DateText(device.GetTimeOfLastModeChange())},
      {"TicksMs:", std::to_string(device.GetTickMs())},
      {"TicksUs:", std::to_string(device.GetTickUs())},
      {"Time of Software Build:", CCliValueTexts::DateText(device.GetTimeOfCompile())},
      {"Program ID:", j["program_id_text"]},
      {"Program Mode:", j["program_mode_text"]},
  };
  std::vector<std::string> lines;
  for (const auto &[label, value] : rows) {
    char line[160];
    std::snprintf(line, sizeof line, "%-26s %s", label, value.c_str());
    lines.emplace_back(line);
  }
  return Result::Done(j, lines);
}

Result CCliDeviceCommands::Time(CCliContext &p_roContext, const std::string &p_strSensor, bool p_bSet) {
  CCliOutput &output = p_roContext.GetOutput();
  if (CCliSensor::OfflineNumber(p_strSensor) != 0) {
    output.SetSensor(CCliSensorTarget(p_strSensor));
    return Result::Status(output.FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED, "a simulated sensor has no clock"));
  }
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  int status = operation.Open();
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  if (p_bSet) {
    runner.Watch(KTX_BASE_CLASS_MESSAGE_SUPERVISOR);
    const int32_t rc = operation.Device().SetTime(UtcNow(), runner.GetParent());
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
      return Result::Status(output.Fail(rc, "Error setting the time of " + p_strSensor));
    }
    CCliProgress progress("Setting the time", output.IsQuiet());
    const CCliRunner::Outcome outcome = runner.Wait(nullptr, {}, CCliOperation::c_u32RequestTimeoutMs, &progress);
    if (outcome.bInterrupted) return Result::Status(output.Interrupted("setting the time of " + p_strSensor));
    if (outcome.bTimedOut || outcome.i32Result != KTX_RC_OK) {
      return Result::Status(output.Fail(outcome.i32Result, "Error setting the time of " + p_strSensor));
    }
  }
  // The device id comes along, so that the document names the sensor whose clock it shows.
  const uint16_t items[] = {KTX_SMIG_DEVICE_ID, KTX_SMIG_TIME};
  status = operation.ReadItems(items, 2, "Error reading the time of " + p_strSensor,
                               "reading the time of " + p_strSensor);
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  const KTX_DateTime sensor = operation.Device().GetTime();
  const KTX_DateTime computer = UtcNow();
  // Positive when the sensor's clock is ahead.
  const int32_t difference = KTX_DateTime::SecondsBetween(sensor, computer);
  return Result::Done({{"sensor_time", CCliValueTexts::Date(sensor)},
                       {"computer_time", CCliValueTexts::Date(computer)},
                       {"difference_seconds", difference},
                       {"set", p_bSet}},
                      {"sensor:   " + CCliValueTexts::DateText(sensor) + " UTC",
                       "computer: " + CCliValueTexts::DateText(computer) + " UTC",
                       "sensor - computer: " + std::to_string(difference) + " s"});
}

void CCliDeviceCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  auto links = std::make_shared<std::vector<std::string>>();
  auto misconfigured = std::make_shared<bool>(false);
  CCliCommand(
      "discover", "Find sensors on links and list them, one line per sensor",
      [links, misconfigured](CLI::App &p_roCommand) {
        p_roCommand.add_option("LINK", *links,
                               "ethernet (broadcast on every adapter, the default), an IP address[:port], COMn, "
                               "COMa-b, offline");
        p_roCommand.add_flag("--misconfigured", *misconfigured,
                             "also find sensors with misconfigured network settings through broadcast responses");
      },
      [links, misconfigured](CCliContext &p_roContext) { return Discover(p_roContext, *links, *misconfigured); })
      .Footer("Every LINK is searched at the same time.\n\n"
              "Examples:\n  tarnvel discover 127.0.0.1:5150\n  tarnvel --json discover COM3-8 offline")
      .Register(p_roApp, p_roContext, p_riStatus);

  auto sensor = std::make_shared<std::string>();
  CCliCommand(
      "info", "Read and show the sensor's front-panel items",
      [sensor](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", *sensor, "192.168.0.10, 127.0.0.1:5150, COM5, offline:1 or offline:2")
            ->required();
      },
      [sensor](CCliContext &p_roContext) { return Info(p_roContext, *sensor); })
      .Footer("Examples:\n  tarnvel info 127.0.0.1:5150\n  tarnvel --json info COM5")
      .Register(p_roApp, p_roContext, p_riStatus);

  auto set = std::make_shared<bool>(false);
  CCliCommand(
      "time", "Show the sensor's clock next to the computer's (UTC)",
      [sensor, set](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", *sensor, "the sensor's address")->required();
        p_roCommand.add_flag("--set", *set, "set the sensor's clock to the computer's first");
      },
      [sensor, set](CCliContext &p_roContext) { return Time(p_roContext, *sensor, *set); })
      .Footer("Examples:\n  tarnvel time 127.0.0.1:5150\n  tarnvel time COM5 --set")
      .Register(p_roApp, p_roContext, p_riStatus);
}
