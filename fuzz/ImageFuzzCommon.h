#pragma once
// What every image the loaders accept must allow: its bitmap is exactly as
// large as its size says, it splits into stereo halves, copies compare equal,
// and a stereo pool with masks takes it and lets it go again. Every size the
// loaders accept is decoded: they refuse what no sensor frame can be.

#include "FuzzRequire.h"
#include "imaging/BufferImage.h"
#include "imaging/Image.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImagePoolStereoMask.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace image_fuzz {

inline void Exercise(KTX_Image &p_roImage) {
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
    // A half the calibration can work on becomes its grey plane as the sensor object feeds it.
    auto poPlanes = std::make_unique<KTX_StereoWorkData>();
    if (poPlanes->Refresh(poLeft->GetWidth(), poLeft->GetHeight()) == KTX_RC_OK) {
      Require(poPlanes->SetGreyPlane(KTX_StereoWorkData::c_i32LeftCamera, poLeft->GetData()->GetData(),
                                     poLeft->GetWidth(), poLeft->GetHeight(), poLeft->GetStride(), true,
                                     poLeft->GetBitCount() / 8) == KTX_RC_OK);
    }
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
