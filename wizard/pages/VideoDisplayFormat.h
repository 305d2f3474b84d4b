#pragma once
// What the Aim Sensor page asks the sensor to show and stream: the camera, the
// overlays drawn into the picture, the analog video output and the stream.

#include <cstdint>

struct KTX_VideoDisplayFormat {
  // 1 left camera, 2 right camera, 3 both cameras.
  int32_t i32Camera = 3;
  // Non-zero: show the detector's processing statistics.
  int32_t i32Statistics = 0;
  // Bit 0: detailed detection information; bit 1: the detector.
  int32_t i32OverlayFlags = 0;
  // Analog video output: 1 NTSC, 3 PAL, anything else off.
  int32_t i32AnalogFormat = 0;
  int32_t i32StreamFrameLimit = 409600;
  int32_t i32StreamRate = 8;
  int32_t i32StreamRatioNumerator = 1;
  int32_t i32StreamRatioDenominator = 4;
  // 3 VGA (640 x 480), 5 QVGA (320 x 240), 6 QQVGA (160 x 120).
  int32_t i32Resolution = 3;
};
