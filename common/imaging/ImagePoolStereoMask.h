#pragma once
// A stereo image pool that also keeps, per slot, a blank mask image of the
// size of the left half (flag bit 0) and of the right half (bit 1), on which
// overlays are drawn. The sensor object sets both bits.

#include "imaging/ImagePoolStereo.h"

enum KTX_ImagePoolMaskFlags : uint32_t {
  KTX_IMAGE_POOL_MASK_LEFT = 1,
  KTX_IMAGE_POOL_MASK_RIGHT = 2,
};

class KTX_ImagePoolStereoMask : public KTX_ImagePoolStereo {
public:
  explicit KTX_ImagePoolStereoMask(uint32_t p_u32Flags);
  ~KTX_ImagePoolStereoMask() override;

  // Stores the frame, its halves and their masks. When a half or a mask
  // cannot be made the slot is left empty and the error returned (the caller
  // keeps the frame).
  int32_t Put(KTX_Image *p_poImage, uint32_t p_u32Index) override;
  int32_t Delete(uint32_t p_u32Index) override;
  void Clear() override;

  uint32_t GetFlags() const { return c_u32Flags; }
  // The mask pools; absent when their bit is not set.
  KTX_ImagePool *GetLeftMaskPool() { return c_poLeftMask; }
  KTX_ImagePool *GetRightMaskPool() { return c_poRightMask; }
  KTX_Image *GetLeftMask(uint32_t p_u32Index) const;
  KTX_Image *GetRightMask(uint32_t p_u32Index) const;

private:
  // Replaces the mask at the index by a blank bitmap of the half's size (none without a half).
  int32_t PutMask(KTX_ImagePool *p_poMasks, KTX_Image *p_poHalf, uint32_t p_u32Index);

  uint32_t c_u32Flags;
  KTX_ImagePool *c_poLeftMask;
  KTX_ImagePool *c_poRightMask;
};
