/*
 * Turns a SENSOR or LINK argument into device addresses or into a referenced device state that is
 * ready for operations. Open is the main path. It sends "offline:1" and "offline:2" to
 * OpenOffline, which runs a discovery over the offline link through the runner and keeps the
 * matching simulated device. Every other name is parsed into one address and gets a fresh device
 * state on the context's channel for that address. LinkAddresses builds the new addresses that
 * discover needs, and it decides for each IP address whether it is a broadcast.
 */
#include "CliSensor.h"

#include "CliContext.h"
#include "CliRunner.h"

#include "fleet/FleetInventory.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "operations/ComLearn.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

bool CCliSensor::ParseLink(const std::string &p_strText, KTX_DeviceAddress &p_roAddress, std::string &p_rstrError) {
  return KTX_FleetInventory::ParseLink(p_strText, p_roAddress, p_rstrError);
}

int32_t CCliSensor::LinkAddresses(const std::string &p_strLink, const std::vector<uint32_t> &p_vu32Broadcasts,
                                  bool p_bMisconfigured, std::vector<KTX_DeviceAddress *> &p_rvpoAddresses,
                                  std::string &p_rstrError) {
  // The comparison ignores case, so "Ethernet" and "ETHERNET" also stand for every adapter.
  if (strcasecmp(p_strLink.c_str(), "ethernet") == 0) {
    if (p_vu32Broadcasts.empty()) {
      p_rstrError = "No connected network adapters could be found.  Please check your network connection(s) and try again.";
      return KTX_RC_ITEM_NOT_FOUND;
    }
    for (uint32_t broadcast : p_vu32Broadcasts) {
      auto *address = new KTX_DeviceAddress();
      // Each broadcast value holds its most significant octet first; for example 0xC0A801FF
      // becomes {192, 168, 1, 255}.
      const uint8_t octets[4] = {static_cast<uint8_t>(broadcast >> 24), static_cast<uint8_t>(broadcast >> 16),
                                 static_cast<uint8_t>(broadcast >> 8), static_cast<uint8_t>(broadcast)};
      address->SetIpv4(octets, c_u16DefaultPort);
      address->SetBroadcast(true);
      address->SetBroadcastResponse(p_bMisconfigured);
      p_rvpoAddresses.push_back(address);
    }
    return KTX_RC_OK;
  }
  auto *address = new KTX_DeviceAddress();
  // If parsing fails, the new address is released and nothing is added to p_rvpoAddresses.
  if (!ParseLink(p_strLink, *address, p_rstrError)) {
    address->Delete();
    return KTX_RC_INVALID_PARAMETER;
  }
  // Only Ethernet addresses get broadcast flags; a COM link is added exactly as it was parsed.
  if (address->GetKind() == KTX_ADDRESS_ETHERNET) {
    const uint8_t *ip = address->GetIpOctets();
    const uint32_t value = (uint32_t{ip[0]} << 24) | (uint32_t{ip[1]} << 16) | (uint32_t{ip[2]} << 8) | ip[3];
    const bool broadcast = value == 0xFFFFFFFFu ||
                           std::find(p_vu32Broadcasts.begin(), p_vu32Broadcasts.end(), value) != p_vu32Broadcasts.end();
    address->SetBroadcast(broadcast);
    address->SetBroadcastResponse(p_bMisconfigured);
  }
  p_rvpoAddresses.push_back(address);
  return KTX_RC_OK;
}

// The match ignores case, so "OFFLINE:2" gives 2; "offline:3" or "offline" gives 0.
int CCliSensor::OfflineNumber(const std::string &p_strText) {
  if (strcasecmp(p_strText.c_str(), "offline:1") == 0) return 1;
  if (strcasecmp(p_strText.c_str(), "offline:2") == 0) return 2;
  return 0;
}

namespace {

// The simulated sensor p_iNumber, made by a discovery over the offline link.
int OpenOffline(CCliContext &p_roContext, CCliRunner &p_roRunner, int p_iNumber, KTX_DeviceState *&p_rpoDevice) {
  // Sets p_rpoDevice only when it finds a match, so it relies on Open having set it to nullptr
  // first.
  CCliOutput &output = p_roContext.GetOutput();
  // The learner keeps a reference to its link's address beyond this function.
  auto *address = new KTX_DeviceAddress();
  address->SetOffline();
  KTX_Channel *channel = nullptr;
  int32_t rc = p_roContext.GetChannels().GetChannel(*address, channel);
  if (rc != KTX_RC_OK) {
    address->Delete();
    return output.Fail(rc, "no channel for the offline link");
  }
  auto *learn = new KTX_ComLearn();
  learn->AddLink(channel, address);
  // Releases this function's own hold on the address once AddLink has it.
  address->Delete();
  // Watch must come before RegisterParent and Run so that the learner's notifications reach the
  // wait.
  p_roRunner.Watch(KTX_BASE_CLASS_COM_LEARN);
  learn->RegisterParent(p_roRunner.GetParent());
  rc = learn->Run();
  int status = CCliOutput::c_iExitOk;
  // KTX_RC_IN_PROGRESS means the discovery started and will finish asynchronously. Any other error
  // means it never ran, so the learner is taken off the parent before the failure is reported.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    learn->DeregisterParent(p_roRunner.GetParent());
    status = output.Fail(rc, "cannot make the simulated sensors");
  } else {
    // The discovery gets at most 5000 ms. The deadline or Ctrl-C aborts it, and a timeout shows up
    // as a state other than FINISHED.
    const CCliRunner::Outcome outcome = p_roRunner.Wait(learn, {KTX_CL_STATE_FINISHED}, 5000, nullptr);
    if (outcome.bInterrupted) {
      status = output.Interrupted("making the simulated sensors");
    } else if (outcome.i32State != KTX_CL_STATE_FINISHED) {
      status = output.Fail(outcome.i32Result, "cannot make the simulated sensors");
    } else {
      // p_iNumber is 1 or 2 here, so it selects entry 0 or 1 of the simulated device ids.
      const KTX_DeviceAddress::DeviceId &wanted = KTX_ComLearnChannel::c_aOfflineIds[p_iNumber - 1];
      for (int32_t i = 0; i < learn->GetDeviceCount(); ++i) {
        KTX_DeviceState *device = learn->GetDevice(i);
        if (device->GetDeviceId() == wanted) {
          // The counted reference keeps the device alive after the learner is deleted below.
          device->IncReferenceCount();
          p_rpoDevice = device;
        }
      }
      if (p_rpoDevice == nullptr) status = output.Fail(KTX_RC_ITEM_NOT_FOUND, "no simulated sensor " + std::to_string(p_iNumber));
    }
  }
  // The learner is deleted on every path, whether it succeeded or failed.
  learn->Delete();
  return status;
}

} // namespace

// Returns c_iExitOk for any name that is not offline:1 or offline:2; otherwise the refusal is
// reported and its exit status returned.
int CCliSensor::RefuseSimulated(CCliContext &p_roContext, const std::string &p_strSensor) {
  if (OfflineNumber(p_strSensor) == 0) return CCliOutput::c_iExitOk;
  return p_roContext.GetOutput().FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED,
                                                 p_strSensor + " is a simulated sensor: it has no files");
}

int CCliSensor::Open(CCliContext &p_roContext, CCliRunner &p_roRunner, const std::string &p_strSensor,
                     KTX_DeviceState *&p_rpoDevice) {
  CCliOutput &output = p_roContext.GetOutput();
  p_rpoDevice = nullptr;
  // The output names the sensor before anything can fail, so every error below reports it.
  output.SetSensor(CCliSensorTarget(p_strSensor));
  if (const int number = OfflineNumber(p_strSensor); number != 0) {
    return OpenOffline(p_roContext, p_roRunner, number, p_rpoDevice);
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  std::string error;
  // Rejects a plain offline link and any port range such as COMa-b, which ParseLink accepts but
  // which name more than one sensor.
  if (!ParseLink(p_strSensor, address, error) || address.GetKind() == KTX_ADDRESS_OFFLINE ||
      address.GetFirstPort() != address.GetLastPort()) {
    // error is empty when parsing succeeded but the link was offline or a range, so the general
    // hint is shown instead.
    return output.UsageError(error.empty() ? "not a single sensor: " + p_strSensor +
                                                 " (use offline:1, offline:2, one COM port or one IP address)"
                                           : error);
  }
  // Stays zero unless --device-id was given; it is only used in that case.
  KTX_DeviceAddress::DeviceId id{};
  const std::string &idText = p_roContext.GetOptions().strDeviceId;
  if (!idText.empty()) {
    if (!KTX_DeviceAddress::DeviceIdFromText(idText.c_str(), id)) return output.UsageError("not a device id: " + idText + " (16 hexadecimal digits)");
    // A sensor with wrong network settings answers only broadcasts: every
    // message goes to the broadcast address and names the device it is for.
    address.SetDeviceId(id);
    address.SetBroadcast(true);
    address.SetBroadcastResponse(true);
    output.GetSensor().SetDeviceId(id);
  }
  KTX_Channel *channel = nullptr;
  const int32_t rc = p_roContext.GetChannels().GetChannel(address, channel);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot open the link to " + p_strSensor);
  auto *device = new KTX_DeviceState(false);
  device->SetAddress(address);
  device->SetChannel(channel);
  // The device state carries the given id as well, so Update below copies it into the output.
  if (!idText.empty()) device->SetDeviceId(id);
  // The caller holds a counted reference, as for a simulated sensor.
  device->IncReferenceCount();
  device->Delete();
  p_rpoDevice = device;
  // Replaces the name as typed with the address as the device state holds it, plus the device id
  // when one is known.
  output.GetSensor().Update(*device);
  return CCliOutput::c_iExitOk;
}
