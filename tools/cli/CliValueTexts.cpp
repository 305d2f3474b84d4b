/*
 * Turns device values into the strings and JSON values the commands print. Date and DateText share
 * one formatter and one never-set test, and differ only in the separator and in what stands for
 * the zero date (JSON null or "-"). Version pairs VersionNumber with Date. Device builds one JSON
 * object from a device's state, using these helpers for ids, addresses, versions and dates, and
 * the device value texts for model, program and mode codes.
 */
#include "CliValueTexts.h"

#include "operations/DeviceState.h"
#include "operations/DeviceValueTexts.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"
#include "runtime/Version.h"

#include <cstdio>

std::string CCliValueTexts::DeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::DeviceIdToText(p_rau8Id.data(), KTX_DeviceAddress::c_i32DeviceIdSize, text);
  return text.GetText();
}

std::string CCliValueTexts::Mac(const KTX_DeviceAddress::MacAddress &p_rau8Mac) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::MacToText(p_rau8Mac, text);
  return text.GetText();
}

std::string CCliValueTexts::Address(const KTX_DeviceAddress &p_roAddress) {
  KTX_StringAscii text;
  text.SetStackVariable();
  p_roAddress.ToCurrentString(text);
  std::string address = text.GetText();
  if (p_roAddress.GetKind() == KTX_ADDRESS_ETHERNET && p_roAddress.GetPort() != 0 &&
      address.find(':') == std::string::npos) {
    address += ":" + std::to_string(p_roAddress.GetPort());
  }
  return address;
}

namespace {

// All six fields must be zero; a date with any field set, even midnight of a set day, is
// formatted.
bool IsZero(const KTX_DateTime &p_roDate) {
  return p_roDate.GetYear() == 0 && p_roDate.GetMonth() == 0 && p_roDate.GetDay() == 0 && p_roDate.GetHour() == 0 &&
         p_roDate.GetMinute() == 0 && p_roDate.GetSecond() == 0;
}

std::string Format(const KTX_DateTime &p_roDate, char p_cSeparator) {
  char text[32];
  // Year 2026, month 12, day 13 and 15:30:10 with separator 'T' give "2026-12-13T15:30:10".
  std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02u:%02u:%02u", p_roDate.GetYear(), p_roDate.GetMonth(),
                p_roDate.GetDay(), p_cSeparator, p_roDate.GetHour(), p_roDate.GetMinute(), p_roDate.GetSecond());
  return text;
}

} // namespace

nlohmann::json CCliValueTexts::Date(const KTX_DateTime &p_roDate) {
  if (IsZero(p_roDate)) return nullptr;
  return Format(p_roDate, 'T');
}

std::string CCliValueTexts::DateText(const KTX_DateTime &p_roDate) {
  return IsZero(p_roDate) ? "-" : Format(p_roDate, ' ');
}

std::string CCliValueTexts::VersionNumber(const KTX_Version &p_roVersion) {
  const std::string display = p_roVersion.GetDisplay();
  // Keeps the display text up to its first space; with no space, find gives npos and substr keeps
  // the whole text.
  return display.substr(0, display.find(' '));
}

nlohmann::json CCliValueTexts::Version(const KTX_Version &p_roVersion) {
  return {{"number", VersionNumber(p_roVersion)}, {"built", Date(p_roVersion.GetBuildTime())}};
}

std::string CCliValueTexts::Latin1ToUtf8(const std::string &p_strText) {
  std::string utf8;
  for (unsigned char c : p_strText) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

namespace {

// The description in UTF-8; a sensor's UTF-16 text may hold surrogate pairs.
std::string DescriptionText(KTX_DeviceState &p_roDevice) {
  KTX_StringUnicode text;
  text.SetStackVariable();
  // Any failure, in reading or in narrowing, yields an empty description instead of an error, so
  // Device still builds its object.
  if (p_roDevice.GetDescription(1, text) != KTX_RC_OK) return {};
  KTX_StringAscii narrow;
  narrow.SetStackVariable();
  if (narrow.AppendUnicode(text) != KTX_RC_OK) return {};
  return narrow.GetText();
}

} // namespace

nlohmann::json CCliValueTexts::Device(KTX_DeviceState &p_roDevice, bool p_bReachedById) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  p_roDevice.GetAddress(address);
  nlohmann::json j;
  j["device_id"] = DeviceId(p_roDevice.GetDeviceId());
  j["address"] = Address(address);
  // Found only through broadcast responses: its network settings do not fit the network it is on.
  j["misconfigured"] = p_bReachedById ? nlohmann::json() : nlohmann::json(address.GetBroadcastResponse());
  j["description"] = DescriptionText(p_roDevice);
  j["mac_address"] = Mac(p_roDevice.GetMacAddress());
  j["hardware_model"] = p_roDevice.GetHardwareModel();
  j["hardware_model_text"] = KTX_DeviceValueTexts::HardwareModel(p_roDevice.GetHardwareModel());
  j["hardware_version"] = p_roDevice.GetHardwareVersion();
  j["software_version"] = Version(p_roDevice.GetSoftwareVersion());
  j["boot_loader_version"] = Version(p_roDevice.GetBootLoaderVersion());
  j["sensor_time"] = Date(p_roDevice.GetTime());
  j["time_of_last_boot"] = Date(p_roDevice.GetTimeOfLastBoot());
  j["time_of_last_mode_change"] = Date(p_roDevice.GetTimeOfLastModeChange());
  j["time_of_build"] = Date(p_roDevice.GetTimeOfCompile());
  j["ticks_ms"] = p_roDevice.GetTickMs();
  j["ticks_us"] = p_roDevice.GetTickUs();
  j["program_id"] = p_roDevice.GetProgramId();
  j["program_id_text"] = KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(p_roDevice.GetProgramId()));
  j["program_mode"] = p_roDevice.GetProgramMode();
  j["program_mode_text"] = KTX_DeviceValueTexts::ProgramMode(static_cast<int32_t>(p_roDevice.GetProgramMode()));
  // Null when the device reports no error, else the error code's text.
  j["last_error"] = p_roDevice.GetLastError() == KTX_RC_OK ? nlohmann::json() : nlohmann::json(GetReturnCodeText(p_roDevice.GetLastError()));
  return j;
}
