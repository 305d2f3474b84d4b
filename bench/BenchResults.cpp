/*
 * Collects runs as the console reporter receives them. ReportRuns files each successful iteration
 * run under its full name and each median aggregate under its function name, then prints as usual.
 * The getters look these maps up after RunSpecifiedBenchmarks has returned and convert times to
 * seconds.
 */
#include "BenchResults.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(double p_f64Time, benchmark::TimeUnit p_eUnit) {
  // Run times are kept in the run's own unit, so dividing by that unit's multiplier gives seconds:
  // 2.5 in kMillisecond (multiplier 1e3) reads 0.0025 s.
  return p_f64Time / benchmark::GetTimeUnitMultiplier(p_eUnit);
}

// A counter of the run kept under p_strName, 0 when either is missing.
double CounterOf(const std::map<std::string, benchmark::BenchmarkReporter::Run> &p_roRuns, const std::string &p_strName,
                 const std::string &p_strCounter) {
  const auto it = p_roRuns.find(p_strName);
  if (it == p_roRuns.end()) {
    return 0.0;
  }
  const auto counter = it->second.counters.find(p_strCounter);
  return counter == it->second.counters.end() ? 0.0 : counter->second.value;
}

} // namespace

// No colour codes when the output goes to a file or a pipe.
CBenchResults::CBenchResults() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void CBenchResults::ReportRuns(const std::vector<Run> &p_roRuns) {
  for (const Run &run : p_roRuns) {
    if (run.error_occurred) {
      continue;
    }
    if (run.run_type == Run::RT_Iteration) {
      // With repetitions, every repetition's iteration run has the same full name, so the last
      // repetition's figures are the ones kept.
      c_oRuns.insert_or_assign(run.benchmark_name(), run);
    } else if (run.aggregate_name == "median") {
      // Benchmarks that differ only by argument share a function name, so the later one's median
      // replaces the earlier one's here.
      c_oMedians.insert_or_assign(run.run_name.function_name, run);
    }
  }
  ConsoleReporter::ReportRuns(p_roRuns);
}

double CBenchResults::CpuSeconds(const std::string &p_strRun) const {
  const auto it = c_oRuns.find(p_strRun);
  return it == c_oRuns.end() ? 0.0 : Seconds(it->second.GetAdjustedCPUTime(), it->second.time_unit);
}

double CBenchResults::RealSeconds(const std::string &p_strRun) const {
  const auto it = c_oRuns.find(p_strRun);
  return it == c_oRuns.end() ? 0.0 : Seconds(it->second.GetAdjustedRealTime(), it->second.time_unit);
}

double CBenchResults::Counter(const std::string &p_strRun, const std::string &p_strCounter) const {
  return CounterOf(c_oRuns, p_strRun, p_strCounter);
}

double CBenchResults::MedianCpuSeconds(const std::string &p_strBenchmark) const {
  const auto it = c_oMedians.find(p_strBenchmark);
  return it == c_oMedians.end() ? 0.0 : Seconds(it->second.GetAdjustedCPUTime(), it->second.time_unit);
}

double CBenchResults::MedianRealSeconds(const std::string &p_strBenchmark) const {
  const auto it = c_oMedians.find(p_strBenchmark);
  return it == c_oMedians.end() ? 0.0 : Seconds(it->second.GetAdjustedRealTime(), it->second.time_unit);
}

double CBenchResults::MedianCounter(const std::string &p_strBenchmark, const std::string &p_strCounter) const {
  return CounterOf(c_oMedians, p_strBenchmark, p_strCounter);
}

void CBenchResults::InitializeInterleaved(int p_iArgc, char **p_ppArgv) {
  // A writable array with static lifetime, because argv entries are char * and must outlive this
  // call.
  static char s_szInterleave[] = "--benchmark_enable_random_interleaving=true";
  // benchmark::Initialize keeps pointers into the argument list.
  static std::vector<char *> s_vArgs;
  s_vArgs.assign(p_ppArgv, p_ppArgv + p_iArgc);
  bool given = false;
  // Starts at 1 to skip the program name. Any argument starting with the flag counts as given, so
  // an explicit =false is left alone.
  for (int i = 1; i < p_iArgc; ++i) {
    given = given || std::string(p_ppArgv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  }
  if (!given && !s_vArgs.empty()) {
    // The flag goes right after the program name: {prog, --benchmark_filter=zlib} becomes {prog,
    // --benchmark_enable_random_interleaving=true, --benchmark_filter=zlib}, with count 3.
    s_vArgs.insert(s_vArgs.begin() + 1, s_szInterleave);
  }
  int count = static_cast<int>(s_vArgs.size());
  // argv convention: a null entry after the last argument, which count does not include.
  s_vArgs.push_back(nullptr);
  benchmark::Initialize(&count, s_vArgs.data());
}

double CBenchResults::Ratio(double p_f64Value, double p_f64Base) {
  // Any base that is not positive, including the 0 of a missing run, gives 0 instead of an
  // infinite or NaN result.
  return p_f64Base > 0 ? p_f64Value / p_f64Base : 0.0;
}
