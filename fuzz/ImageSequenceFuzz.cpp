// Sequences of JPEG files decoded in one process, as a live view and the
// snapshot pages meet them: the input is cut before every start-of-image
// marker, each piece becomes a frame that replaces the oldest of four kept
// alive in a stereo pool, and after every piece a known good picture must
// still decode to its own pixels, whatever the pieces before it did to the
// decoder.
#include "ImageFuzzCommon.h"

#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "runtime/DebugLog.h"

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {


int32_t LoadBytes(KTX_Image &p_roImage, const uint8_t *p_pu8Data, size_t p_uSize) {
  KTX_BufferFixed oSource(const_cast<uint8_t *>(p_pu8Data), static_cast<uint32_t>(p_uSize));
  oSource.SetStackVariable();
  return p_roImage.Load(&oSource);
}

// A small stacked frame encoded once, and the rows it decodes to.
struct Reference {
  std::vector<uint8_t> vu8Jpeg;
  std::vector<uint8_t> vu8Rows;
};

const Reference &GoodPicture() {
  static const Reference s_oReference = [] {
    constexpr int c_iWidth = 16;
    constexpr int c_iHeight = 16;
    std::vector<uint8_t> vu8Pixels(c_iWidth * c_iHeight * 3);
    for (size_t i = 0; i < vu8Pixels.size(); ++i) {
      vu8Pixels[i] = static_cast<uint8_t>(i * 37 + (i / 48) * 11);
    }
    Reference oReference;
    tjhandle hEncoder = tjInitCompress();
    Require(hEncoder != nullptr);
    unsigned char *pu8Jpeg = nullptr;
    unsigned long ulSize = 0;
    Require(tjCompress2(hEncoder, vu8Pixels.data(), c_iWidth, 0, c_iHeight, TJPF_RGB, &pu8Jpeg, &ulSize, TJSAMP_420,
                        80, 0) == 0);
    oReference.vu8Jpeg.assign(pu8Jpeg, pu8Jpeg + ulSize);
    tjFree(pu8Jpeg);
    tjDestroy(hEncoder);
    KTX_ImageJpeg oImage;
    Require(LoadBytes(oImage, oReference.vu8Jpeg.data(), oReference.vu8Jpeg.size()) == KTX_RC_OK);
    KTX_Image *poBitmap = nullptr;
    Require(oImage.GetBitmap(&poBitmap) == KTX_RC_OK);
    oReference.vu8Rows.assign(poBitmap->GetData()->GetData(),
                              poBitmap->GetData()->GetData() + poBitmap->GetDataSize());
    return oReference;
  }();
  return s_oReference;
}

void RequireGoodPictureDecodes() {
  const Reference &roGood = GoodPicture();
  KTX_ImageJpeg oImage;
  Require(LoadBytes(oImage, roGood.vu8Jpeg.data(), roGood.vu8Jpeg.size()) == KTX_RC_OK);
  KTX_Image *poBitmap = nullptr;
  Require(oImage.GetBitmap(&poBitmap) == KTX_RC_OK);
  Require(poBitmap->GetDataSize() == roGood.vu8Rows.size() &&
          std::memcmp(poBitmap->GetData()->GetData(), roGood.vu8Rows.data(), roGood.vu8Rows.size()) == 0);
}

// The pieces of the input: each starts at a start-of-image marker (the first
// piece at the input's start, whatever it holds).
std::vector<std::pair<size_t, size_t>> Pieces(const uint8_t *p_pu8Data, size_t p_uSize) {
  std::vector<std::pair<size_t, size_t>> vPieces;
  size_t uStart = 0;
  for (size_t i = 1; i + 1 < p_uSize; ++i) {
    if (p_pu8Data[i] == 0xFF && p_pu8Data[i + 1] == 0xD8) {
      vPieces.emplace_back(uStart, i - uStart);
      uStart = i;
    }
  }
  vPieces.emplace_back(uStart, p_uSize - uStart);
  return vPieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool s_bReady = [] {
    SetLogFileName("/dev/null");
    GoodPicture();
    return true;
  }();
  (void)s_bReady;
  // Frames stay alive in the pool while the next pieces are decoded; a
  // separate image takes each frame's bytes by assignment.
  KTX_ImagePoolStereoMask oPool(KTX_IMAGE_POOL_MASK_LEFT | KTX_IMAGE_POOL_MASK_RIGHT);
  KTX_ImageJpeg oCopy;
  uint32_t u32Slot = 0;
  for (const auto &[uStart, uLength] : Pieces(data, size)) {
    auto poFrame = std::make_unique<KTX_ImageJpeg>();
    if (LoadBytes(*poFrame, data + uStart, uLength) == KTX_RC_OK) {
      KTX_Image *poBitmap = nullptr;
      const bool bDecodes = poFrame->GetBitmap(&poBitmap) == KTX_RC_OK;
      Require(bDecodes == (poBitmap != nullptr));
      if (bDecodes) {
        Require(poBitmap->GetWidth() == poFrame->GetWidth() && poBitmap->GetHeight() == poFrame->GetHeight());
      }
      // An assigned copy decodes to the same picture, never to the one it held before.
      Require(oCopy.Assign(*poFrame) == KTX_RC_OK);
      KTX_Image *poCopied = nullptr;
      if (oCopy.GetBitmap(&poCopied) == KTX_RC_OK) {
        Require(bDecodes && poCopied->GetDataSize() == poBitmap->GetDataSize() &&
                std::memcmp(poCopied->GetData()->GetData(), poBitmap->GetData()->GetData(),
                            poBitmap->GetDataSize()) == 0);
      }
      if (oPool.Replace(poFrame.get(), u32Slot, true) == KTX_RC_OK) {
        poFrame.release();
        Require(oPool.GetLeft(u32Slot) != nullptr && oPool.GetLeftMask(u32Slot) != nullptr);
      } else {
        Require(oPool.Get(u32Slot) == nullptr && oPool.GetLeft(u32Slot) == nullptr &&
                oPool.GetRightMask(u32Slot) == nullptr);
      }
      u32Slot = (u32Slot + 1) % KTX_ImagePool::GetPoolSize();
    }
    RequireGoodPictureDecodes();
  }
  oPool.Clear();
  return 0;
}
