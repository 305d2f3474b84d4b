// Start-up of the desktop program on the offscreen platform, from the start of
// the application object's start-up to the first page shown, against the
// baseline of a bare main window with one label shown the same way. Both are
// warmed once before timing (Qt's one-time costs fall on neither) and their
// repetitions are shuffled into each other; compared by their medians. Prints
// the ratio and the wizard's own time against its target of 300 ms.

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

// One bare window shown and gone: its time to exposed, or a negative time when it was not exposed.
double ShowBareWindow() {
  const auto start = std::chrono::steady_clock::now();
  auto *window = new QMainWindow();
  window->setCentralWidget(new QLabel("Tarnvel Wizard", window));
  window->resize(800, 600);
  window->show();
  const bool exposed = QTest::qWaitForWindowExposed(window);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delete window;
  return exposed ? seconds : -1.0;
}

// One start-up of the wizard to its first page and its exit: the time to the
// page, or a negative time when it was not shown.
double StartWizard() {
  const auto start = std::chrono::steady_clock::now();
  CWizardApp app("bench.conf");
  if (!app.InitInstance()) {
    return -1.0;
  }
  KTX_WizardPage *page = app.GetView()->GetPageHost()->GetVisiblePage();
  const bool shown = page != nullptr && page->GetPageName() == "Select Device" &&
                     QTest::qWaitForWindowExposed(app.GetMainFrame());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  app.ExitInstance();
  return shown ? seconds : -1.0;
}

void BareWindow(benchmark::State &state) {
  for (auto _ : state) {
    const double seconds = ShowBareWindow();
    if (seconds < 0) {
      state.SkipWithError("the bare window was not exposed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void WizardStartup(benchmark::State &state) {
  for (auto _ : state) {
    const double seconds = StartWizard();
    if (seconds < 0) {
      state.SkipWithError("start-up failed or the first page was not shown");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BareWindow)->Name("bare_window")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(5);
BENCHMARK(WizardStartup)
    ->Name("wizard_startup")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(5);

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The program writes its log and settings into the working directory.
  char dir[] = "/tmp/tarnvel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 2;
  }
  QApplication application(argc, argv);
  CBenchResults::InitializeInterleaved(argc, argv);
  // Warm: the first window and the first start-up pay Qt's one-time costs.
  if (ShowBareWindow() < 0 || StartWizard() < 0) {
    std::printf("start-up to first page: the warm-up failed\n");
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  const double bare = results.MedianRealSeconds("bare_window") * 1e3;
  const double wizard = results.MedianRealSeconds("wizard_startup") * 1e3;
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
