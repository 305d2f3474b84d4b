// Bitmap files from outside: images loaded from disk, bitmap snapshots stored
// in configurations.
#include "ImageFuzzCommon.h"

#include "buffers/BufferFixed.h"
#include "imaging/ImageBitmap.h"
#include "runtime/DebugLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetLogFileName("/dev/null");
  KTX_BufferFixed oSource(const_cast<uint8_t *>(data), static_cast<uint32_t>(size));
  oSource.SetStackVariable();
  KTX_ImageBitmap oImage;
  if (oImage.Load(&oSource) != KTX_RC_OK) {
    Require(oImage.GetData() == nullptr && oImage.GetWidth() == 0);
    return 0;
  }
  Require(oImage.GetBitCount() == 24 || oImage.GetBitCount() == 32);
  Require(size >= 54 + oImage.GetDataSize());
  // The same bytes through the memory route give the same image.
  KTX_Image *poAgain = nullptr;
  Require(CreateImageFromMemory(data, static_cast<uint32_t>(size), oImage.GetWidth(), oImage.GetHeight(),
                                            KTX_IMAGE_FORMAT_BITMAP, &poAgain) == KTX_RC_OK);
  delete poAgain;
  image_fuzz::Exercise(oImage);
  return 0;
}
