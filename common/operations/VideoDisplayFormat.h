#pragma once
// How the sensor shows its video: which camera, statistics and overlays, the
// analog output and the stream; and its encoding as the body of the SET
// request for the display format (two displays, each a list of compact
// integers: the analog output first, then the stream).

#include <cstdint>
#include <vector>

class KTX_MessageSupervisor;

struct KTX_VideoDisplayFormat {
  int32_t i32Camera = 3;           // 1 left, 2 right, 3 both
  int32_t i32Statistics = 0;       // non-zero: detector processing statistics
  int32_t i32OverlayFlags = 0;     // bit 0 detailed detections, bit 1 the detector
  int32_t i32AnalogFormat = 0;     // 1 NTSC, 3 PAL, anything else off
  int32_t i32StreamFrameLimit = 409600;
  int32_t i32StreamRate = 8;
  int32_t ai32StreamRatio[2] = {1, 4};
  int32_t i32Resolution = 5;       // 3 VGA, 5 QVGA, 6 QQVGA

  // The compact integers of the request after its item number.
  std::vector<uint32_t> GetValues() const;
  // Puts the item number and the values into p_poRequest; the first failing put's code.
  int32_t PutInto(KTX_MessageSupervisor *p_poRequest) const;
};
