#pragma once
// The per-pixel mapping from the right image to the left one, built from the
// calibration points' triangulation: every right pixel is given a triangle,
// and the triangle's barycentric mapping gives the pixel's partner in the
// left image (disparity and lookup planes). The difference plane compares
// the right image with the left one warped through the mapping.

#include <cstdint>

class KTX_CalibrationPointSet;
class KTX_StereoPlanes;

class KTX_StereoMapping {
public:
  explicit KTX_StereoMapping(KTX_StereoPlanes &p_roPlanes) : c_roPlanes(p_roPlanes) {}

  // The triangle, disparity and lookup planes from the point set's current
  // triangulation; the planes then count as holding a mapping.
  int32_t Build(const KTX_CalibrationPointSet *p_poPointSet);
  // Right minus the warped left image, 127 where they agree.
  void BuildDifferencePlane();

private:
  // Each pixel's triangle: the first that contains it, else the one with
  // the nearest side.
  void AssignTriangles(const KTX_CalibrationPointSet *p_poPointSet);

  KTX_StereoPlanes &c_roPlanes;
};
