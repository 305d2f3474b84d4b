#pragma once
// Turns the SENSOR and LINK arguments into device addresses and device states:
// an address as the wizard writes it ("192.168.0.10", "127.0.0.1:5150",
// "COM5"), "offline:1" / "offline:2" for the simulated sensors, and with
// --device-id a sensor reached through broadcast filtered by its device id.

#include "fleet/FleetInventory.h"
#include "link/DeviceAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class CCliContext;
class CCliRunner;
class KTX_DeviceState;

class CCliSensor {
public:
  // The UDP port of a sensor when the address names none.
  static constexpr uint16_t c_u16DefaultPort = KTX_FleetInventory::c_u16DefaultPort;

  // A LINK of discover: an IP address[:port], COMn, COMa-b or offline. False
  // with the reason in p_rstrError for anything else.
  static bool ParseLink(const std::string &p_strText, KTX_DeviceAddress &p_roAddress, std::string &p_rstrError);
  // The addresses a LINK of discover stands for, new, for the caller to release:
  // "ethernet" one broadcast address per adapter of p_vu32Broadcasts, an IP
  // address one (a broadcast when it is one of those or 255.255.255.255).
  // p_bMisconfigured: sensors with wrong network settings answer by broadcast.
  // KTX_RC_INVALID_PARAMETER with the reason in p_rstrError for no link,
  // KTX_RC_ITEM_NOT_FOUND for "ethernet" without a connected adapter.
  static int32_t LinkAddresses(const std::string &p_strLink, const std::vector<uint32_t> &p_vu32Broadcasts,
                               bool p_bMisconfigured, std::vector<KTX_DeviceAddress *> &p_rvpoAddresses,
                               std::string &p_rstrError);
  // Which simulated sensor "offline:N" names (1 or 2), or 0 when the text is no such name.
  static int OfflineNumber(const std::string &p_strText);

  // Simulated sensors are served by the desktop program's sensor objects: the
  // command line reaches only real ones for transfers. 0, or the exit status
  // of the refusal (reported).
  static int RefuseSimulated(CCliContext &p_roContext, const std::string &p_strSensor);

  // The device state of SENSOR with its channel, ready for operations; the
  // caller holds a counted reference and gives it up with DecReferenceCount. A simulated sensor is made by a discovery
  // over the offline link. Returns the exit status (0 when p_rpoDevice was set;
  // errors already reported). The output's sensor becomes SENSOR.
  static int Open(CCliContext &p_roContext, CCliRunner &p_roRunner, const std::string &p_strSensor,
                  KTX_DeviceState *&p_rpoDevice);
};
