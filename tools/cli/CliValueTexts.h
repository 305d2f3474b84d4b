#pragma once
// The texts and JSON values every command gives for the same things, so that a
// device id, a MAC address, an address, a date or a version reads alike in
// every command's output: dates in ISO 8601 ("2026-12-13T15:30:10", the
// sensor's clock, which runs on UTC), versions as their number and build date,
// and text that is no UTF-8 made valid.

#include "link/DeviceAddress.h"

#include <nlohmann/json.hpp>

#include <string>

class KTX_DateTime;
class KTX_DeviceState;
class KTX_Version;

class CCliValueTexts {
public:
  static std::string DeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id);
  static std::string Mac(const KTX_DeviceAddress::MacAddress &p_rau8Mac);
  // The address as SENSOR takes it back; an IP address always with its UDP port.
  static std::string Address(const KTX_DeviceAddress &p_roAddress);
  // "2026-12-13T15:30:10"; the zero date (never set) is null.
  static nlohmann::json Date(const KTX_DateTime &p_roDate);
  // The date as the text form prints it ("2026-12-13 15:30:10"), "-" when never set.
  static std::string DateText(const KTX_DateTime &p_roDate);
  // {"number": "2.4.1.c", "built": "2018-01-02T03:04:05"}.
  static nlohmann::json Version(const KTX_Version &p_roVersion);
  // The version's number alone ("2.4.1.c").
  static std::string VersionNumber(const KTX_Version &p_roVersion);
  // An 8-bit text of the sensor (operation log entries): bytes outside ASCII are Latin-1.
  static std::string Latin1ToUtf8(const std::string &p_strText);
  // Everything the Front Panel page shows of p_roDevice. p_bReachedById: the
  // sensor was reached through broadcast because --device-id asked for it,
  // which says nothing of its settings: "misconfigured" is null.
  static nlohmann::json Device(KTX_DeviceState &p_roDevice, bool p_bReachedById);
};
