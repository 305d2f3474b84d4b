// The fetch-independent cost of one live picture of the Aim Sensor page: a
// 640 x 960 stacked snapshot taken into the page's KTX_ImageJpeg and decoded,
// turned into the side-by-side display copy as the page does, put into the
// viewer's pool, scaled to the viewer and painted into an offscreen widget
// showing both cameras or the left one. The baseline is TurboJPEG's plain decode of
// the same file with a handle kept between calls. Prints frames per second of
// both on one core and their ratio.

#include "BenchResults.h"
#include "BenchSnapshot.h"
#include "buffers/BufferFixed.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePool.h"
#include "runtime/ReturnCode.h"
#include "viewers/ImageViewer.h"
#include "viewers/ImageViewerVideo.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t c_i32Width = CBenchSnapshot::c_i32Width;
constexpr int32_t c_i32Height = CBenchSnapshot::c_i32Height;

// The page's viewer: one image, kept aspect, vertical scale 2, in a window of a typical page's size.
struct Viewer {
  explicit Viewer(int32_t p_i32Camera) {
    viewer.AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                    KTX_ImageViewer::c_u32StyleFixedSlots);
    viewer.SetVerticalScale(2, false);
    viewer.SetTextBelow();
    viewer.SetCamera(p_i32Camera);
    viewer.resize(760, 480);
    viewer.SetImagePool(&pool);
    viewer.show();
    QApplication::processEvents();
  }
  ~Viewer() { pool.Clear(); }
  KTX_ImagePool pool;
  KTX_ImageViewerVideo viewer;
};

// One frame as the page handles it: decoded, turned into the side-by-side
// display copy, put into the pool and painted; the viewer shows the camera
// the page's toolbar chose (both, or one of them).
void RunFrames(benchmark::State &state, int32_t p_i32Camera) {
  const std::vector<uint8_t> &jpeg = CBenchSnapshot::Jpeg();
  KTX_BufferFixed source(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
  source.SetStackVariable();
  KTX_ImageJpeg image;
  Viewer shown(p_i32Camera);
  shown.viewer.SetSelection(0);
  for (auto _ : state) {
    source.Attach(const_cast<uint8_t *>(jpeg.data()), static_cast<uint32_t>(jpeg.size()));
    KTX_Image *display = nullptr;
    if (image.Load(&source) != KTX_RC_OK || SideBySide(&image, &display) != KTX_RC_OK) {
      state.SkipWithError("a frame did not decode");
      break;
    }
    shown.pool.Replace(display, 0, true);
    shown.viewer.RecalcLayout();
    shown.viewer.viewport()->repaint();
  }
}

void BM_SideBySide(benchmark::State &state) { RunFrames(state, KTX_ImageViewerVideo::c_i32CameraBoth); }
void BM_LeftCamera(benchmark::State &state) { RunFrames(state, KTX_ImageViewerVideo::c_i32CameraLeft); }

BENCHMARK(CBenchSnapshot::DecodePlain)->Name("turbojpeg_decode")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SideBySide)->Name("frame_side_by_side")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LeftCamera)->Name("frame_left_camera")->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!CBenchSnapshot::DecodesAsTheWizardDoes()) {
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  const double decode = results.MedianCpuSeconds("turbojpeg_decode");
  for (const char *name : {"frame_side_by_side", "frame_left_camera"}) {
    const double frame = results.MedianCpuSeconds(name);
    if (decode > 0 && frame > 0) {
      std::printf("%s: %.1f frames/s, decode alone %.1f frames/s, ratio %.3f (target at least 60 frames/s and 0.5)\n",
                  name, 1 / frame, 1 / decode, CBenchResults::Ratio(decode, frame));
    }
  }
  benchmark::Shutdown();
  return 0;
}
