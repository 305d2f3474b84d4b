/*
 * Refines a calibration point's left-image position by matching blocks of edge magnitude between
 * the two cameras' planes. The first FineAdjust builds both edge planes and a mean
 * left-minus-right offset from the seed, and c_bOffsetComputed keeps later calls from redoing
 * them. Each Attempt cuts a block of the right edge plane around the candidate's right position.
 * It then searches the left edge plane near a start position. RefineSeed runs this for one point
 * of a set and writes the result back.
 */
#include "imaging/StereoMatcher.h"

#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoPlanes.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// A 1/256-pixel value to whole pixels, rounded.
inline int32_t Rnd(int32_t p_i32Value) { return static_cast<int32_t>((int64_t{p_i32Value} + 128) >> 8); }

// Whole pixels back to 1/256 pixel, held to the 32-bit range.
inline int32_t Scaled(int32_t p_i32Value) {
  // Example: 5 becomes 1280. Values past about 8.4 million pixels are clamped rather than
  // overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{p_i32Value} * 256, INT32_MIN, INT32_MAX));
}

} // namespace

KTX_StereoMatcher::KTX_StereoMatcher()
    : c_i32OffsetX(0), c_i32OffsetY(0), c_bOffsetComputed(false), c_au8SmallScratch{} {}

void KTX_StereoMatcher::ComputeEdgePlanes(KTX_StereoPlanes &p_roPlanes) {
  const int32_t W = p_roPlanes.GetWidth();
  const int32_t H = p_roPlanes.GetHeight();
  for (int32_t k : {KTX_StereoPlanes::c_i32LeftCamera, KTX_StereoPlanes::c_i32RightCamera}) {
    const uint8_t *s = p_roPlanes.GetGreyPlane(k);
    uint8_t *e = p_roPlanes.GetEdgePlane(k);
    std::fill(e, e + p_roPlanes.GetPixelCount(), 0);
    for (int32_t y = 1; y + 1 < H; ++y) {
      for (int32_t x = 1; x + 1 < W; ++x) {
        const uint8_t *p = s + static_cast<ptrdiff_t>(y) * W + x;
        // Sobel gradients: the stored value is (gx² + gy²) / 256 capped at 255, so gx 64 and gy 0
        // give 16. The one-pixel border stays 0.
        const int32_t gx = (p[-W + 1] + 2 * p[1] + p[W + 1]) - (p[-W - 1] + 2 * p[-1] + p[W - 1]);
        const int32_t gy = (p[W - 1] + 2 * p[W] + p[W + 1]) - (p[-W - 1] + 2 * p[-W] + p[-W + 1]);
        e[static_cast<ptrdiff_t>(y) * W + x] = static_cast<uint8_t>(std::min(255, (gx * gx + gy * gy) / 256));
      }
    }
  }
}

int32_t KTX_StereoMatcher::BlockMatch(const KTX_StereoPlanes &p_roPlanes, const uint8_t *p_pu8Block,
                                      int32_t p_i32BlockWidth, int32_t p_i32BlockHeight, int32_t p_i32X0,
                                      int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny, int32_t p_i32PreferredRow,
                                      KTX_BlockMatchResult *p_poResult) {
  return c_oBlockMatcher.Match(p_pu8Block, p_i32BlockWidth, p_i32BlockHeight,
                               p_roPlanes.GetEdgePlane(KTX_StereoPlanes::c_i32LeftCamera), p_roPlanes.GetWidth(),
                               p_roPlanes.GetHeight(), p_i32X0, p_i32Y0, p_i32Nx, p_i32Ny, p_i32PreferredRow,
                               p_poResult);
}

void KTX_StereoMatcher::EstimateMeanOffset(const KTX_StereoPlanes &p_roPlanes, const KTX_CalibrationPoint &p_roSeed) {
  const int32_t W = p_roPlanes.GetWidth();
  const int32_t H = p_roPlanes.GetHeight();
  // The seed's left position is in 1/256 pixel and its right one in pixels: left X 15360 with
  // right X 20 gives dx 40.
  const int32_t dx = Rnd(p_roSeed.i32LeftX) - p_roSeed.i32RightX;
  const int32_t dy = Rnd(p_roSeed.i32LeftY) - p_roSeed.i32RightY;
  c_i32OffsetX = dx;
  c_i32OffsetY = dy;
  c_bOffsetComputed = true;

  int32_t xl = dx - 5;
  int32_t xb = 20;
  // The search starts at left column xl = xb + dx - 25. When that would fall below 5, both values
  // move so the relation still holds: dx 8 gives xl 5 and xb 22.
  if (dx - 5 < 5) {
    xl = 5;
    xb = 30 - dx;
  }
  const int32_t bw = (W - dx - xb - 44) / 8 * 8;
  int32_t yl = dy + 10;
  int32_t yb = 20;
  int32_t bh = H - dy - 49;
  // Rows keep yl = yb + dy - 10 the same way: dy -10 gives yl 5 and yb 25.
  if (dy + 10 < 5) {
    yl = 5;
    yb = 15 - dy;
    bh = H - yb - 14;
  }
  bh = bh / 4 * 4;
  // A seed so far off that the block or the search leaves the picture gives
  // nothing better than the seed's own offset.
  if (bw <= 0 || bh <= 0 || xb < 0 || yb < 0 || xb + bw > W || yb + bh > H) {
    return;
  }
  // A block that fits the fixed scratch uses it; a larger one grows the vector, and a failed
  // allocation keeps the seed's offset.
  uint8_t *pu8Block = c_au8SmallScratch;
  const size_t u32Bytes = static_cast<size_t>(bw) * static_cast<size_t>(bh);
  if (u32Bytes > sizeof(c_au8SmallScratch)) {
    try {
      c_au8LargeScratch.resize(u32Bytes);
    } catch (const std::bad_alloc &) {
      return;
    }
    pu8Block = c_au8LargeScratch.data();
  }
  const uint8_t *pu8RightEdge = p_roPlanes.GetEdgePlane(KTX_StereoPlanes::c_i32RightCamera);
  for (int32_t r = 0; r < bh; ++r) {
    std::memcpy(pu8Block + static_cast<ptrdiff_t>(r) * bw, pu8RightEdge + (yb + r) * static_cast<ptrdiff_t>(W) + xb,
                static_cast<size_t>(bw));
  }
  KTX_BlockMatchResult oResult;
  if (BlockMatch(p_roPlanes, pu8Block, bw, bh, xl, yl, 50, 20, 10, &oResult) != KTX_RC_OK) {
    return;
  }
  const int32_t ox = Rnd(oResult.i32OffsetX);
  const int32_t oy = Rnd(oResult.i32OffsetY);
  // The result is taken as the block's position relative to (xl, yl) in 1/256 pixel. Offsets 25
  // and 10 reproduce the seed's offset, and only rounded results in 1..48 and 1..18 replace it.
  if (ox >= 1 && ox <= 48 && oy >= 1 && oy <= 18) {
    c_i32OffsetX = dx - 25 + ox;
    c_i32OffsetY = dy - 10 + oy;
  }
}

int32_t KTX_StereoMatcher::Attempt(const KTX_StereoPlanes &p_roPlanes, int64_t p_i64StartX, int64_t p_i64StartY,
                                   KTX_CalibrationPoint *p_poCandidate) {
  const int32_t W = p_roPlanes.GetWidth();
  const int32_t H = p_roPlanes.GetHeight();
  const int64_t xR = p_poCandidate->i32RightX;
  const int64_t yR = p_poCandidate->i32RightY;
  int32_t w = 48;
  int64_t xs = 0;
  int64_t xr = 0;
  // Width tries 48, 40, ..., 8, and height below tries 40, 36, ..., 8. Each stops at the first
  // size where both the right block and the left search fit in the picture. The search is w + 32
  // columns wide starting 12 left of the centred block, and h + 8 rows tall starting 4 above.
  for (;; w -= 8) {
    xs = p_i64StartX - w / 2 - 12;
    xr = xR - w / 2;
    if (xs >= 0 && xs + 32 + w < W && xr >= 0 && xr + w < W) {
      break;
    }
    if (w <= 8) {
      return KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED;
    }
  }
  int32_t h = 40;
  int64_t ys = 0;
  int64_t yr = 0;
  for (;; h -= 4) {
    ys = p_i64StartY - h / 2 - 4;
    yr = yR - h / 2;
    if (ys >= 0 && ys + 8 + h < H && yr >= 0 && yr + h < H) {
      break;
    }
    if (h < 9) {
      return KTX_RC_CAL_FINE_ADJUST_ROW_FAILED;
    }
  }
  uint8_t *pu8Block = c_au8SmallScratch; // at most 48 x 40 bytes
  const uint8_t *pu8RightEdge = p_roPlanes.GetEdgePlane(KTX_StereoPlanes::c_i32RightCamera);
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(pu8Block + r * w, pu8RightEdge + (yr + r) * static_cast<ptrdiff_t>(W) + xr, static_cast<size_t>(w));
  }
  KTX_BlockMatchResult oResult;
  const int32_t i32Result =
      BlockMatch(p_roPlanes, pu8Block, w, h, static_cast<int32_t>(xs), static_cast<int32_t>(ys), 32, 8, 4, &oResult);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  const int32_t ox = Rnd(oResult.i32OffsetX);
  const int32_t oy = Rnd(oResult.i32OffsetY);
  // Rounded offsets outside 1..30 or 1..6 are refused, and the candidate is left for FineAdjust to
  // reset.
  if (ox < 1 || ox > 30 || oy < 1 || oy > 6) {
    return KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED;
  }
  // Example: start (300, 200) with w 48 gives xs 264. An X offset of 3072 yields (264 + 24) * 256
  // + 3072 = 76800, that is, 300 pixels.
  p_poCandidate->i32LeftX = static_cast<int32_t>((xs + w / 2) * 256 + oResult.i32OffsetX);
  p_poCandidate->i32LeftY = static_cast<int32_t>((ys + h / 2) * 256 + oResult.i32OffsetY);
  return KTX_RC_OK;
}

int32_t KTX_StereoMatcher::FineAdjust(KTX_StereoPlanes &p_roPlanes, const KTX_CalibrationPoint &p_roSeed,
                                      KTX_CalibrationPoint *p_poCandidate, bool p_bEstimateMode) {
  if (p_poCandidate == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  const int32_t W = p_roPlanes.GetWidth();
  const int32_t H = p_roPlanes.GetHeight();
  if (W == 0 || H == 0) {
    return KTX_RC_INVALID_CALL;
  }
  // Only a call made while the flag is unset computes the edge planes and offset, so the seed
  // given then fixes the offset for later calls.
  if (!c_bOffsetComputed) {
    ComputeEdgePlanes(p_roPlanes);
    EstimateMeanOffset(p_roPlanes, p_roSeed);
  }
  // On entry the left position is in whole pixels. It leaves in 1/256 pixel, either as the match
  // or as the input scaled back on failure.
  const int32_t i32InX = p_poCandidate->i32LeftX;
  const int32_t i32InY = p_poCandidate->i32LeftY;
  const int32_t xR = p_poCandidate->i32RightX;
  const int32_t yR = p_poCandidate->i32RightY;
  int32_t i32Result;
  if (!p_bEstimateMode) {
    i32Result = Attempt(p_roPlanes, i32InX, i32InY, p_poCandidate);
  } else {
    // The first start is the right position moved by the mean offset. If that fails and a mapping
    // exists for an in-picture pixel, its rounded disparity gives a second start.
    i32Result = Attempt(p_roPlanes, int64_t{xR} + c_i32OffsetX, int64_t{yR} + c_i32OffsetY, p_poCandidate);
    if (i32Result != KTX_RC_OK && p_roPlanes.IsMappingBuilt() && xR >= 0 && xR < W && yR >= 0 && yR < H) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(yR) * W + xR;
      const int32_t *pi32DispX = p_roPlanes.GetDisparityX();
      const int32_t *pi32DispY = p_roPlanes.GetDisparityY();
      // A right position without a partner gives no second start.
      if (pi32DispX[i] != KTX_StereoPlanes::c_i32NoPartner) {
        i32Result = Attempt(p_roPlanes, int64_t{xR} + Rnd(pi32DispX[i]), int64_t{yR} + Rnd(pi32DispY[i]), p_poCandidate);
      }
    }
  }
  if (i32Result != KTX_RC_OK) {
    p_poCandidate->i32LeftX = Scaled(i32InX);
    p_poCandidate->i32LeftY = Scaled(i32InY);
  }
  return i32Result;
}

int32_t KTX_StereoMatcher::RefineSeed(KTX_StereoPlanes &p_roPlanes, KTX_CalibrationPointSet *p_poPointSet,
                                      KTX_CalibrationPoint *p_poSeed) {
  if (p_poPointSet == nullptr || p_poSeed == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  const KTX_CalibrationPoint &roSeed = *p_poSeed;
  int32_t i32Index = -1;
  // The first point equal to the seed is the one whose left position gets updated.
  for (int32_t i = 0; i < p_poPointSet->GetPointCount() && i32Index < 0; ++i) {
    if (p_poPointSet->GetPoint(i) == roSeed) {
      i32Index = i;
    }
  }
  if (i32Index < 0) {
    return KTX_RC_ITEM_NOT_FOUND;
  }
  // The seed's left position was placed by hand: the search starts there, as
  // for any point whose left position the user gave.
  KTX_CalibrationPoint oCandidate = roSeed;
  oCandidate.i32LeftX = Rnd(roSeed.i32LeftX);
  oCandidate.i32LeftY = Rnd(roSeed.i32LeftY);
  int32_t i32Result = FineAdjust(p_roPlanes, roSeed, &oCandidate, false);
  if (i32Result == KTX_RC_OK) {
    // The set is written only after FineAdjust succeeded, and *p_poSeed changes only when the set
    // accepted the position too.
    i32Result = p_poPointSet->SetLeftPosition(i32Index, oCandidate.i32LeftX, oCandidate.i32LeftY);
  }
  if (i32Result == KTX_RC_OK) {
    *p_poSeed = oCandidate;
  }
  return i32Result;
}
