#pragma once
// A plain per-pixel rendering of the calibration mapping, written straight
// from the description of each step and sharing no code with the fast
// implementation: every pixel searches all triangles, every value is computed
// from its definition. Tests compare the fast planes with these bit for bit;
// the benchmark measures the fast recompute against it.

#include "imaging/Triangulation.h"

#include <cstdint>
#include <vector>

class KTX_ConfigDetection;

struct ReferencePlanes {
  std::vector<int32_t> ai32Triangle;
  std::vector<int32_t> ai32DisparityX;
  std::vector<int32_t> ai32DisparityY;
  std::vector<int32_t> ai32Lookup;
  std::vector<uint8_t> au8Difference;
  std::vector<uint8_t> au8Run;
  std::vector<uint8_t> au8Mask;
  std::vector<uint8_t> au8Overlay;
};

// Triangle per pixel, disparities and lookup table.
void ReferenceMapping(const KTX_Triangulation &p_roTriangulation, int32_t W, int32_t H, ReferencePlanes &p_roOut);
// Difference plane from the disparities and the grey planes.
void ReferenceDifference(const uint8_t *p_pu8Left, const uint8_t *p_pu8Right, int32_t W, int32_t H,
                         ReferencePlanes &p_roOut);
// Run plane, region mask and overlay.
void ReferenceOverlay(const KTX_Triangulation &p_roTriangulation, const KTX_ConfigDetection *p_poDetection,
                      const uint8_t *p_pu8Right, int32_t W, int32_t H, ReferencePlanes &p_roOut);
