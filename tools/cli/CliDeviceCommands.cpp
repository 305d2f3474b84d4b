#include "CliDeviceCommands.h"

#include "CliContext.h"
#include "CliInterrupt.h"
#include "CliProgress.h"
#include "CliRunner.h"
#include "CliSensor.h"

#include "link/Channel.h"
#include "operations/DeviceValueTexts.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/NetworkAdapters.h"
#include "operations/ComLearn.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// A search over every link ends well within this (three passes of 500 ms and
// a state read with the protocol's retries per device), but not when a whole
// COM range is searched; Ctrl-C ends it sooner.
constexpr uint32_t kDiscoverTimeoutMs = 10 * 60 * 1000;
// One request with the protocol's five sends 2 s apart, and some slack.
constexpr uint32_t kRequestTimeoutMs = 15000;

std::string DeviceIdText(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::DeviceIdToText(p_rau8Id.data(), KTX_DeviceAddress::c_i32DeviceIdSize, text);
  return text.GetText();
}

std::string MacText(const KTX_DeviceAddress::MacAddress &p_rau8Mac) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::MacToText(p_rau8Mac, text);
  return text.GetText();
}

// The address as SENSOR takes it back: with its UDP port unless that is the default.
std::string AddressText(const KTX_DeviceAddress &p_roAddress) {
  KTX_StringAscii text;
  text.SetStackVariable();
  p_roAddress.ToCurrentString(text);
  std::string address = text.GetText();
  if (p_roAddress.GetKind() == KTX_ADDRESS_ETHERNET && p_roAddress.GetPort() != 0 &&
      p_roAddress.GetPort() != CCliSensor::c_u16DefaultPort) {
    address += ":" + std::to_string(p_roAddress.GetPort());
  }
  return address;
}

// The description in UTF-8; a sensor's UTF-16 text may hold surrogate pairs.
std::string DescriptionText(KTX_DeviceState &p_roDevice) {
  KTX_StringUnicode text;
  text.SetStackVariable();
  if (p_roDevice.GetDescription(1, text) != KTX_RC_OK) return {};
  KTX_StringAscii narrow;
  narrow.SetStackVariable();
  if (narrow.AppendUnicode(text) != KTX_RC_OK) return {};
  return narrow.GetText();
}

KTX_DateTime UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return KTX_DateTime(static_cast<int16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                      static_cast<uint8_t>(utc.tm_mday), static_cast<uint8_t>(utc.tm_hour),
                      static_cast<uint8_t>(utc.tm_min), static_cast<uint8_t>(utc.tm_sec));
}

// A sensor a search found only through broadcast responses: its network
// settings do not fit the network it is on.
bool IsMisconfigured(const KTX_DeviceAddress &p_roAddress) { return p_roAddress.GetBroadcastResponse(); }

// p_bReachedById: the sensor was reached through broadcast because --device-id
// asked for it, which says nothing of its settings: "misconfigured" is null.
nlohmann::json DeviceJson(KTX_DeviceState &p_roDevice, bool p_bReachedById = false) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  p_roDevice.GetAddress(address);
  nlohmann::json j;
  j["device_id"] = DeviceIdText(p_roDevice.GetDeviceId());
  j["address"] = AddressText(address);
  j["misconfigured"] = p_bReachedById ? nlohmann::json() : nlohmann::json(IsMisconfigured(address));
  j["description"] = DescriptionText(p_roDevice);
  j["mac_address"] = MacText(p_roDevice.GetMacAddress());
  j["hardware_model"] = p_roDevice.GetHardwareModel();
  j["hardware_model_text"] = KTX_DeviceValueTexts::HardwareModel(p_roDevice.GetHardwareModel());
  j["hardware_version"] = p_roDevice.GetHardwareVersion();
  j["software_version"] = p_roDevice.GetSoftwareVersion().GetDisplay();
  j["boot_loader_version"] = p_roDevice.GetBootLoaderVersion().GetDisplay();
  j["time"] = p_roDevice.GetTime().GetText();
  j["time_of_last_boot"] = p_roDevice.GetTimeOfLastBoot().GetText();
  j["time_of_last_mode_change"] = p_roDevice.GetTimeOfLastModeChange().GetText();
  j["time_of_build"] = p_roDevice.GetTimeOfCompile().GetText();
  j["ticks_ms"] = p_roDevice.GetTickMs();
  j["ticks_us"] = p_roDevice.GetTickUs();
  j["program_id"] = p_roDevice.GetProgramId();
  j["program_id_text"] = KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(p_roDevice.GetProgramId()));
  j["program_mode"] = p_roDevice.GetProgramMode();
  j["program_mode_text"] = KTX_DeviceValueTexts::ProgramMode(static_cast<int32_t>(p_roDevice.GetProgramMode()));
  j["last_error"] = p_roDevice.GetLastError() == KTX_RC_OK ? "" : GetReturnCodeText(p_roDevice.GetLastError());
  return j;
}

// Starts the device's GET read of p_pu16Items and waits for it; the exit status.
int ReadItems(CCliContext &p_roContext, CCliRunner &p_roRunner, KTX_DeviceState &p_roDevice,
              const uint16_t *p_pu16Items, int32_t p_i32Count, const std::string &p_strWhat,
              const std::string &p_strActivity) {
  CCliOutput &output = p_roContext.GetOutput();
  p_roRunner.Watch(KTX_BASE_CLASS_DEVICE_STATE_READER);
  const int32_t rc = p_roDevice.ReadItems(p_pu16Items, p_i32Count, p_roRunner.GetParent());
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) return output.Fail(rc, p_strWhat);
  CCliProgress progress("Reading", output.IsQuiet());
  const CCliRunner::Outcome outcome =
      p_roRunner.Wait(nullptr, {KTX_DSR_STATE_FINISHED}, kRequestTimeoutMs, &progress);
  if (outcome.bInterrupted) return output.Interrupted(p_strActivity);
  if (outcome.i32State != KTX_DSR_STATE_FINISHED) return output.Fail(outcome.i32Result, p_strWhat);
  return CCliOutput::c_iExitOk;
}

// The Front Panel page's items: the learn's state items and the device id.
std::vector<uint16_t> FrontPanelItems() {
  std::vector<uint16_t> items{KTX_SMIG_DEVICE_ID};
  items.insert(items.end(), KTX_ComLearnChannel::c_au16StateItems,
               KTX_ComLearnChannel::c_au16StateItems + KTX_ComLearnChannel::c_i32StateItemCount);
  return items;
}

} // namespace

namespace {

// One LINK of discover and the addresses it stands for (ethernet: one
// broadcast address per adapter).
struct SearchLink {
  std::string strName;
  std::vector<KTX_DeviceAddress *> vpoAddresses;
};

// Searches one link and appends what it found to p_rvoFound (a sensor found on
// an earlier link is not listed again). KTX_RC_OK, the code the search failed
// with, or KTX_RC_ABORTED when it was interrupted.
int32_t SearchOneLink(CCliContext &p_roContext, const SearchLink &p_roLink, CCliProgress &p_roProgress,
                      std::vector<nlohmann::json> &p_rvoFound) {
  CCliRunner runner;
  runner.Watch(KTX_BASE_CLASS_COM_LEARN);
  auto *learn = new KTX_ComLearn();
  int32_t rc = KTX_RC_OK;
  for (KTX_DeviceAddress *address : p_roLink.vpoAddresses) {
    KTX_Channel *channel = nullptr;
    rc = p_roContext.GetChannels().GetChannel(*address, channel);
    // The search opens every link at its start and gives up on all of them
    // when one cannot be opened; opened here, a link that fails stays alone.
    if (rc == KTX_RC_OK && address->GetKind() != KTX_ADDRESS_OFFLINE && channel->GetProtocol() == nullptr) {
      rc = channel->Open();
      if (rc == KTX_RC_INVALID_CALL) rc = KTX_RC_OK;
    }
    if (rc != KTX_RC_OK) break;
    learn->AddLink(channel, address);
  }
  if (rc == KTX_RC_OK) {
    learn->RegisterParent(runner.GetParent());
    rc = learn->Run();
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) learn->DeregisterParent(runner.GetParent());
  }
  if (rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) {
    const CCliRunner::Outcome outcome = runner.Wait(learn, {KTX_CL_STATE_FINISHED}, kDiscoverTimeoutMs, &p_roProgress);
    rc = outcome.bInterrupted ? KTX_RC_ABORTED : outcome.i32State != KTX_CL_STATE_FINISHED ? outcome.i32Result : KTX_RC_OK;
  }
  if (rc == KTX_RC_OK) {
    for (int32_t i = 0; i < learn->GetDeviceCount(); ++i) {
      nlohmann::json j = DeviceJson(*learn->GetDevice(i));
      const bool known = std::any_of(p_rvoFound.begin(), p_rvoFound.end(),
                                     [&j](const nlohmann::json &f) { return f["device_id"] == j["device_id"]; });
      if (!known) p_rvoFound.push_back(std::move(j));
    }
  }
  learn->Delete();
  return rc;
}

} // namespace

int CCliDeviceCommands::Discover(CCliContext &p_roContext, const std::vector<std::string> &p_vstrLinks,
                                 bool p_bMisconfigured) {
  CCliOutput &output = p_roContext.GetOutput();
  // The addresses to search, as the Select Device page builds them.
  std::vector<SearchLink> links;
  auto cleanup = [&links] {
    for (SearchLink &link : links) {
      for (KTX_DeviceAddress *a : link.vpoAddresses) a->Delete();
    }
  };
  const std::vector<uint32_t> broadcasts = KTX_NetworkAdapters::SearchAddresses(KTX_NetworkAdapters::List());
  const std::vector<std::string> names = p_vstrLinks.empty() ? std::vector<std::string>{"ethernet"} : p_vstrLinks;
  for (const std::string &name : names) {
    links.push_back(SearchLink{name, {}});
    if (strcasecmp(name.c_str(), "ethernet") == 0) {
      if (broadcasts.empty()) {
        cleanup();
        return output.FailWithMessage(KTX_RC_ITEM_NOT_FOUND,
                                      "No connected network adapters could be found.  Please check your network "
                                      "connection(s) and try again.");
      }
      for (uint32_t broadcast : broadcasts) {
        auto *address = new KTX_DeviceAddress();
        const uint8_t octets[4] = {static_cast<uint8_t>(broadcast >> 24), static_cast<uint8_t>(broadcast >> 16),
                                   static_cast<uint8_t>(broadcast >> 8), static_cast<uint8_t>(broadcast)};
        address->SetIpv4(octets, CCliSensor::c_u16DefaultPort);
        address->SetBroadcast(true);
        address->SetBroadcastResponse(p_bMisconfigured);
        links.back().vpoAddresses.push_back(address);
      }
      continue;
    }
    auto *address = new KTX_DeviceAddress();
    links.back().vpoAddresses.push_back(address);
    std::string error;
    if (!CCliSensor::ParseLink(name, *address, error)) {
      cleanup();
      return output.UsageError(error);
    }
    if (address->GetKind() == KTX_ADDRESS_ETHERNET) {
      const uint8_t *ip = address->GetIpOctets();
      const uint32_t value = (uint32_t{ip[0]} << 24) | (uint32_t{ip[1]} << 16) | (uint32_t{ip[2]} << 8) | ip[3];
      const bool broadcast = value == 0xFFFFFFFFu || std::find(broadcasts.begin(), broadcasts.end(), value) != broadcasts.end();
      address->SetBroadcast(broadcast);
      address->SetBroadcastResponse(p_bMisconfigured);
    }
  }

  // Each link is searched on its own, so that one that fails (a COM port that
  // cannot be opened) costs only its own sensors: it is named on standard
  // error, and the search fails only when every link failed.
  std::vector<nlohmann::json> found;
  int failed = 0;
  int32_t lastFailure = KTX_RC_OK;
  std::string lastFailed;
  int status = CCliOutput::c_iExitOk;
  CCliProgress progress("Searching", output.IsQuiet());
  for (const SearchLink &link : links) {
    const int32_t rc = SearchOneLink(p_roContext, link, progress, found);
    if (rc == KTX_RC_ABORTED && CCliInterrupt::IsInterrupted()) {
      status = output.Interrupted("searching " + link.strName);
      break;
    }
    if (rc != KTX_RC_OK) {
      ++failed;
      lastFailure = rc;
      lastFailed = link.strName;
      if (failed < static_cast<int>(links.size())) output.Warn(rc, "Error searching " + link.strName);
    }
  }
  cleanup();
  if (status != CCliOutput::c_iExitOk) return status;
  if (failed == static_cast<int>(links.size())) {
    return output.Fail(lastFailure, links.size() == 1 ? "Error searching " + lastFailed
                                                       : "Error searching " + lastFailed + " (every link failed)");
  }
  nlohmann::json list = nlohmann::json::array();
  for (const nlohmann::json &j : found) {
    list.push_back(j);
    std::string line = j["device_id"].get<std::string>() + "  " + j["address"].get<std::string>() + "  " +
                       j["hardware_model_text"].get<std::string>() + "  " + j["program_id_text"].get<std::string>() +
                       " / " + j["program_mode_text"].get<std::string>() + "  " +
                       j["software_version"].get<std::string>();
    if (j["misconfigured"].get<bool>()) line += "  (misconfigured)";
    if (!j["last_error"].get<std::string>().empty()) line += "  (state not read: " + j["last_error"].get<std::string>() + ")";
    output.PrintLine(line);
  }
  if (output.IsJson()) output.PrintJson(list);
  if (list.empty()) {
    // An empty list is an answer, not a failure; only the person at the terminal is told.
    std::string searched;
    for (const SearchLink &link : links) searched += (searched.empty() ? "" : ", ") + link.strName;
    std::fprintf(stderr, "no sensors found on %s\n", searched.c_str());
  }
  return CCliOutput::c_iExitOk;
}

int CCliDeviceCommands::Info(CCliContext &p_roContext, const std::string &p_strSensor) {
  CCliOutput &output = p_roContext.GetOutput();
  CCliRunner runner;
  KTX_DeviceState *device = nullptr;
  int status = CCliSensor::Open(p_roContext, runner, p_strSensor, device);
  if (status != CCliOutput::c_iExitOk) return status;
  // A simulated sensor has nothing to ask: it shows what it was made with.
  if (CCliSensor::OfflineNumber(p_strSensor) == 0) {
    const std::vector<uint16_t> items = FrontPanelItems();
    status = ReadItems(p_roContext, runner, *device, items.data(), static_cast<int32_t>(items.size()),
                       "Error reading device information from " + p_strSensor,
                       "reading device information from " + p_strSensor);
  }
  if (status == CCliOutput::c_iExitOk) {
    const nlohmann::json j = DeviceJson(*device, !p_roContext.GetOptions().strDeviceId.empty());
    if (output.IsJson()) {
      output.PrintJson(j);
    } else {
      const char *rows[][2] = {
          {"Device ID:", "device_id"},
          {"Ethernet MAC Address:", "mac_address"},
          {"Hardware Model:", "hardware_model_text"},
          {"Hardware Version:", "hardware_version"},
          {"Software Version:", "software_version"},
          {"Boot Loader Version:", "boot_loader_version"},
          {"UTC Date Time:", "time"},
          {"Time of Last Boot:", "time_of_last_boot"},
          {"Time of Last Mode Change:", "time_of_last_mode_change"},
          {"TicksMs:", "ticks_ms"},
          {"TicksUs:", "ticks_us"},
          {"Time of Software Build:", "time_of_build"},
          {"Program ID:", "program_id_text"},
          {"Program Mode:", "program_mode_text"},
      };
      for (const auto &row : rows) {
        const nlohmann::json &value = j[row[1]];
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        char line[160];
        std::snprintf(line, sizeof line, "%-26s %s", row[0], text.c_str());
        output.PrintLine(line);
      }
    }
  }
  device->DecReferenceCount();
  return status;
}

int CCliDeviceCommands::Time(CCliContext &p_roContext, const std::string &p_strSensor, bool p_bSet) {
  CCliOutput &output = p_roContext.GetOutput();
  if (CCliSensor::OfflineNumber(p_strSensor) != 0) {
    return output.FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED, "a simulated sensor has no clock");
  }
  CCliRunner runner;
  KTX_DeviceState *device = nullptr;
  int status = CCliSensor::Open(p_roContext, runner, p_strSensor, device);
  if (status != CCliOutput::c_iExitOk) return status;
  if (p_bSet) {
    runner.Watch(KTX_BASE_CLASS_MESSAGE_SUPERVISOR);
    const int32_t rc = device->SetTime(UtcNow(), runner.GetParent());
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
      status = output.Fail(rc, "Error setting the time of " + p_strSensor);
    } else {
      CCliProgress progress("Setting the time", output.IsQuiet());
      const CCliRunner::Outcome outcome = runner.Wait(nullptr, {}, kRequestTimeoutMs, &progress);
      if (outcome.bInterrupted) {
        status = output.Interrupted("setting the time of " + p_strSensor);
      } else if (outcome.bTimedOut || outcome.i32Result != KTX_RC_OK) {
        status = output.Fail(outcome.i32Result, "Error setting the time of " + p_strSensor);
      }
    }
  }
  if (status == CCliOutput::c_iExitOk) {
    const uint16_t item = KTX_SMIG_TIME;
    status = ReadItems(p_roContext, runner, *device, &item, 1, "Error reading the time of " + p_strSensor,
                       "reading the time of " + p_strSensor);
  }
  if (status == CCliOutput::c_iExitOk) {
    const KTX_DateTime sensor = device->GetTime();
    const KTX_DateTime computer = UtcNow();
    // Positive when the sensor's clock is ahead.
    const int32_t difference = KTX_DateTime::SecondsBetween(sensor, computer);
    if (output.IsJson()) {
      output.PrintJson({{"sensor_time", sensor.GetText()},
                        {"computer_time", computer.GetText()},
                        {"difference_seconds", difference},
                        {"set", p_bSet}});
    } else {
      output.PrintLine("sensor:   " + sensor.GetText() + " UTC");
      output.PrintLine("computer: " + computer.GetText() + " UTC");
      output.PrintLine("sensor - computer: " + std::to_string(difference) + " s");
    }
  }
  device->DecReferenceCount();
  return status;
}

void CCliDeviceCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  auto links = std::make_shared<std::vector<std::string>>();
  auto misconfigured = std::make_shared<bool>(false);
  CLI::App *discover = p_roApp.add_subcommand("discover", "Find sensors on links and list them, one line per sensor");
  discover->add_option("LINK", *links,
                       "ethernet (broadcast on every adapter, the default), an IP address[:port], COMn, COMa-b, "
                       "offline");
  discover->add_flag("--misconfigured", *misconfigured,
                     "also find sensors with misconfigured network settings through broadcast responses");
  discover->footer("Examples:\n  tarnvel discover 127.0.0.1:5150\n  tarnvel --json discover COM3-8 offline");
  discover->callback([&p_roContext, &p_riStatus, links, misconfigured] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Discover(p_roContext, *links, *misconfigured);
  });

  auto sensor = std::make_shared<std::string>();
  CLI::App *info = p_roApp.add_subcommand("info", "Read and show the sensor's front-panel items");
  info->add_option("SENSOR", *sensor, "192.168.0.10, 127.0.0.1:5150, COM5, offline:1 or offline:2")->required();
  info->footer("Examples:\n  tarnvel info 127.0.0.1:5150\n  tarnvel --json info COM5");
  info->callback([&p_roContext, &p_riStatus, sensor] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Info(p_roContext, *sensor);
  });

  auto timeSensor = std::make_shared<std::string>();
  auto set = std::make_shared<bool>(false);
  CLI::App *time = p_roApp.add_subcommand("time", "Show the sensor's clock next to the computer's (UTC)");
  time->add_option("SENSOR", *timeSensor, "the sensor's address")->required();
  time->add_flag("--set", *set, "set the sensor's clock to the computer's first");
  time->footer("Examples:\n  tarnvel time 127.0.0.1:5150\n  tarnvel time COM5 --set");
  time->callback([&p_roContext, &p_riStatus, timeSensor, set] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Time(p_roContext, *timeSensor, *set);
  });
}
