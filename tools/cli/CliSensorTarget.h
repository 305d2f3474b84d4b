#pragma once
// The sensor a command works on, as its output names it: the address with its
// port (as SENSOR takes it back) and its device id once known. Every command's
// JSON document carries it as "sensor": {"address": ..., "device_id": ...}.

#include "link/DeviceAddress.h"

#include <nlohmann/json.hpp>

#include <string>

class KTX_DeviceState;

class CCliSensorTarget {
public:
  CCliSensorTarget() = default;
  // As the user named it, before it is reached (a name that is no address is kept as it is).
  explicit CCliSensorTarget(const std::string &p_strName);

  // The address of the device state, and its device id when one was read or given.
  void Update(KTX_DeviceState &p_roDevice);
  void SetDeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id);

  bool IsSet() const { return !c_strAddress.empty(); }
  const std::string &GetAddress() const { return c_strAddress; }
  // Empty while unknown.
  const std::string &GetDeviceId() const { return c_strDeviceId; }
  // {"address": "127.0.0.1:5150", "device_id": "0A00000000005EC1" or null}.
  nlohmann::json ToJson() const;

private:
  std::string c_strAddress;
  std::string c_strDeviceId;
};
