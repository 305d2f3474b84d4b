/*
 * Builds images from files or from the caller's bytes, and cuts stacked stereo frames into their
 * camera halves. LoadImageFile picks the class from the file extension, and CreateImageFromMemory
 * picks it from the format code. Both hold the new image in a unique_ptr and hand it out only on
 * success. SplitStereo and SideBySide first get the frame's bitmap through FrameBitmap, which
 * checks that its rows lie inside the stored bytes. They then copy rows into new bitmaps made by
 * Create.
 */
#include "imaging/ImageFunctions.h"

#include "buffers/BufferFixed.h"
#include "imaging/BufferImage.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"

#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

// The frame's bitmap with usable rows, or the reason there is none.
int32_t FrameBitmap(KTX_Image *p_poFrame, KTX_Image **p_ppoBitmap) {
  if (p_poFrame == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  KTX_Image *poBitmap = nullptr;
  const int32_t i32Result = p_poFrame->GetBitmap(&poBitmap);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // Every unusable bitmap is reported as KTX_RC_MALLOC_FAILED, including one whose rows would run
  // past the stored bytes. Passing this check is what lets Row address any row below the height.
  if (poBitmap == nullptr || poBitmap->GetData() == nullptr ||
      (poBitmap->GetBitCount() != 24 && poBitmap->GetBitCount() != 32) ||
      static_cast<int64_t>(poBitmap->GetStride()) * poBitmap->GetHeight() > poBitmap->GetDataSize()) {
    return KTX_RC_MALLOC_FAILED;
  }
  *p_ppoBitmap = poBitmap;
  return KTX_RC_OK;
}

// Callers pass a bitmap that FrameBitmap accepted and a row below its height, which keeps the
// address inside the stored bytes.
const uint8_t *Row(KTX_Image *p_poBitmap, int32_t p_i32Row) {
  return p_poBitmap->GetData()->GetData() + static_cast<size_t>(p_i32Row) * p_poBitmap->GetStride();
}

} // namespace

int32_t LoadImageFile(const char *p_szPath, KTX_Image **p_ppoImage) {
  if (p_szPath == nullptr || p_ppoImage == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoImage = nullptr;
  // The last dot picks the extension, so "a.bmp.jpg" loads as JPEG and a name without a dot is
  // refused.
  const char *szDot = std::strrchr(p_szPath, '.');
  if (szDot == nullptr) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  const char *szExtension = szDot + 1;
  struct Row {
    const char *szExtension;
    bool bJpeg;
  };
  static const Row c_aoRows[] = {{"jpg", true}, {"jpeg", true}, {"bmp", false}};
  const Row *poMatch = nullptr;
  for (const Row &roRow : c_aoRows) {
    // Only the table entry's length is compared. So "JPEG" fails against "jpg" at the third letter
    // and then matches "jpeg", while "bmpx" still matches "bmp".
    if (strncasecmp(szExtension, roRow.szExtension, std::strlen(roRow.szExtension)) == 0) {
      poMatch = &roRow;
      break;
    }
  }
  if (poMatch == nullptr) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  std::unique_ptr<KTX_Image> poImage(poMatch->bJpeg ? static_cast<KTX_Image *>(new (std::nothrow) KTX_ImageJpeg())
                                                    : new (std::nothrow) KTX_ImageBitmap());
  if (poImage == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  // On failure the unique_ptr deletes the image and the output stays nullptr.
  const int32_t i32Result = poImage->LoadFile(p_szPath);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  *p_ppoImage = poImage.release();
  return KTX_RC_OK;
}

int32_t CreateImageFromMemory(const uint8_t *p_pu8Bytes, uint32_t p_u32Size, int32_t p_i32Width,
                              int32_t p_i32Height, int32_t p_i32Format, KTX_Image **p_ppoImage) {
  if (p_ppoImage == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoImage = nullptr;
  if (p_pu8Bytes == nullptr || p_u32Size == 0 || p_i32Width == 0 || p_i32Height == 0) {
    return KTX_RC_INVALID_PARAMETER;
  }
  std::unique_ptr<KTX_Image> poImage;
  if (p_i32Format == KTX_IMAGE_FORMAT_JPEG) {
    poImage.reset(new (std::nothrow) KTX_ImageJpeg());
  } else if (p_i32Format == KTX_IMAGE_FORMAT_BITMAP) {
    poImage.reset(new (std::nothrow) KTX_ImageBitmap());
  } else {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (poImage == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  // The buffer only reads; the bytes stay the caller's.
  KTX_BufferFixed oSource(const_cast<uint8_t *>(p_pu8Bytes), p_u32Size);
  oSource.SetStackVariable();
  // Load reads through the fixed buffer; an image whose loaded size differs from the expected
  // width and height is then dropped.
  const int32_t i32Result = poImage->Load(&oSource);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  if (poImage->GetWidth() != p_i32Width || poImage->GetHeight() != p_i32Height) {
    return KTX_RC_INVALID_CALL;
  }
  *p_ppoImage = poImage.release();
  return KTX_RC_OK;
}

int32_t SplitStereo(KTX_Image *p_poFrame, KTX_Image **p_ppoLeft, KTX_Image **p_ppoRight) {
  if (p_ppoLeft == nullptr || p_ppoRight == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoLeft = nullptr;
  *p_ppoRight = nullptr;
  KTX_Image *poFrame = nullptr;
  int32_t i32Result = FrameBitmap(p_poFrame, &poFrame);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // Example: a frame of 640 x 481 gives halves of 240 rows. In bottom-up order, rows 240..479 form
  // the upper picture (left camera) and rows 0..239 the lower (right), so top row 480 goes to
  // neither.
  const int32_t i32Half = poFrame->GetHeight() / 2;
  std::unique_ptr<KTX_ImageBitmap> poLeft(new (std::nothrow) KTX_ImageBitmap());
  std::unique_ptr<KTX_ImageBitmap> poRight(new (std::nothrow) KTX_ImageBitmap());
  if (poLeft == nullptr || poRight == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  for (KTX_ImageBitmap *poHalf : {poLeft.get(), poRight.get()}) {
    i32Result = poHalf->Create(poFrame->GetWidth(), i32Half, poFrame->GetBitCount());
    if (i32Result != KTX_RC_OK) {
      // Any Create failure is reported as KTX_RC_MALLOC_FAILED, and the unique_ptrs free both
      // halves.
      return KTX_RC_MALLOC_FAILED;
    }
  }
  const size_t uHalfBytes = static_cast<size_t>(i32Half) * poFrame->GetStride();
  // A frame with fewer than two rows gives empty halves, and nothing is copied.
  if (uHalfBytes > 0) {
    std::memcpy(poLeft->GetData()->GetData(), Row(poFrame, i32Half), uHalfBytes);
    std::memcpy(poRight->GetData()->GetData(), Row(poFrame, 0), uHalfBytes);
  }
  *p_ppoLeft = poLeft.release();
  *p_ppoRight = poRight.release();
  return KTX_RC_OK;
}

int32_t SideBySide(KTX_Image *p_poFrame, KTX_Image **p_ppoImage) {
  if (p_ppoImage == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoImage = nullptr;
  KTX_Image *poFrame = nullptr;
  int32_t i32Result = FrameBitmap(p_poFrame, &poFrame);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  const int32_t i32Width = poFrame->GetWidth();
  const int32_t i32Half = poFrame->GetHeight() / 2;
  std::unique_ptr<KTX_ImageBitmap> poImage(new (std::nothrow) KTX_ImageBitmap());
  if (poImage == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  i32Result = poImage->Create(i32Width * 2, i32Half, poFrame->GetBitCount());
  if (i32Result != KTX_RC_OK) {
    return KTX_RC_MALLOC_FAILED;
  }
  // Only a row's pixel bytes are copied, not its padding. Example: width 10 at 24 bits gives 30
  // bytes per camera, which exactly fills the output row of width 20 and stride 60.
  const size_t uRowBytes = static_cast<size_t>(i32Width) * (poFrame->GetBitCount() / 8);
  for (int32_t i = 0; i < i32Half; ++i) {
    uint8_t *pu8Out = poImage->GetRow(i);
    // Output row i takes the left camera from frame row half + i in its first uRowBytes, then the
    // right camera from frame row i.
    std::memcpy(pu8Out, Row(poFrame, i32Half + i), uRowBytes);
    std::memcpy(pu8Out + uRowBytes, Row(poFrame, i), uRowBytes);
  }
  *p_ppoImage = poImage.release();
  return KTX_RC_OK;
}
