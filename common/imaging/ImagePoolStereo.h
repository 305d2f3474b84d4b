#pragma once
// An image pool of stacked stereo frames whose slot i also has the frame's
// left-camera half (the upper half of the picture) in the left pool and its
// right-camera half in the right pool. The halves are made once, when a frame
// is put, and follow their frame through Put, Replace, Delete and Clear.

#include "imaging/ImagePool.h"

class KTX_ImagePoolStereo : public KTX_ImagePool {
public:
  KTX_ImagePoolStereo();
  ~KTX_ImagePoolStereo() override;

  // Stores the frame and its two halves. When the frame cannot be split the
  // slot is left empty and the error returned (the caller keeps the frame).
  int32_t Put(KTX_Image *p_poImage, uint32_t p_u32Index) override;
  int32_t Delete(uint32_t p_u32Index) override;
  void Clear() override;

  KTX_ImagePool &GetLeftPool() { return c_oLeft; }
  KTX_ImagePool &GetRightPool() { return c_oRight; }
  KTX_Image *GetLeft(uint32_t p_u32Index) const { return c_oLeft.Get(p_u32Index); }
  KTX_Image *GetRight(uint32_t p_u32Index) const { return c_oRight.Get(p_u32Index); }

protected:
  // Undoes a Put that failed part of the way: destroys the halves at the
  // index and empties the slot without destroying the frame, which stays the
  // caller's.
  void Withdraw(uint32_t p_u32Index);

private:
  KTX_ImagePool c_oLeft;
  KTX_ImagePool c_oRight;
};
