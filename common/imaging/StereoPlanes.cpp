/*
 * Holds the equally sized planes and fills the grey ones from camera pictures. Refresh must run
 * first, because SetGreyPlane checks the picture against the size Refresh stored.
 */
#include "imaging/StereoPlanes.h"

#include "imaging/CalibrationPointSet.h"
#include "runtime/ReturnCode.h"

#include <cstring>
#include <new>

KTX_StereoPlanes::KTX_StereoPlanes() : c_i32Width(0), c_i32Height(0), c_bMappingBuilt(false) {}

int32_t KTX_StereoPlanes::Refresh(int32_t p_i32Width, int32_t p_i32Height) {
  // Zero sizes are accepted and leave every plane empty.
  if (p_i32Width < 0 || p_i32Height < 0 || p_i32Width > KTX_CalibrationPointSet::c_i32MaxImageSize ||
      p_i32Height > KTX_CalibrationPointSet::c_i32MaxImageSize) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const size_t n = static_cast<size_t>(p_i32Width) * static_cast<size_t>(p_i32Height);
  // The size is stored only after every plane was allocated. On failure it reads 0 x 0, so later
  // loops over W x H touch nothing.
  try {
    for (std::vector<uint8_t> *p : {&c_au8LeftGrey, &c_au8RightGrey, &c_au8LeftEdge, &c_au8RightEdge,
                                    &c_au8Difference, &c_au8Run, &c_au8RegionMask, &c_au8Overlay}) {
      p->assign(n, 0);
    }
    for (std::vector<int32_t> *p : {&c_ai32DisparityX, &c_ai32DisparityY}) {
      p->assign(n, c_i32NoPartner);
    }
    c_ai32Lookup.assign(n, c_i32NoLookup);
    c_ai32PixelTriangle.assign(n, -1);
  } catch (const std::bad_alloc &) {
    c_i32Width = c_i32Height = 0;
    return KTX_RC_MALLOC_FAILED;
  }
  c_i32Width = p_i32Width;
  c_i32Height = p_i32Height;
  c_bMappingBuilt = false;
  return KTX_RC_OK;
}

int32_t KTX_StereoPlanes::SetGreyPlane(int32_t p_i32Camera, const uint8_t *p_pu8Pixels, int32_t p_i32Width,
                                       int32_t p_i32Height, ptrdiff_t p_iStride, bool p_bBottomUp,
                                       int32_t p_i32BytesPerPixel) {
  // The stride must hold W pixels; for example a 640-wide picture with 3 bytes per pixel needs at
  // least 1920.
  if (p_pu8Pixels == nullptr || (p_i32Camera != c_i32LeftCamera && p_i32Camera != c_i32RightCamera) ||
      p_i32Width != c_i32Width || p_i32Height != c_i32Height || p_i32BytesPerPixel < 1 ||
      p_iStride < static_cast<ptrdiff_t>(p_i32Width) * p_i32BytesPerPixel) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint8_t *pu8Plane = GetGreyPlane(p_i32Camera);
  for (int32_t y = 0; y < c_i32Height; ++y) {
    // A bottom-up picture is flipped: plane row 0 reads source row H - 1.
    const uint8_t *s = p_pu8Pixels + (p_bBottomUp ? c_i32Height - 1 - y : y) * p_iStride;
    uint8_t *d = pu8Plane + static_cast<ptrdiff_t>(y) * c_i32Width;
    if (p_i32BytesPerPixel == 1) {
      std::memcpy(d, s, static_cast<size_t>(c_i32Width));
    } else {
      for (int32_t x = 0; x < c_i32Width; ++x) {
        // Only the first byte of each pixel is kept, e.g. s[0], s[3], s[6] with 3 bytes per pixel.
        d[x] = s[static_cast<ptrdiff_t>(x) * p_i32BytesPerPixel];
      }
    }
  }
  return KTX_RC_OK;
}
