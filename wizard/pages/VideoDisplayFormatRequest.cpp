/*
 * Builds and sends a sensor's video display format request. Encode turns a KTX_VideoDisplayFormat
 * into a flat list of unsigned values, with one block for display 1 and one for display 2. Send
 * puts the item id and then each value, packed, into a new SET message for the sensor's device
 * address. It registers the optional receiver, submits the message on the device's channel and
 * hands the message back to the caller. On any failure the message is deregistered and deleted,
 * and the out-pointer stays null.
 */
#include "pages/VideoDisplayFormatRequest.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "model/Sensor.h"
#include "operations/DeviceState.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

std::vector<uint32_t> KTX_VideoDisplayFormatRequest::Encode(const KTX_VideoDisplayFormat &p_roFormat) {
  std::vector<uint32_t> vu32Values;
  // Both blocks open with their display number. The statistics, camera and overlay entries appear
  // in both, so a setting applies to both displays alike.
  for (uint32_t u32Display : {1u, 2u}) {
    vu32Values.push_back(u32Display);
    vu32Values.push_back(17);
    if (u32Display == 1) {
      // Analog format 1 maps to 16 and 3 maps to 17; every other value maps to 0.
      vu32Values.push_back(p_roFormat.i32AnalogFormat == 1 ? 16u : p_roFormat.i32AnalogFormat == 3 ? 17u : 0u);
      vu32Values.push_back(8);
      vu32Values.push_back(260);
    } else {
      vu32Values.push_back(33);
      vu32Values.push_back(8);
      // The ratio is packed as numerator × 256 + denominator. The defaults 1/4 give 260, so each
      // part must fit in the low byte.
      vu32Values.push_back(static_cast<uint32_t>(p_roFormat.i32StreamRatioNumerator * 256 +
                                                 p_roFormat.i32StreamRatioDenominator));
      vu32Values.push_back(48);
      vu32Values.push_back(static_cast<uint32_t>(p_roFormat.i32StreamFrameLimit));
      vu32Values.push_back(49);
      vu32Values.push_back(static_cast<uint32_t>(p_roFormat.i32StreamRate));
    }
    if (p_roFormat.i32Statistics != 0) {
      vu32Values.push_back(9);
      vu32Values.push_back(static_cast<uint32_t>(p_roFormat.i32Statistics));
    }
    vu32Values.push_back(16);
    // Only a single camera writes a resolution code. VGA (3) gives 1, QQVGA (6) gives 4, and QVGA
    // (5) or any unknown value gives 2; an unknown value also logs a warning.
    if (p_roFormat.i32Camera == 1 || p_roFormat.i32Camera == 2) {
      vu32Values.push_back(17);
      vu32Values.push_back(22);
      uint32_t u32Code = 2;
      if (p_roFormat.i32Resolution == 3) {
        u32Code = 1;
      } else if (p_roFormat.i32Resolution == 6) {
        u32Code = 4;
      } else if (p_roFormat.i32Resolution != 5) {
        KTX_LOG(KTX_WARNING, "SensorWizard - Unknown video resolution %d; using QVGA",
                static_cast<int>(p_roFormat.i32Resolution));
      }
      vu32Values.push_back(u32Code);
    } else {
      vu32Values.push_back(2);
    }
    vu32Values.push_back(20);
    if (p_roFormat.i32Camera == 1) {
      vu32Values.insert(vu32Values.end(), {40, 3});
    } else if (p_roFormat.i32Camera == 2) {
      vu32Values.insert(vu32Values.end(), {40, 4});
    } else {
      vu32Values.insert(vu32Values.end(), {40, 3, 21, 20, 40, 4});
    }
    // Bit 0 and bit 1 of the overlay flags each add their own pair. Higher bits are ignored.
    if ((p_roFormat.i32OverlayFlags & 1) != 0) {
      vu32Values.insert(vu32Values.end(), {43, 1});
    }
    if ((p_roFormat.i32OverlayFlags & 2) != 0) {
      vu32Values.insert(vu32Values.end(), {42, 1});
    }
    vu32Values.insert(vu32Values.end(), {21, 0});
  }
  return vu32Values;
}

int32_t KTX_VideoDisplayFormatRequest::Send(KTX_Sensor *p_poSensor, const KTX_VideoDisplayFormat &p_roFormat,
                                            KTX_StateMachine *p_poReceiver, KTX_MessageSupervisor **p_ppoMessage) {
  // The out-pointer is cleared before any check, so every early return leaves it null.
  if (p_ppoMessage != nullptr) {
    *p_ppoMessage = nullptr;
  }
  KTX_DeviceState *poDevice = p_poSensor != nullptr ? p_poSensor->GetDeviceState() : nullptr;
  // A missing sensor, device state or out-pointer all give KTX_RC_INVALID_CALL before any message
  // is made.
  if (poDevice == nullptr || p_ppoMessage == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  KTX_Channel *poChannel = poDevice->GetChannel();
  if (poChannel == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  KTX_MessageSupervisor *poRequest = KTX_MessageSupervisor::NewMessage();
  if (poRequest == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  KTX_DeviceAddress oAddress;
  // The address is used only to set the destination.
  oAddress.SetStackVariable();
  poDevice->GetAddress(oAddress);
  poRequest->SetDestination(oAddress);
  poRequest->SetMessageId(KTX_SMI_SET);
  int32_t i32Result = poRequest->PutUint16(KTX_SMIS_VIDEO_DISPLAY_FORMAT);
  // Encode runs once. After the first failed put, the loop skips every remaining value and
  // i32Result keeps that first error.
  for (uint32_t u32Value : Encode(p_roFormat)) {
    if (i32Result == KTX_RC_OK) {
      i32Result = poRequest->PutPackedUint32(u32Value);
    }
  }
  // Without a receiver, nobody is registered to hear the reply.
  if (i32Result == KTX_RC_OK && p_poReceiver != nullptr) {
    i32Result = poRequest->RegisterParent(p_poReceiver);
  }
  if (i32Result == KTX_RC_OK) {
    i32Result = poChannel->Submit(poRequest);
  }
  if (i32Result != KTX_RC_OK) {
    // Only a parent that was actually registered is deregistered; if RegisterParent failed, the
    // parent is not the receiver and nothing is undone.
    if (p_poReceiver != nullptr && poRequest->GetParent() == p_poReceiver) {
      poRequest->DeregisterParent(p_poReceiver);
    }
    poRequest->Delete();
    return i32Result;
  }
  *p_ppoMessage = poRequest;
  return KTX_RC_OK;
}
