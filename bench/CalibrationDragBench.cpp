// Dragging a calibration point on the Calibration page, one mouse move at a
// time: the move reaches the right camera tool as a Shift click (the point
// placed where the mouse is), the sensor refines its seed and rebuilds the
// mapping (RecomputeCalibration), both display images are rendered with the grid and
// both offscreen viewers repaint, on 720 x 288 camera pictures of the sample
// scene with 200 points. A move must fit the 16 ms of one frame at 60 Hz;
// printed as ms per move and as the ratio to that budget, with the bare
// repaint of the two viewers, measured in the same run, for comparison.

#include "buffers/BufferFixed.h"
#include "config/ConfigCalibration.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereoMask.h"
#include "link/DeviceAddress.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"
#include "viewers/DrawToolStereoCalibration.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t W = KTX_SampleScene::c_i32SampleWidth;
constexpr int32_t H = KTX_SampleScene::c_i32SampleHeight;
constexpr int32_t c_i32Points = 200;
constexpr int32_t c_i32SeedIndex = 0;
constexpr double c_f64FrameBudgetMs = 16.0;

// A simulated sensor holding the scene and 200 points on its ground, the tool
// attached to a model, and the two viewers of the page.
struct Page {
  Page() {
    auto *device = new KTX_DeviceState(false);
    KTX_DeviceAddress offline;
    offline.SetStackVariable();
    offline.SetOffline();
    device->SetAddress(offline);
    device->SetHardwareModel(1);
    device->SetPresent(true);
    sensor = new KTX_Sensor(device);
    device->Delete();
    sensor->CreateNewConfiguration();
    std::vector<uint8_t> jpeg;
    KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, W, H, 0, KTX_SampleScene::c_i32SampleQuality, jpeg);
    KTX_BufferFixed source(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    source.SetStackVariable();
    auto *image = new KTX_ImageJpeg();
    image->Load(&source);
    sensor->SetImage(image, 0, true);
    sensor->SelectImage(0);
    std::mt19937 rng(200);
    while (sensor->GetCalibrationPointCount() < c_i32Points) {
      const int32_t x = 20 + static_cast<int32_t>(rng() % (W - 80)), y = 10 + static_cast<int32_t>(rng() % (H - 20));
      const double left = (x + KTX_SampleScene::GroundDisparity(W, H, y)) * 256;
      sensor->GetCalibrationPoints()->AddPoint(static_cast<int32_t>(std::lround(left)), y * 256, x, y);
    }
    // A calibrated sensor has its seed: every recompute refines it first, as
    // on the page.
    sensor->GetCalibrationSettings()->SetSeedPointIndex(c_i32SeedIndex);
    model.AddSensor(sensor);
    model.SetDrawTool(&tool);
    model.SelectSensor(sensor);
    const auto slot = static_cast<uint32_t>(sensor->GetSelectedIndex());
    tool.SetImages(sensor->GetSelectedLeftImage(), sensor->GetImagePool()->GetLeftMask(slot),
                   sensor->GetSelectedRightImage(), sensor->GetSelectedMaskImage());
    KTX_Image *pictures[2] = {sensor->GetSelectedLeftImage(), sensor->GetSelectedRightImage()};
    for (int32_t camera = 0; camera < 2; ++camera) {
      pools[camera].Replace(pictures[camera], 0, false);
      viewers[camera].AddStyle(KTX_ImageViewer::c_u32StyleSingleImage);
      viewers[camera].SetImagePool(&pools[camera]);
      viewers[camera].SetHorizontalScale(1, false);
      viewers[camera].SetVerticalScale(2, false);
      viewers[camera].SetSelection(0);
      viewers[camera].SetDrawTool(tool.GetCameraTool(camera));
      viewers[camera].resize(W + 20, 2 * H + 20);
      viewers[camera].show();
    }
    QApplication::processEvents();
    // The dragged point: the one nearest to the picture's centre.
    const KTX_CalibrationPointSet *points = sensor->GetCalibrationPoints();
    double best = 1e9;
    for (int32_t i = 0; i < points->GetPointCount(); ++i) {
      if (i == c_i32SeedIndex) {
        continue;
      }
      const double d = std::hypot(points->GetPoint(i).i32RightX - W / 2, points->GetPoint(i).i32RightY - H / 2);
      if (d < best) {
        best = d;
        dragged = QPoint(points->GetPoint(i).i32RightX, points->GetPoint(i).i32RightY);
      }
    }
  }
  ~Page() {
    model.SetDrawTool(nullptr);
    for (int32_t camera = 0; camera < 2; ++camera) {
      viewers[camera].SetDrawTool(nullptr);
      viewers[camera].SetImagePool(nullptr);
      pools[camera].Replace(nullptr, 0, false);
    }
  }
  // One mouse move of the drag: the point follows the mouse one pixel along.
  void Move(int32_t p_i32Step) {
    KTX_DrawToolCalibration *right = tool.GetRightTool();
    const QPoint to = dragged + QPoint(p_i32Step % 2 == 0 ? 1 : 0, 0);
    right->OnLButtonDown(right->ImageToViewX(to.x()), right->ImageToViewY(to.y()), KTX_DT_SHIFT | KTX_DT_LBUTTON);
    dragged = to;
    tool.RenderDisplayImage();
    Repaint();
  }
  void Repaint() {
    for (KTX_WizardDrawToolWnd &viewer : viewers) {
      viewer.viewport()->repaint();
    }
  }

  KTX_WizardModel model;
  KTX_Sensor *sensor = nullptr;
  KTX_DrawToolStereoCalibration tool;
  KTX_ImagePool pools[2];
  KTX_WizardDrawToolWnd viewers[2];
  QPoint dragged;
};

std::unique_ptr<Page> &ThePage() {
  static std::unique_ptr<Page> s_oPage;
  return s_oPage;
}

void BM_Drag(benchmark::State &state) {
  Page &page = *ThePage();
  const int32_t recomputed = page.sensor->GetRecomputeCount();
  int32_t step = 0;
  for (auto _ : state) {
    page.Move(step++);
  }
  if (page.sensor->GetRecomputeCount() - recomputed != step ||
      page.sensor->GetCalibrationPointCount() != c_i32Points || !page.tool.IsSeedComplete()) {
    state.SkipWithError("a move did not recompute the calibration, lost a point or the seed");
  }
}

void BM_Repaint(benchmark::State &state) {
  Page &page = *ThePage();
  for (auto _ : state) {
    page.Repaint();
  }
}

BENCHMARK(BM_Repaint)->Name("repaint_viewers")->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Drag)->Name("drag_move")->Unit(benchmark::kMillisecond)->Repetitions(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // Medians of processor time: the machine is shared and everything runs on this one thread.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        m_times[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio() const {
    const auto drag = m_times.find("drag_move");
    const auto repaint = m_times.find("repaint_viewers");
    if (drag == m_times.end() || repaint == m_times.end() || drag->second <= 0 || repaint->second <= 0) {
      return;
    }
    std::printf("calibration drag, 720 x 288, %d points: %.2f ms per move, move/frame budget = %.2f (target at most "
                "1.0, 16 ms), bare repaint of both viewers %.2f ms, move/repaint = %.1f\n",
                c_i32Points, drag->second, drag->second / c_f64FrameBudgetMs, repaint->second,
                drag->second / repaint->second);
  }

private:
  std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  ThePage() = std::make_unique<Page>();
  if (ThePage()->sensor->GetCalibrationPointCount() != c_i32Points || ThePage()->sensor->GetImageWidth() != W) {
    std::fprintf(stderr, "the scene or its points could not be set up\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  ThePage().reset();
  return 0;
}
