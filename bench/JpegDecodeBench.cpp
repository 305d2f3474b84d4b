// Decoding a 640 x 960 stacked snapshot as the wizard does it (the file bytes
// taken into a KTX_ImageJpeg, decoded straight into bottom-up blue-green-red
// rows) against TurboJPEG decoding the same file into a plain top-down RGB
// buffer with a handle kept between calls. The last line prints the processor
// time of ours as a ratio of the plain decode's.

#include "BenchResults.h"
#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t c_i32Width = 640;
constexpr int32_t c_i32Height = 960;

const std::vector<uint8_t> &Snapshot() {
  static const std::vector<uint8_t> s_vu8Jpeg = [] {
    std::vector<uint8_t> jpeg;
    KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, c_i32Width, c_i32Height / 2, 0, 90, jpeg);
    return jpeg;
  }();
  return s_vu8Jpeg;
}

void BM_Plain(benchmark::State &state) {
  const std::vector<uint8_t> &jpeg = Snapshot();
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(static_cast<size_t>(c_i32Width) * c_i32Height * 3);
  for (auto _ : state) {
    const int rc = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                                 c_i32Width, 0, c_i32Height, TJPF_RGB, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}

void BM_Ours(benchmark::State &state) {
  const std::vector<uint8_t> &jpeg = Snapshot();
  KTX_BufferFixed source(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
  source.SetStackVariable();
  KTX_ImageJpeg image;
  for (auto _ : state) {
    // A new snapshot arrives: its bytes replace the old ones and are decoded once.
    source.Attach(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
    image.Load(&source);
    KTX_Image *bitmap = nullptr;
    const int32_t rc = image.GetBitmap(&bitmap);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(bitmap);
  }
}

BENCHMARK(BM_Plain)->Name("turbojpeg_top_down")->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Ours)->Name("ours_bottom_up_bgr")->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Both must decode the same picture before their speed means anything.
  const std::vector<uint8_t> &jpeg = Snapshot();
  KTX_BufferFixed source(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
  source.SetStackVariable();
  KTX_ImageJpeg image;
  KTX_Image *bitmap = nullptr;
  if (image.Load(&source) != KTX_RC_OK || image.GetBitmap(&bitmap) != KTX_RC_OK ||
      bitmap->GetWidth() != c_i32Width || bitmap->GetHeight() != c_i32Height) {
    std::fprintf(stderr, "the snapshot does not decode\n");
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  const double plain = results.MedianCpuSeconds("turbojpeg_top_down");
  const double ours = results.MedianCpuSeconds("ours_bottom_up_bgr");
  if (plain > 0 && ours > 0) {
    std::printf("JPEG decode of a %d x %d frame: ours/plain = %.3f (target at most 1.10; plain %.2f ms CPU)\n",
                c_i32Width, c_i32Height, CBenchResults::Ratio(ours, plain), plain * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
