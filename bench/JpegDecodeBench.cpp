// Decoding a 640 x 960 stacked snapshot as the wizard does it (the file bytes
// taken into a KTX_ImageJpeg, decoded straight into bottom-up blue-green-red
// rows) against TurboJPEG decoding the same file into a plain top-down RGB
// buffer with a handle kept between calls. The last line prints the processor
// time of ours as a ratio of the plain decode's.

#include "BenchResults.h"
#include "BenchSnapshot.h"
#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t c_i32Width = CBenchSnapshot::c_i32Width;
constexpr int32_t c_i32Height = CBenchSnapshot::c_i32Height;

void BM_Ours(benchmark::State &state) {
  const std::vector<uint8_t> &jpeg = CBenchSnapshot::Jpeg();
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

BENCHMARK(CBenchSnapshot::DecodePlain)
    ->Name("turbojpeg_top_down")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7);
BENCHMARK(BM_Ours)->Name("ours_bottom_up_bgr")->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Both must decode the same picture before their speed means anything.
  if (!CBenchSnapshot::DecodesAsTheWizardDoes()) {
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
