#pragma once
// The planes of the stereo calibration, all W x H, top row first, W values
// per row: the two grey and the two edge planes, the mapping from the right
// image to the left one (disparities, lookup and each pixel's triangle), the
// difference and disagreement planes, the detection-region mask and the
// calibration overlay. Refresh() sizes them once per camera image size; the
// steps that fill them only rewrite them.

#include <cstddef>
#include <cstdint>
#include <vector>

class KTX_StereoPlanes {
public:
  static constexpr int32_t c_i32LeftCamera = 0;
  static constexpr int32_t c_i32RightCamera = 1;
  // Disparity of a pixel without a partner in the left image.
  static constexpr int32_t c_i32NoPartner = -32768;
  // Lookup entry of a pixel without a partner.
  static constexpr int32_t c_i32NoLookup = INT32_MIN;

  KTX_StereoPlanes();

  // Sizes every plane for W x H camera images and clears them; no mapping
  // counts as built.
  int32_t Refresh(int32_t p_i32Width, int32_t p_i32Height);
  // Copies a camera picture into a grey plane: the first byte of each pixel
  // (blue in BGR pixels). p_bBottomUp when the first row in memory is the
  // bottom of the picture. The picture must be W x H.
  int32_t SetGreyPlane(int32_t p_i32Camera, const uint8_t *p_pu8Pixels, int32_t p_i32Width, int32_t p_i32Height,
                       ptrdiff_t p_iStride, bool p_bBottomUp, int32_t p_i32BytesPerPixel);

  int32_t GetWidth() const { return c_i32Width; }
  int32_t GetHeight() const { return c_i32Height; }
  // Whether the disparity, lookup and triangle planes hold a mapping.
  bool IsMappingBuilt() const { return c_bMappingBuilt; }
  void SetMappingBuilt(bool p_bBuilt) { c_bMappingBuilt = p_bBuilt; }

  uint8_t *GetGreyPlane(int32_t p_i32Camera) {
    return p_i32Camera == c_i32LeftCamera ? c_au8LeftGrey.data() : c_au8RightGrey.data();
  }
  const uint8_t *GetGreyPlane(int32_t p_i32Camera) const {
    return p_i32Camera == c_i32LeftCamera ? c_au8LeftGrey.data() : c_au8RightGrey.data();
  }
  uint8_t *GetEdgePlane(int32_t p_i32Camera) {
    return p_i32Camera == c_i32LeftCamera ? c_au8LeftEdge.data() : c_au8RightEdge.data();
  }
  const uint8_t *GetEdgePlane(int32_t p_i32Camera) const {
    return p_i32Camera == c_i32LeftCamera ? c_au8LeftEdge.data() : c_au8RightEdge.data();
  }
  int32_t *GetDisparityX() { return c_ai32DisparityX.data(); }
  const int32_t *GetDisparityX() const { return c_ai32DisparityX.data(); }
  int32_t *GetDisparityY() { return c_ai32DisparityY.data(); }
  const int32_t *GetDisparityY() const { return c_ai32DisparityY.data(); }
  int32_t *GetLookup() { return c_ai32Lookup.data(); }
  const int32_t *GetLookup() const { return c_ai32Lookup.data(); }
  // The triangle each pixel was mapped through, -1 when there was none.
  int32_t *GetPixelTriangles() { return c_ai32PixelTriangle.data(); }
  const int32_t *GetPixelTriangles() const { return c_ai32PixelTriangle.data(); }
  uint8_t *GetDifferencePlane() { return c_au8Difference.data(); }
  const uint8_t *GetDifferencePlane() const { return c_au8Difference.data(); }
  uint8_t *GetRunPlane() { return c_au8Run.data(); }
  const uint8_t *GetRunPlane() const { return c_au8Run.data(); }
  uint8_t *GetRegionMask() { return c_au8RegionMask.data(); }
  const uint8_t *GetRegionMask() const { return c_au8RegionMask.data(); }
  uint8_t *GetOverlayPlane() { return c_au8Overlay.data(); }
  const uint8_t *GetOverlayPlane() const { return c_au8Overlay.data(); }
  // Values per plane: W * H.
  size_t GetPixelCount() const { return static_cast<size_t>(c_i32Width) * static_cast<size_t>(c_i32Height); }

private:
  int32_t c_i32Width;
  int32_t c_i32Height;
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
};
