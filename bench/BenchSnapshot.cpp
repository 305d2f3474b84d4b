#include "BenchSnapshot.h"

#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <turbojpeg.h>

#include <cstdio>

const std::vector<uint8_t> &CBenchSnapshot::Jpeg() {
  static const std::vector<uint8_t> s_vu8Jpeg = [] {
    std::vector<uint8_t> jpeg;
    KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, c_i32Width, c_i32Height / 2, 0, 90, jpeg);
    return jpeg;
  }();
  return s_vu8Jpeg;
}

bool CBenchSnapshot::DecodesAsTheWizardDoes() {
  const std::vector<uint8_t> &jpeg = Jpeg();
  KTX_BufferFixed source(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
  source.SetStackVariable();
  KTX_ImageJpeg image;
  KTX_Image *bitmap = nullptr;
  if (image.Load(&source) != KTX_RC_OK || image.GetBitmap(&bitmap) != KTX_RC_OK ||
      bitmap->GetWidth() != c_i32Width || bitmap->GetHeight() != c_i32Height) {
    std::fprintf(stderr, "the snapshot does not decode\n");
    return false;
  }
  return true;
}

void CBenchSnapshot::DecodePlain(benchmark::State &p_roState) {
  const std::vector<uint8_t> &jpeg = Jpeg();
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(static_cast<size_t>(c_i32Width) * c_i32Height * 3);
  for (auto _ : p_roState) {
    const int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                                 c_i32Width, 0, c_i32Height, TJPF_RGB, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}
