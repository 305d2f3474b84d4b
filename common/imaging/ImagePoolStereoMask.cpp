/*
 * Adds up to two owned mask pools, created in the constructor from the flag bits and emptied and
 * deleted in the destructor. Put first lets the stereo pool store and split the frame. It then
 * gives each half a new 24-bit bitmap of that half's width and height in the matching mask pool.
 * Delete and Clear pass through the stereo pool before emptying the mask slots.
 */
#include "imaging/ImagePoolStereoMask.h"

#include "imaging/ImageBitmap.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ImagePoolStereoMask::KTX_ImagePoolStereoMask(uint32_t p_u32Flags)
    : c_u32Flags(p_u32Flags), c_poLeftMask(nullptr), c_poRightMask(nullptr) {
  if ((p_u32Flags & KTX_IMAGE_POOL_MASK_LEFT) != 0) {
    // When a flag is not set its pool stays null, and every mask operation skips that side, so it
    // can never make Put fail.
    c_poLeftMask = new KTX_ImagePool();
  }
  if ((p_u32Flags & KTX_IMAGE_POOL_MASK_RIGHT) != 0) {
    c_poRightMask = new KTX_ImagePool();
  }
}

// Masks are made by this pool and belong to it.
KTX_ImagePoolStereoMask::~KTX_ImagePoolStereoMask() {
  for (KTX_ImagePool *poMasks : {c_poLeftMask, c_poRightMask}) {
    if (poMasks != nullptr) {
      poMasks->Clear();
      delete poMasks;
    }
  }
}

KTX_Image *KTX_ImagePoolStereoMask::GetLeftMask(uint32_t p_u32Index) const {
  return c_poLeftMask != nullptr ? c_poLeftMask->Get(p_u32Index) : nullptr;
}

KTX_Image *KTX_ImagePoolStereoMask::GetRightMask(uint32_t p_u32Index) const {
  return c_poRightMask != nullptr ? c_poRightMask->Get(p_u32Index) : nullptr;
}

int32_t KTX_ImagePoolStereoMask::PutMask(KTX_ImagePool *p_poMasks, KTX_Image *p_poHalf, uint32_t p_u32Index) {
  if (p_poMasks == nullptr) {
    return KTX_RC_OK;
  }
  // Any old mask at the index is destroyed first, so a newly put frame never keeps the previous
  // frame's mask. A null half, as after putting no frame, leaves the slot empty.
  if (p_poMasks->Get(p_u32Index) != nullptr) {
    p_poMasks->Delete(p_u32Index);
  }
  if (p_poHalf == nullptr) {
    return KTX_RC_OK;
  }
  KTX_ImageBitmap *poMask = new (std::nothrow) KTX_ImageBitmap();
  if (poMask == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  const int32_t i32Result = poMask->Create(p_poHalf->GetWidth(), p_poHalf->GetHeight(), 24);
  if (i32Result != KTX_RC_OK) {
    delete poMask;
    return i32Result;
  }
  return p_poMasks->Put(poMask, p_u32Index);
}

int32_t KTX_ImagePoolStereoMask::Put(KTX_Image *p_poImage, uint32_t p_u32Index) {
  int32_t i32Result = KTX_ImagePoolStereo::Put(p_poImage, p_u32Index);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // The right mask is made only after the left one succeeded; on any failure both are undone
  // below.
  i32Result = PutMask(c_poLeftMask, GetLeft(p_u32Index), p_u32Index);
  if (i32Result == KTX_RC_OK) {
    i32Result = PutMask(c_poRightMask, GetRight(p_u32Index), p_u32Index);
  }
  if (i32Result != KTX_RC_OK) {
    // As for a frame that cannot be split: nothing of it stays in the pool.
    for (KTX_ImagePool *poMasks : {c_poLeftMask, c_poRightMask}) {
      if (poMasks != nullptr && poMasks->Get(p_u32Index) != nullptr) {
        poMasks->Delete(p_u32Index);
      }
    }
    Withdraw(p_u32Index);
  }
  return i32Result;
}

int32_t KTX_ImagePoolStereoMask::Delete(uint32_t p_u32Index) {
  const int32_t i32Result = KTX_ImagePoolStereo::Delete(p_u32Index);
  // Masks follow the frame as the halves do in the stereo Delete: they are cleared even when the
  // frame slot was already empty.
  if (i32Result != KTX_RC_INVALID_PARAMETER) {
    for (KTX_ImagePool *poMasks : {c_poLeftMask, c_poRightMask}) {
      if (poMasks != nullptr && poMasks->Get(p_u32Index) != nullptr) {
        poMasks->Delete(p_u32Index);
      }
    }
  }
  return i32Result;
}

void KTX_ImagePoolStereoMask::Clear() {
  KTX_ImagePoolStereo::Clear();
  for (KTX_ImagePool *poMasks : {c_poLeftMask, c_poRightMask}) {
    if (poMasks != nullptr) {
      poMasks->Clear();
    }
  }
}
