/*
 * Gives each frame slot two derived images, one in c_oLeft and one in c_oRight, made by
 * SplitStereo when the frame is put. Put, Delete and Clear run the base operation first and then
 * bring both half pools into line. Replace is inherited and reaches the half pools through these
 * overrides.
 */
#include "imaging/ImagePoolStereo.h"

#include "imaging/Image.h"
#include "imaging/ImageFunctions.h"
#include "runtime/ReturnCode.h"

KTX_ImagePoolStereo::KTX_ImagePoolStereo() : c_oLeft(), c_oRight() {}

// The halves are made by this pool and belong to it; the frames belong to the owner.
KTX_ImagePoolStereo::~KTX_ImagePoolStereo() {
  c_oLeft.Clear();
  c_oRight.Clear();
}

int32_t KTX_ImagePoolStereo::Put(KTX_Image *p_poImage, uint32_t p_u32Index) {
  int32_t i32Result = KTX_ImagePool::Put(p_poImage, p_u32Index);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // Halves can remain from a frame that Replace only forgot, so they are destroyed before new ones
  // are made.
  for (KTX_ImagePool *poHalves : {&c_oLeft, &c_oRight}) {
    if (poHalves->Get(p_u32Index) != nullptr) {
      i32Result = poHalves->Delete(p_u32Index);
      if (i32Result != KTX_RC_OK) {
        return i32Result;
      }
    }
  }
  if (p_poImage == nullptr) {
    return KTX_RC_OK;
  }
  KTX_Image *poLeft = nullptr;
  KTX_Image *poRight = nullptr;
  i32Result = SplitStereo(p_poImage, &poLeft, &poRight);
  if (i32Result != KTX_RC_OK) {
    Withdraw(p_u32Index);
    return i32Result;
  }
  c_oLeft.Put(poLeft, p_u32Index);
  c_oRight.Put(poRight, p_u32Index);
  return KTX_RC_OK;
}

void KTX_ImagePoolStereo::Withdraw(uint32_t p_u32Index) {
  for (KTX_ImagePool *poHalves : {&c_oLeft, &c_oRight}) {
    if (poHalves->Get(p_u32Index) != nullptr) {
      poHalves->Delete(p_u32Index);
    }
  }
  Forget(p_u32Index);
}

int32_t KTX_ImagePoolStereo::Delete(uint32_t p_u32Index) {
  const int32_t i32Result = KTX_ImagePool::Delete(p_u32Index);
  // The halves are dropped even when the frame slot was already empty; the KTX_RC_INVALID_CALL
  // from the base is still returned.
  if (i32Result != KTX_RC_INVALID_PARAMETER) {
    for (KTX_ImagePool *poHalves : {&c_oLeft, &c_oRight}) {
      if (poHalves->Get(p_u32Index) != nullptr) {
        poHalves->Delete(p_u32Index);
      }
    }
  }
  return i32Result;
}

void KTX_ImagePoolStereo::Clear() {
  KTX_ImagePool::Clear();
  c_oLeft.Clear();
  c_oRight.Clear();
}
