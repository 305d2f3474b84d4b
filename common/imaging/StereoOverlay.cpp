/*
 * Paints the calibration overlay from the right grey plane, the region mask, the x disparity, each
 * pixel's triangle and a run plane derived from the difference plane. Build first rebuilds the
 * region mask and the run plane, so the mapping and the difference plane must already be built
 * when it is called.
 */
#include "imaging/StereoOverlay.h"

#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoPlanes.h"
#include "imaging/StereoRegionMask.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

// Difference values this far from 127 count as disagreement.
constexpr int32_t k_i32RunThreshold = 16;

} // namespace

// Each run of far pixels in a row marks one pixel with that pixel's own distance from 127, and
// also its two neighbours for runs of five or more; all else stays 0. Example: a run over x =
// 10..14 gives half = 3, so pixels 12, 13 and 14 get |d[13] - 127|.
void KTX_StereoOverlay::BuildRunPlane() {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  uint8_t *pu8Run = c_roPlanes.GetRunPlane();
  std::fill(pu8Run, pu8Run + c_roPlanes.GetPixelCount(), 0);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t *d = c_roPlanes.GetDifferencePlane() + static_cast<ptrdiff_t>(y) * W;
    uint8_t *r = pu8Run + static_cast<ptrdiff_t>(y) * W;
    auto Far = [&](int32_t x) { return std::abs(d[x] - 127) >= k_i32RunThreshold; };
    auto Mark = [&](int32_t c, bool p_bNeighbours) {
      const uint8_t v = static_cast<uint8_t>(std::abs(d[c] - 127));
      r[c] = v;
      if (p_bNeighbours) {
        r[c - 1] = v;
        r[c + 1] = v;
      }
    };
    int32_t x = 0;
    while (x < W) {
      if (!Far(x)) {
        ++x;
        continue;
      }
      const int32_t i32Start = x;
      while (x < W && Far(x)) {
        ++x;
      }
      const int32_t i32Length = x - i32Start;
      if (x < W) {
        const int32_t i32Half = (i32Length + 1) / 2;
        Mark(i32Start + i32Half, i32Half > 2);
      } else {
        // A run reaching the row's end is marked at its middle, with neighbours only when it is
        // longer than five pixels and both neighbours lie in the row.
        const int32_t c = i32Start + (W - i32Start) / 2;
        Mark(c, i32Length > 5 && c + 1 < W && c >= 1);
      }
    }
  }
}

int32_t KTX_StereoOverlay::Build(const KTX_CalibrationPointSet *p_poPointSet,
                                 const KTX_ConfigDetection *p_poDetection) {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  KTX_StereoRegionMask(c_roPlanes).Build(p_poDetection);
  BuildRunPlane();
  const uint8_t *pu8Right = c_roPlanes.GetGreyPlane(KTX_StereoPlanes::c_i32RightCamera);
  const int32_t *pi32Triangle = c_roPlanes.GetPixelTriangles();
  const uint8_t *pu8Mask = c_roPlanes.GetRegionMask();
  const int32_t *pi32DispX = c_roPlanes.GetDisparityX();
  const uint8_t *pu8Run = c_roPlanes.GetRunPlane();
  uint8_t *pu8Overlay = c_roPlanes.GetOverlayPlane();
  const KTX_Triangulation *poTri = p_poPointSet != nullptr ? &p_poPointSet->GetTriangulation() : nullptr;
  // The pixels' triangles are those of the last mapping; the points may have
  // been triangulated anew since. A triangle no longer there covers nothing.
  const int32_t i32Triangles = poTri != nullptr ? poTri->GetTriangleCount() : 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y) * W + x;
      const int32_t R = pu8Right[i];
      const int32_t t = pi32Triangle[i];
      const bool bInRegion = pu8Mask[i] != 0;
      uint8_t v;
      // The tests go in priority order. Without a point set i32Triangles is 0, so every pixel that
      // is not partnerless in a region is uncovered, and poTri is never used.
      if (bInRegion && pi32DispX[i] == KTX_StereoPlanes::c_i32NoPartner) {
        v = c_u8OverlayNoPartner;
      } else if (t < 0 || t >= i32Triangles) {
        v = c_u8OverlayUncovered;
      } else if (!bInRegion) {
        v = static_cast<uint8_t>(R / 4);
      } else if (poTri->GetTriangle(t).i32Tag < 0) {
        // Grey levels reach at most 7 * 255 / 8 = 223, below the colour codes. Triangles with a
        // negative tag turn red above run 15; the others get a staggered dot every 16 pixels and
        // turn red only above 22.
        v = pu8Run[i] > 15 ? c_u8OverlayMismatch : static_cast<uint8_t>(7 * R / 8);
      } else {
        const bool bDot = (y % 4 == 0 && x % 8 == 0) || (y % 4 == 2 && x % 8 == 4);
        v = bDot ? c_u8OverlayDot : static_cast<uint8_t>(R / 2);
        if (pu8Run[i] > 22) {
          v = c_u8OverlayMismatch;
        }
      }
      pu8Overlay[i] = v;
    }
  }
  return KTX_RC_OK;
}
