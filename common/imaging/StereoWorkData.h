#pragma once
// Everything the stereo calibration derives from the two camera images and
// the calibration points, in one place for the sensor object and the draw
// tools: the planes (KTX_StereoPlanes), the mapping from the right image to
// the left one (KTX_StereoMapping), the detection-region mask and the
// calibration overlay (KTX_StereoRegionMask, KTX_StereoOverlay), and the
// block matching that finds a point's partner (KTX_StereoMatcher). The work
// data holds the point set and the seed the steps start from.

#include "imaging/BlockMatcher.h"
#include "imaging/CalibrationPoint.h"
#include "imaging/StereoMatcher.h"
#include "imaging/StereoOverlay.h"
#include "imaging/StereoPlanes.h"

#include <cstddef>
#include <cstdint>

class KTX_CalibrationPointSet;
class KTX_ConfigDetection;

class KTX_StereoWorkData {
public:
  static constexpr int32_t c_i32LeftCamera = KTX_StereoPlanes::c_i32LeftCamera;
  static constexpr int32_t c_i32RightCamera = KTX_StereoPlanes::c_i32RightCamera;
  // Disparity of a pixel without a partner in the left image.
  static constexpr int32_t c_i32NoPartner = KTX_StereoPlanes::c_i32NoPartner;
  // Lookup entry of a pixel without a partner.
  static constexpr int32_t c_i32NoLookup = KTX_StereoPlanes::c_i32NoLookup;
  // Overlay values shown in colour; all others are grey levels.
  static constexpr uint8_t c_u8OverlayDot = KTX_StereoOverlay::c_u8OverlayDot;
  static constexpr uint8_t c_u8OverlayUncovered = KTX_StereoOverlay::c_u8OverlayUncovered;
  static constexpr uint8_t c_u8OverlayMismatch = KTX_StereoOverlay::c_u8OverlayMismatch;
  static constexpr uint8_t c_u8OverlayNoPartner = KTX_StereoOverlay::c_u8OverlayNoPartner;

  KTX_StereoWorkData();

  // The point set the mapping is built from (not owned).
  void SetPointSet(KTX_CalibrationPointSet *p_poPointSet) { c_poPointSet = p_poPointSet; }
  KTX_CalibrationPointSet *GetPointSet() const { return c_poPointSet; }

  // Sizes every plane for W x H camera images and clears them; the global
  // offset counts as not computed and no mapping as built.
  int32_t Refresh(int32_t p_i32Width, int32_t p_i32Height);
  // Copies a camera picture into a grey plane (see KTX_StereoPlanes).
  int32_t SetGreyPlane(int32_t p_i32Camera, const uint8_t *p_pu8Pixels, int32_t p_i32Width, int32_t p_i32Height,
                       ptrdiff_t p_iStride, bool p_bBottomUp, int32_t p_i32BytesPerPixel) {
    return c_oPlanes.SetGreyPlane(p_i32Camera, p_pu8Pixels, p_i32Width, p_i32Height, p_iStride, p_bBottomUp,
                                  p_i32BytesPerPixel);
  }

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

  // Block matching of a candidate, of the seed, and its preparation (see
  // KTX_StereoMatcher).
  int32_t FineAdjust(KTX_CalibrationPoint *p_poCandidate, bool p_bEstimateMode) {
    return c_oMatcher.FineAdjust(c_oPlanes, c_oSeed, p_poCandidate, p_bEstimateMode);
  }
  int32_t RefineSeed() { return c_oMatcher.RefineSeed(c_oPlanes, c_poPointSet, &c_oSeed); }
  void EstimateMeanOffset() { c_oMatcher.EstimateMeanOffset(c_oPlanes, c_oSeed); }
  void ComputeEdgePlanes() { c_oMatcher.ComputeEdgePlanes(c_oPlanes); }
  // Matches a block over the left edge plane.
  int32_t BlockMatch(const uint8_t *p_pu8Block, int32_t p_i32BlockWidth, int32_t p_i32BlockHeight, int32_t p_i32X0,
                     int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny, int32_t p_i32PreferredRow,
                     KTX_BlockMatchResult *p_poResult) {
    return c_oMatcher.BlockMatch(c_oPlanes, p_pu8Block, p_i32BlockWidth, p_i32BlockHeight, p_i32X0, p_i32Y0, p_i32Nx,
                                 p_i32Ny, p_i32PreferredRow, p_poResult);
  }
  KTX_BlockMatcher &GetBlockMatcher() { return c_oMatcher.GetBlockMatcher(); }

  int32_t GetWidth() const { return c_oPlanes.GetWidth(); }
  int32_t GetHeight() const { return c_oPlanes.GetHeight(); }
  bool IsOffsetComputed() const { return c_oMatcher.IsOffsetComputed(); }
  int32_t GetOffsetX() const { return c_oMatcher.GetOffsetX(); }
  int32_t GetOffsetY() const { return c_oMatcher.GetOffsetY(); }
  bool IsMappingBuilt() const { return c_oPlanes.IsMappingBuilt(); }

  uint8_t *GetGreyPlane(int32_t p_i32Camera) { return c_oPlanes.GetGreyPlane(p_i32Camera); }
  const uint8_t *GetEdgePlane(int32_t p_i32Camera) const { return c_oPlanes.GetEdgePlane(p_i32Camera); }
  const int32_t *GetDisparityX() const { return c_oPlanes.GetDisparityX(); }
  const int32_t *GetDisparityY() const { return c_oPlanes.GetDisparityY(); }
  const int32_t *GetLookup() const { return c_oPlanes.GetLookup(); }
  // The triangle each pixel was mapped through, -1 when there was none.
  const int32_t *GetPixelTriangles() const { return c_oPlanes.GetPixelTriangles(); }
  const uint8_t *GetDifferencePlane() const { return c_oPlanes.GetDifferencePlane(); }
  const uint8_t *GetRunPlane() const { return c_oPlanes.GetRunPlane(); }
  const uint8_t *GetRegionMask() const { return c_oPlanes.GetRegionMask(); }
  const uint8_t *GetOverlayPlane() const { return c_oPlanes.GetOverlayPlane(); }

private:
  KTX_CalibrationPointSet *c_poPointSet;
  KTX_CalibrationPoint c_oSeed;
  KTX_StereoPlanes c_oPlanes;
  KTX_StereoMatcher c_oMatcher;
};
