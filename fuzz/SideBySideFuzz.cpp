// Stacked stereo frames from outside (a bitmap file, or a JPEG file when the
// input starts with its start-of-image marker) laid out side by side, as the
// pages that show both cameras do. The result must be exactly the two camera
// halves next to each other, row for row.
#include "ImageFuzzCommon.h"

#include "buffers/BufferFixed.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImageJpeg.h"
#include "runtime/DebugLog.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {


const uint8_t *StoredRow(const KTX_Image &p_roBitmap, int32_t p_i32Row) {
  return p_roBitmap.GetData()->GetData() + static_cast<size_t>(p_i32Row) * p_roBitmap.GetStride();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool s_bReady = [] {
    SetLogFileName("/dev/null");
    return true;
  }();
  (void)s_bReady;
  KTX_BufferFixed oSource(const_cast<uint8_t *>(data), static_cast<uint32_t>(size));
  oSource.SetStackVariable();
  const bool bJpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  std::unique_ptr<KTX_Image> poFrame(bJpeg ? static_cast<KTX_Image *>(new KTX_ImageJpeg())
                                           : new KTX_ImageBitmap());
  if (poFrame->Load(&oSource) != KTX_RC_OK) {
    return 0;
  }
  KTX_Image *poImage = nullptr;
  const int32_t i32Result = SideBySide(poFrame.get(), &poImage);
  KTX_Image *poBitmap = nullptr;
  if (poFrame->GetBitmap(&poBitmap) != KTX_RC_OK) {
    // Nothing to lay out: a clear code and no image.
    Require(i32Result != KTX_RC_OK && poImage == nullptr);
    return 0;
  }
  if (i32Result != KTX_RC_OK) {
    // Only a frame twice as wide as a row can be is refused.
    Require(poImage == nullptr);
    Require(KTX_ImageBitmap::StrideFor(2 * poBitmap->GetWidth(), poBitmap->GetBitCount()) == 0);
    return 0;
  }
  std::unique_ptr<KTX_Image> poOwner(poImage);
  const int32_t i32Width = poBitmap->GetWidth();
  const int32_t i32Half = poBitmap->GetHeight() / 2;
  Require(poImage->GetWidth() == 2 * i32Width && poImage->GetHeight() == i32Half);
  Require(poImage->GetBitCount() == poBitmap->GetBitCount());
  Require(static_cast<int64_t>(poImage->GetStride()) * i32Half == poImage->GetDataSize());
  const size_t uRowBytes = static_cast<size_t>(i32Width) * (poBitmap->GetBitCount() / 8);
  for (int32_t y = 0; y < i32Half; ++y) {
    const uint8_t *pu8Row = StoredRow(*poImage, y);
    // Upper half of the picture (the left camera) in the left columns.
    Require(std::memcmp(pu8Row, StoredRow(*poBitmap, i32Half + y), uRowBytes) == 0);
    Require(std::memcmp(pu8Row + uRowBytes, StoredRow(*poBitmap, y), uRowBytes) == 0);
  }
  return 0;
}
