#pragma once
// The calibration overlay: the right image in grey levels, coloured where a
// region pixel has no partner, where no triangle covers a pixel, where the
// mapped images disagree (runs of the difference plane), and dotted inside
// triangles of real points.

#include <cstdint>

class KTX_CalibrationPointSet;
class KTX_ConfigDetection;
class KTX_StereoPlanes;

class KTX_StereoOverlay {
public:
  // Overlay values shown in colour; all others are grey levels.
  static constexpr uint8_t c_u8OverlayDot = 252;       // yellow
  static constexpr uint8_t c_u8OverlayUncovered = 253; // magenta
  static constexpr uint8_t c_u8OverlayMismatch = 254;  // red
  static constexpr uint8_t c_u8OverlayNoPartner = 255; // blue

  explicit KTX_StereoOverlay(KTX_StereoPlanes &p_roPlanes) : c_roPlanes(p_roPlanes) {}

  // Region mask, disagreement runs and the overlay plane. The pixels'
  // triangles are those of the last mapping, looked up in the point set's
  // current triangulation (none without a point set).
  int32_t Build(const KTX_CalibrationPointSet *p_poPointSet, const KTX_ConfigDetection *p_poDetection);

private:
  // Marks the middle of each run of disagreeing pixels of every row of the
  // difference plane with the run's distance from 127.
  void BuildRunPlane();

  KTX_StereoPlanes &c_roPlanes;
};
