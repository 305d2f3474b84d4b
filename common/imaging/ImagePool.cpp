/*
 * Keeps MAX_IMAGES raw image pointers in a fixed array, each slot either null (empty) or holding
 * one image. Put fills only empty slots, and Replace empties a slot through Delete or Forget
 * before calling Put. Delete and Clear destroy what they remove, while Forget only drops the
 * pointer. Put, Replace, Delete and Clear are virtual, so Replace on a derived pool runs the
 * derived Delete and Put.
 */
#include "imaging/ImagePool.h"

#include "imaging/Image.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

// All slots start null, which Put's occupied test and Count rely on.
KTX_ImagePool::KTX_ImagePool() : c_apoImages{} {}

KTX_ImagePool::~KTX_ImagePool() = default;

int32_t KTX_ImagePool::Put(KTX_Image *p_poImage, uint32_t p_u32Index) {
  if (p_u32Index >= MAX_IMAGES) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_apoImages[p_u32Index] != nullptr) {
    return KTX_RC_VALUE_ALREADY_SET;
  }
  // A null p_poImage is stored as is, so the slot stays empty and KTX_RC_OK is still returned.
  c_apoImages[p_u32Index] = p_poImage;
  return KTX_RC_OK;
}

int32_t KTX_ImagePool::Replace(KTX_Image *p_poImage, uint32_t p_u32Index, bool p_bDestroyOld) {
  if (p_u32Index >= MAX_IMAGES) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Replacing an image by itself would destroy what is being put.
  if (p_poImage != nullptr && c_apoImages[p_u32Index] == p_poImage) {
    return KTX_RC_OK;
  }
  if (c_apoImages[p_u32Index] != nullptr) {
    if (p_bDestroyOld) {
      const int32_t i32Result = Delete(p_u32Index);
      if (i32Result != KTX_RC_OK) {
        return i32Result;
      }
    } else {
      // Forget is not virtual, so only this pool's pointer is dropped here; a stereo pool's Put
      // then removes the halves left behind.
      Forget(p_u32Index);
    }
  }
  return Put(p_poImage, p_u32Index);
}

int32_t KTX_ImagePool::Delete(uint32_t p_u32Index) {
  if (p_u32Index >= MAX_IMAGES) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_apoImages[p_u32Index] == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  delete c_apoImages[p_u32Index];
  c_apoImages[p_u32Index] = nullptr;
  return KTX_RC_OK;
}

void KTX_ImagePool::Clear() {
  for (KTX_Image *&rpoImage : c_apoImages) {
    delete rpoImage;
    rpoImage = nullptr;
  }
}

void KTX_ImagePool::Forget(uint32_t p_u32Index) {
  if (p_u32Index < MAX_IMAGES) {
    c_apoImages[p_u32Index] = nullptr;
  }
}

KTX_Image *KTX_ImagePool::Get(uint32_t p_u32Index) const {
  KTX_CHECK_AT("ImagePool", p_u32Index < MAX_IMAGES);
  if (p_u32Index >= MAX_IMAGES) {
    return nullptr;
  }
  return c_apoImages[p_u32Index];
}

uint32_t KTX_ImagePool::Count() const {
  uint32_t u32Count = 0;
  for (const KTX_Image *poImage : c_apoImages) {
    u32Count += poImage != nullptr ? 1 : 0;
  }
  return u32Count;
}
