// Feeds outside bytes to the fleet inventory reader (links a line, or a fleet
// scan's JSON document) and checks what it makes of them: a file is taken
// whole or not at all, every link it keeps is one a command line would take,
// and the links it keeps read back the same when written a line each.

#include "FuzzRequire.h"
#include "fleet/FleetInventory.h"

#include "link/DeviceAddress.h"
#include "runtime/ReturnCode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size > 65536 ? 65536 : size);
  KTX_FleetInventory inventory;
  std::string error;
  const int32_t rc = inventory.Read(text, error);
  Require(rc == KTX_RC_OK || rc == KTX_RC_FILE_INVALID_FORMAT);
  if (rc != KTX_RC_OK) {
    Require(inventory.IsEmpty() && inventory.GetSensors().empty() && !error.empty());
    return 0;
  }
  std::string lines;
  for (const std::string &link : inventory.GetLinks()) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    std::string why;
    Require(KTX_FleetInventory::ParseLink(link, address, why));
    Require(link.find('\n') == std::string::npos && link.find('#') == std::string::npos);
    lines += link + "\n";
  }
  for (const KTX_FleetInventory::Sensor &sensor : inventory.GetSensors()) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    std::string why;
    Require(KTX_FleetInventory::ParseLink(sensor.strLink, address, why));
    Require(address.GetKind() != KTX_ADDRESS_OFFLINE && address.GetFirstPort() == address.GetLastPort());
  }
  KTX_FleetInventory again;
  Require(again.Read(lines, error) == KTX_RC_OK);
  Require(again.GetLinks() == inventory.GetLinks());
  return 0;
}
