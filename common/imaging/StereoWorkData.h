#pragma once
// Everything the stereo calibration derives from the two camera images and
// the calibration points: grey and edge planes, the global offset estimate,
// the per-pixel mapping from the right image to the left one with its
// difference and disagreement planes, the detection-region mask and the
// calibration overlay, and the block matching that finds a point's partner.
//
// Planes are W x H, top row first, W values per row. The buffers are sized by
// Refresh() (once per camera image size); recomputing after a point moved only
// rewrites them.

#include "imaging/BlockMatcher.h"
#include "imaging/CalibrationPoint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KTX_CalibrationPointSet;
class KTX_ConfigDetection;

class KTX_StereoWorkData {
public:
  static constexpr int32_t c_i32LeftCamera = 0;
  static constexpr int32_t c_i32RightCamera = 1;
  // Disparity of a pixel without a partner in the left image.
  static constexpr int32_t c_i32NoPartner = -32768;
  // Lookup entry of a pixel without a partner.
  static constexpr int32_t c_i32NoLookup = INT32_MIN;
  // Overlay values shown in colour; all others are grey levels.
  static constexpr uint8_t c_u8OverlayDot = 252;       // yellow
  static constexpr uint8_t c_u8OverlayUncovered = 253; // magenta
  static constexpr uint8_t c_u8OverlayMismatch = 254;  // red
  static constexpr uint8_t c_u8OverlayNoPartner = 255; // blue

  KTX_StereoWorkData();

  // The point set the mapping is built from (not owned).
  void SetPointSet(KTX_CalibrationPointSet *p_poPointSet) { c_poPointSet = p_poPointSet; }
  KTX_CalibrationPointSet *GetPointSet() const { return c_poPointSet; }

  // Sizes every plane for W x H camera images and clears them; the global
  // offset counts as not computed and no mapping as built.
  int32_t Refresh(int32_t p_i32Width, int32_t p_i32Height);
  // Copies a camera picture into a grey plane: the first byte of each pixel
  // (blue in BGR pixels). p_bBottomUp when the first row in memory is the
  // bottom of the picture. The picture must be W x H.
  int32_t SetGreyPlane(int32_t p_i32Camera, const uint8_t *p_pu8Pixels, int32_t p_i32Width, int32_t p_i32Height,
                       ptrdiff_t p_iStride, bool p_bBottomUp, int32_t p_i32BytesPerPixel);

  void SetSeed(const KTX_CalibrationPoint &p_roSeed) { c_oSeed = p_roSeed; }
  const KTX_CalibrationPoint &GetSeed() const { return c_oSeed; }

  // Triangulates the point set, builds the mapping and the difference plane.
  int32_t RecomputeMapping();
  // The mapping planes from the point set's current triangulation.
  int32_t BuildMapping();
  // Right minus the warped left image, 127 where they agree.
  void BuildDifferencePlane();
  // Region mask, disagreement runs and the overlay plane.
  int32_t BuildOverlay(const KTX_ConfigDetection *p_poDetection);

  // Refines a candidate's left position by block matching on the edge planes
  // (the candidate's left position in whole pixels on entry, in 1/256 pixel
  // on success). In estimate mode the search starts from the global offset
  // and then from the mapping instead of from the candidate's left position.
  int32_t FineAdjust(KTX_CalibrationPoint *p_poCandidate, bool p_bEstimateMode);
  // Refines the seed point, the point of the set equal to the seed, by block
  // matching from its own left position; on success the point (in place) and
  // the seed both take the refined left position. A seed that is not in the
  // set (KTX_RC_ITEM_NOT_FOUND) or that the matching cannot place (its
  // FineAdjust code) leaves both as they were.
  int32_t RefineSeed();
  // The left-minus-right offset of the whole picture, from the seed.
  void EstimateMeanOffset();
  void ComputeEdgePlanes();
  // Matches a block over the left edge plane.
  int32_t BlockMatch(const uint8_t *p_pu8Block, int32_t p_i32BlockWidth, int32_t p_i32BlockHeight, int32_t p_i32X0,
                     int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny, int32_t p_i32PreferredRow,
                     KTX_BlockMatchResult *p_poResult);
  KTX_BlockMatcher &GetBlockMatcher() { return c_oBlockMatcher; }

  int32_t GetWidth() const { return c_i32Width; }
  int32_t GetHeight() const { return c_i32Height; }
  bool IsOffsetComputed() const { return c_bOffsetComputed; }
  int32_t GetOffsetX() const { return c_i32OffsetX; }
  int32_t GetOffsetY() const { return c_i32OffsetY; }
  bool IsMappingBuilt() const { return c_bMappingBuilt; }

  uint8_t *GetGreyPlane(int32_t p_i32Camera) { return p_i32Camera == c_i32LeftCamera ? c_au8LeftGrey.data() : c_au8RightGrey.data(); }
  const uint8_t *GetEdgePlane(int32_t p_i32Camera) const {
    return p_i32Camera == c_i32LeftCamera ? c_au8LeftEdge.data() : c_au8RightEdge.data();
  }
  const int32_t *GetDisparityX() const { return c_ai32DisparityX.data(); }
  const int32_t *GetDisparityY() const { return c_ai32DisparityY.data(); }
  const int32_t *GetLookup() const { return c_ai32Lookup.data(); }
  // The triangle each pixel was mapped through, -1 when there was none.
  const int32_t *GetPixelTriangles() const { return c_ai32PixelTriangle.data(); }
  const uint8_t *GetDifferencePlane() const { return c_au8Difference.data(); }
  const uint8_t *GetRunPlane() const { return c_au8Run.data(); }
  const uint8_t *GetRegionMask() const { return c_au8RegionMask.data(); }
  const uint8_t *GetOverlayPlane() const { return c_au8Overlay.data(); }

private:
  int32_t Attempt(int64_t p_i64StartX, int64_t p_i64StartY, KTX_CalibrationPoint *p_poCandidate);
  void AssignTriangles();
  void BuildRunPlane();
  void BuildRegionMask(const KTX_ConfigDetection *p_poDetection);

  KTX_CalibrationPointSet *c_poPointSet;
  int32_t c_i32Width;
  int32_t c_i32Height;
  KTX_CalibrationPoint c_oSeed;
  int32_t c_i32OffsetX;
  int32_t c_i32OffsetY;
  bool c_bOffsetComputed;
  bool c_bMappingBuilt;
  std::vector<uint8_t> c_au8LeftGrey;
  std::vector<uint8_t> c_au8RightGrey;
  std::vector<uint8_t> c_au8LeftEdge;
  std::vector<uint8_t> c_au8RightEdge;
  std::vector<int32_t> c_ai32DisparityX;
  std::vector<int32_t> c_ai32DisparityY;
  std::vector<int32_t> c_ai32Lookup;
  std::vector<int32_t> c_ai32PixelTriangle;
  std::vector<uint8_t> c_au8Difference;
  std::vector<uint8_t> c_au8Run;
  std::vector<uint8_t> c_au8RegionMask;
  std::vector<uint8_t> c_au8Overlay;
  KTX_BlockMatcher c_oBlockMatcher;
  // Reference blocks: the small area serves blocks up to 32768 bytes.
  uint8_t c_au8SmallScratch[32768];
  std::vector<uint8_t> c_au8LargeScratch;
};
