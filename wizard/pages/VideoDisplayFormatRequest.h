#pragma once
// The video display format request to a sensor: one SET message of item
// KTX_SMIS_VIDEO_DISPLAY_FORMAT whose reply goes to the given machine. The
// sensor object does not send it itself yet; the Aim Sensor page sends it
// through here.

#include "pages/VideoDisplayFormat.h"

#include <cstdint>
#include <vector>

class KTX_MessageSupervisor;
class KTX_Sensor;
class KTX_StateMachine;

class KTX_VideoDisplayFormatRequest {
public:
  // The compact integers that follow the item number, for both displays
  // (1 the analog video output, 2 the video stream).
  static std::vector<uint32_t> Encode(const KTX_VideoDisplayFormat &p_roFormat);
  // Sends the request; p_poReceiver hears the reply. On success the message's
  // creator reference is returned in p_ppoMessage (the receiver gives it up
  // when the reply came); on failure nothing stays registered or alive.
  static int32_t Send(KTX_Sensor *p_poSensor, const KTX_VideoDisplayFormat &p_roFormat,
                      KTX_StateMachine *p_poReceiver, KTX_MessageSupervisor **p_ppoMessage);
};
