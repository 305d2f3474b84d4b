#pragma once
// What every image the loaders accept must allow: its bitmap is exactly as
// large as its size says, it splits into stereo halves, copies compare equal,
// and a stereo pool with masks takes it and lets it go again.

#include "imaging/BufferImage.h"
#include "imaging/Image.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImagePoolStereoMask.h"
#include "runtime/ReturnCode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace image_fuzz {

inline void Require(bool p_bCondition) {
  if (!p_bCondition) {
    __builtin_trap();
  }
}

// Pictures larger than this are not decoded here: the decoder would be asked
// for gigabytes by a few forged header bytes, which is memory, not a fault.
constexpr int64_t c_i64MaxPixels = 4 * 1024 * 1024;

inline void Exercise(KTX_Image &p_roImage) {
  if (static_cast<int64_t>(p_roImage.GetWidth()) * p_roImage.GetHeight() > c_i64MaxPixels) {
    return;
  }
  KTX_Image *poBitmap = nullptr;
  if (p_roImage.GetBitmap(&poBitmap) != KTX_RC_OK) {
    Require(poBitmap == nullptr);
    return;
  }
  Require(poBitmap != nullptr && poBitmap->GetData() != nullptr);
  Require(poBitmap->GetWidth() == p_roImage.GetWidth() && poBitmap->GetHeight() == p_roImage.GetHeight());
  Require(static_cast<int64_t>(poBitmap->GetStride()) * poBitmap->GetHeight() == poBitmap->GetDataSize());

  KTX_Image *poLeft = nullptr;
  KTX_Image *poRight = nullptr;
  if (SplitStereo(&p_roImage, &poLeft, &poRight) == KTX_RC_OK) {
    Require(poLeft->GetHeight() == p_roImage.GetHeight() / 2 && poRight->GetWidth() == p_roImage.GetWidth());
    std::vector<uint8_t> plane(static_cast<size_t>(poLeft->GetWidth()) * poLeft->GetHeight() + 1);
    Require(CopyToGreyPlane(poLeft, plane.data(), poLeft->GetWidth(), poLeft->GetHeight()) == KTX_RC_OK);
    delete poLeft;
    delete poRight;
  }
  std::unique_ptr<KTX_Image> poCopy(p_roImage.Clone());
  if (poCopy != nullptr) {
    Require(poCopy->GetDataSize() == p_roImage.GetDataSize());
    Require(std::memcmp(poCopy->GetData()->GetData(), p_roImage.GetData()->GetData(), p_roImage.GetDataSize()) == 0);
    KTX_ImagePoolStereoMask oPool(KTX_IMAGE_POOL_MASK_LEFT | KTX_IMAGE_POOL_MASK_RIGHT);
    if (oPool.Put(poCopy.get(), 1) == KTX_RC_OK) {
      poCopy.release();
      Require(oPool.GetLeft(1) != nullptr && oPool.GetRightMask(1) != nullptr);
      oPool.Clear();
    }
  }
}

} // namespace image_fuzz
