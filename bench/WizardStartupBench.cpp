// Start-up of the desktop program on the offscreen platform, from the start of
// the application object's start-up to the first page shown, against the
// baseline of a bare main window with one label shown the same way. Prints the
// ratio and the wizard's own time against its target of 300 ms.

#include "BenchResults.h"
#include "app/MainFrame.h"
#include "app/WizardApp.h"
#include "app/WizardView.h"
#include "host/WizardPage.h"
#include "host/WizardPageHost.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr double c_dTargetMs = 300.0;

void BareWindow(benchmark::State &state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto *window = new QMainWindow();
    window->setCentralWidget(new QLabel("Tarnvel Wizard", window));
    window->resize(800, 600);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
      state.SkipWithError("the bare window was not exposed");
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    delete window;
  }
}

void WizardStartup(benchmark::State &state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CWizardApp app("bench.conf");
    if (!app.InitInstance()) {
      state.SkipWithError("start-up failed");
      break;
    }
    KTX_WizardPage *page = app.GetView()->GetPageHost()->GetVisiblePage();
    if (page == nullptr || page->GetPageName() != "Select Device" || !QTest::qWaitForWindowExposed(app.GetMainFrame())) {
      state.SkipWithError("the first page was not shown");
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    app.ExitInstance();
  }
}

BENCHMARK(BareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(WizardStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The program writes its log and settings into the working directory.
  char dir[] = "/tmp/tarnvel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 2;
  }
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  const double bare = results.RealSeconds("BareWindow/iterations:20/manual_time") * 1e3;
  const double wizard = results.RealSeconds("WizardStartup/iterations:20/manual_time") * 1e3;
  int rc = 0;
  if (bare <= 0 || wizard <= 0) {
    std::printf("start-up to first page: no result\n");
    rc = 1;
  } else {
    std::printf("start-up to first page: %.1f ms (target <= %.0f ms: %s), wizard/bare window = %.2f\n", wizard,
                c_dTargetMs, wizard <= c_dTargetMs ? "met" : "missed", CBenchResults::Ratio(wizard, bare));
  }
  benchmark::Shutdown();
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return rc;
}
