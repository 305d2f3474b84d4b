// JPEG files from outside: snapshots read from a sensor, images loaded from
// disk, JPEG snapshots stored in configurations.
#include "ImageFuzzCommon.h"

#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "runtime/DebugLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetLogFileName("/dev/null");
  KTX_BufferFixed oSource(const_cast<uint8_t *>(data), static_cast<uint32_t>(size));
  oSource.SetStackVariable();
  KTX_ImageJpeg oImage;
  if (oImage.Load(&oSource) != KTX_RC_OK) {
    Require(oImage.GetData() == nullptr);
    return 0;
  }
  // The bytes are kept exactly as they came.
  Require(oImage.GetDataSize() == size && std::memcmp(oImage.GetData()->GetData(), data, size) == 0);
  image_fuzz::Exercise(oImage);
  return 0;
}
