/*
 * Renders the test snapshot once and decodes it two ways: through KTX_ImageJpeg into the wizard's
 * bitmap, and through TurboJPEG directly. DecodesAsTheWizardDoes checks that both give the same
 * pixels, so timings compare equal work. DecodePlain is the timed baseline loop.
 */
#include "BenchSnapshot.h"

#include "buffers/BufferFixed.h"
#include "imaging/BufferImage.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <turbojpeg.h>

#include <cstdio>

const std::vector<uint8_t> &CBenchSnapshot::Jpeg() {
  static const std::vector<uint8_t> s_vu8Jpeg = [] {
    std::vector<uint8_t> jpeg;
    // 480 rows per picture; the check below expects the stacked file to be 960 rows tall.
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
      bitmap->GetWidth() != c_i32Width || bitmap->GetHeight() != c_i32Height || bitmap->GetBitCount() != 24 ||
      bitmap->GetData() == nullptr) {
    std::fprintf(stderr, "the snapshot does not decode\n");
    return false;
  }
  // The same picture as the baseline's, pixel for pixel: the baseline's rows
  // (top-down RGB) against ours (bottom-up BGR, padded rows).
  std::vector<uint8_t> plain(static_cast<size_t>(c_i32Width) * c_i32Height * 3);
  tjhandle handle = tjInitDecompress();
  const int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), plain.data(), c_i32Width,
                               0, c_i32Height, TJPF_RGB, 0);
  tjDestroy(handle);
  if (rc != 0) {
    std::fprintf(stderr, "the baseline does not decode the snapshot\n");
    return false;
  }
  const uint8_t *ours = bitmap->GetData()->GetData();
  int64_t differing = 0;
  for (int32_t y = 0; y < c_i32Height; ++y) {
    // Our bitmap is bottom-up, so baseline row y matches our row 959 − y. Rows are stepped by the
    // bitmap's stride rather than width × 3.
    const uint8_t *row = ours + static_cast<size_t>(c_i32Height - 1 - y) * static_cast<size_t>(bitmap->GetStride());
    const uint8_t *expected = plain.data() + static_cast<size_t>(y) * c_i32Width * 3;
    for (int32_t x = 0; x < c_i32Width; ++x) {
      const uint8_t *bgr = row + x * 3;
      const uint8_t *rgb = expected + x * 3;
      // Our byte order is B, G, R against the baseline's R, G, B, so channels 0 and 2 are crossed.
      if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) {
        ++differing;
      }
    }
  }
  if (differing != 0) {
    // Every mismatching pixel is counted, not just the first, so the message shows how far apart
    // the two are.
    std::fprintf(stderr, "the wizard's picture differs from the baseline's in %lld of %d pixels\n",
                 static_cast<long long>(differing), c_i32Width * c_i32Height);
    return false;
  }
  std::printf("the wizard's picture equals the baseline's, pixel for pixel\n");
  return true;
}

void CBenchSnapshot::DecodePlain(benchmark::State &p_roState) {
  const std::vector<uint8_t> &jpeg = Jpeg();
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(static_cast<size_t>(c_i32Width) * c_i32Height * 3);
  // The handle and output buffer are made outside the loop, so only decompression is timed.
  for (auto _ : p_roState) {
    const int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                                 c_i32Width, 0, c_i32Height, TJPF_RGB, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}
