/*
 * Holds the address and device id text that a command's output uses to name its sensor. The
 * constructor rewrites a parseable name into the standard address text. Update replaces it with
 * the address and id that the device state holds once the sensor is opened.
 */
#include "CliSensorTarget.h"

#include "CliSensor.h"
#include "CliValueTexts.h"

#include "operations/DeviceState.h"

CCliSensorTarget::CCliSensorTarget(const std::string &p_strName) : c_strAddress(p_strName) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  std::string error;
  // Offline names and text that does not parse are kept exactly as the user typed them.
  if (CCliSensor::OfflineNumber(p_strName) == 0 && CCliSensor::ParseLink(p_strName, address, error)) {
    c_strAddress = CCliValueTexts::Address(address);
  }
}

void CCliSensorTarget::Update(KTX_DeviceState &p_roDevice) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  p_roDevice.GetAddress(address);
  // Only address kinds after KTX_ADDRESS_OFFLINE in the enumeration replace the address text.
  if (address.GetKind() > KTX_ADDRESS_OFFLINE) c_strAddress = CCliValueTexts::Address(address);
  const KTX_DeviceAddress::DeviceId &id = p_roDevice.GetDeviceId();
  bool known = false;
  // An id whose bytes are all zero leaves any earlier id text in place.
  for (uint8_t byte : id) known = known || byte != 0;
  if (known) SetDeviceId(id);
}

void CCliSensorTarget::SetDeviceId(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  c_strDeviceId = CCliValueTexts::DeviceId(p_rau8Id);
}

nlohmann::json CCliSensorTarget::ToJson() const {
  // An unknown id is written as JSON null rather than as an empty string.
  return {{"address", c_strAddress},
          {"device_id", c_strDeviceId.empty() ? nlohmann::json() : nlohmann::json(c_strDeviceId)}};
}
