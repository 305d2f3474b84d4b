#pragma once
// The matching steps of the stereo calibration: the edge planes, the global
// left-minus-right offset estimated from the seed point, and the block
// matching that refines a candidate's left position (and the seed's). The
// matcher keeps the offset and the reference-block scratch between calls;
// the planes it works on are passed in.

#include "imaging/BlockMatcher.h"
#include "imaging/CalibrationPoint.h"

#include <cstdint>
#include <vector>

class KTX_CalibrationPointSet;
class KTX_StereoPlanes;

class KTX_StereoMatcher {
public:
  KTX_StereoMatcher();

  // The global offset counts as not computed.
  void Reset() { c_bOffsetComputed = false; }

  // Sobel gradient magnitudes of both grey planes; the border stays 0.
  void ComputeEdgePlanes(KTX_StereoPlanes &p_roPlanes);
  // The left-minus-right offset of the whole picture, from the seed.
  void EstimateMeanOffset(const KTX_StereoPlanes &p_roPlanes, const KTX_CalibrationPoint &p_roSeed);
  // Refines a candidate's left position by block matching on the edge planes
  // (the candidate's left position in whole pixels on entry, in 1/256 pixel
  // on success). In estimate mode the search starts from the global offset
  // and then from the mapping instead of from the candidate's left position.
  // The first call after Reset() computes the edge planes and the offset
  // from the seed.
  int32_t FineAdjust(KTX_StereoPlanes &p_roPlanes, const KTX_CalibrationPoint &p_roSeed,
                     KTX_CalibrationPoint *p_poCandidate, bool p_bEstimateMode);
  // Refines the seed point, the point of the set equal to the seed, by block
  // matching from its own left position; on success the point (in place) and
  // the seed both take the refined left position. A seed that is not in the
  // set (KTX_RC_ITEM_NOT_FOUND) or that the matching cannot place (its
  // FineAdjust code) leaves both as they were.
  int32_t RefineSeed(KTX_StereoPlanes &p_roPlanes, KTX_CalibrationPointSet *p_poPointSet,
                     KTX_CalibrationPoint *p_poSeed);
  // Matches a block over the left edge plane.
  int32_t BlockMatch(const KTX_StereoPlanes &p_roPlanes, const uint8_t *p_pu8Block, int32_t p_i32BlockWidth,
                     int32_t p_i32BlockHeight, int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny,
                     int32_t p_i32PreferredRow, KTX_BlockMatchResult *p_poResult);

  KTX_BlockMatcher &GetBlockMatcher() { return c_oBlockMatcher; }
  bool IsOffsetComputed() const { return c_bOffsetComputed; }
  int32_t GetOffsetX() const { return c_i32OffsetX; }
  int32_t GetOffsetY() const { return c_i32OffsetY; }

private:
  int32_t Attempt(const KTX_StereoPlanes &p_roPlanes, int64_t p_i64StartX, int64_t p_i64StartY,
                  KTX_CalibrationPoint *p_poCandidate);

  int32_t c_i32OffsetX;
  int32_t c_i32OffsetY;
  bool c_bOffsetComputed;
  KTX_BlockMatcher c_oBlockMatcher;
  // Reference blocks: the small area serves blocks up to 32768 bytes.
  uint8_t c_au8SmallScratch[32768];
  std::vector<uint8_t> c_au8LargeScratch;
};
