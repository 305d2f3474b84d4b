/*
 * Clears the region mask and rasterises the four corners of each detector region row by row. A
 * first pass sets 255 for every region and a second clears the excluded ones, so an exclusion wins
 * whatever the detector order.
 */
#include "imaging/StereoRegionMask.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"
#include "imaging/IntegerDivision.h"
#include "imaging/StereoPlanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void KTX_StereoRegionMask::Build(const KTX_ConfigDetection *p_poDetection) {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  uint8_t *pu8Mask = c_roPlanes.GetRegionMask();
  std::fill(pu8Mask, pu8Mask + c_roPlanes.GetPixelCount(), 0);
  if (p_poDetection == nullptr) {
    return;
  }
  // The x of a side at row y, rounded half up; the side is not horizontal.
  auto SideX = [](const KTX_RegionPoint &a, const KTX_RegionPoint &b, int64_t y) {
    const KTX_RegionPoint &p = a.i32Y < b.i32Y ? a : b;
    const KTX_RegionPoint &q = a.i32Y < b.i32Y ? b : a;
    const int64_t den = int64_t{q.i32Y} - p.i32Y;
    const int64_t num = int64_t{p.i32X} * den + (int64_t{q.i32X} - p.i32X) * (y - p.i32Y);
    // This is floor(num / den + 1/2). Example: side (0, 0) to (3, 2) at y = 1 gives den = 2 and
    // num = 3, and floor(8 / 4) = 2, so 1.5 rounds up.
    return KTX_IntegerDivision::FloorDiv(2 * num + den, 2 * den);
  };
  auto Fill = [&](const KTX_RegionPoint (&c)[KTX_Detector::c_u32CornerCount], uint8_t p_u8Value) {
    for (const KTX_RegionPoint &ro : c) {
      // A region is skipped when any corner lies outside 0..W by 0..H, or when its corners break
      // the order tested next.
      if (ro.i32X < 0 || ro.i32X > W || ro.i32Y < 0 || ro.i32Y > H) {
        return;
      }
    }
    if (!(c[0].i32X < c[1].i32X && c[1].i32Y < c[2].i32Y && c[3].i32X < c[2].i32X && c[0].i32Y < c[3].i32Y)) {
      return;
    }
    const int64_t yTop = std::min(c[0].i32Y, c[1].i32Y);
    const int64_t yBottom = std::min<int64_t>(H - 1, std::max(c[2].i32Y, c[3].i32Y));
    for (int64_t y = yTop; y <= yBottom; ++y) {
      // Each side is used only on rows strictly inside its ends' y range, or on rows that reach
      // the end with the larger y, so its two ends differ in y and SideX never divides by zero.
      const int64_t xl = y < c[0].i32Y ? SideX(c[0], c[1], y) : y <= c[3].i32Y ? SideX(c[0], c[3], y) : SideX(c[3], c[2], y);
      const int64_t xr = y < c[1].i32Y ? SideX(c[0], c[1], y) : y <= c[2].i32Y ? SideX(c[1], c[2], y) : SideX(c[3], c[2], y);
      // Columns are clipped to the plane; rows past H - 1 were already cut by yBottom.
      const int64_t lo = std::max<int64_t>(0, xl);
      const int64_t hi = std::min<int64_t>(W - 1, xr);
      if (lo <= hi) {
        std::memset(pu8Mask + y * W + lo, p_u8Value, static_cast<size_t>(hi - lo + 1));
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t d = 0; d < p_poDetection->GetDetectorCount(); ++d) {
      const KTX_Detector *poDetector = p_poDetection->GetDetector(d);
      if (poDetector == nullptr) {
        continue;
      }
      for (uint32_t r = 0; r < poDetector->GetRegionCount(); ++r) {
        if (pass == 1 && !poDetector->HasOutput(r, KTX_OUTPUT_EXCLUDED)) {
          continue;
        }
        KTX_RegionPoint aoCorners[KTX_Detector::c_u32CornerCount];
        poDetector->GetCorners(r, aoCorners);
        Fill(aoCorners, pass == 0 ? 255 : 0);
      }
    }
  }
}
