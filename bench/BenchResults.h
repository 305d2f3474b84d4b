#pragma once
// The console reporter of every benchmark program here: it prints the usual
// table and keeps each run's figures, so that main() can print the closing
// ratio against the baseline measured in the same run. Figures of a run that
// did not happen (filtered out, failed) read as 0, and so does a ratio over 0.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CBenchResults : public benchmark::ConsoleReporter {
public:
  CBenchResults();

  void ReportRuns(const std::vector<Run> &p_roRuns) override;

  // Per iteration of a run, by its full name ("zlib/1652",
  // "BM_TftpGet/min_time:3.000/real_time"), in seconds.
  double CpuSeconds(const std::string &p_strRun) const;
  double RealSeconds(const std::string &p_strRun) const;
  // A counter of a run by its full name ("bytes_per_second", "items_per_second").
  double Counter(const std::string &p_strRun, const std::string &p_strCounter) const;
  // The median over a benchmark's repetitions of its processor time per
  // iteration, by the benchmark's name, in seconds: on a shared machine the
  // median of the time on the processor is the steadiest figure.
  double MedianCpuSeconds(const std::string &p_strBenchmark) const;
  // The same of its wall-clock (or manual) time per iteration.
  double MedianRealSeconds(const std::string &p_strBenchmark) const;
  // The median over a benchmark's repetitions of one of its counters.
  double MedianCounter(const std::string &p_strBenchmark, const std::string &p_strCounter) const;

  // benchmark::Initialize, with the repetitions of all benchmarks shuffled into
  // each other unless the command line says otherwise: on a shared machine
  // the processor's speed drifts from one second to the next, and shuffled
  // short repetitions compared by their medians see the same drift.
  static void InitializeInterleaved(int p_iArgc, char **p_ppArgv);

  // p_f64Value / p_f64Base, or 0 when the base is missing.
  static double Ratio(double p_f64Value, double p_f64Base);

private:
  std::map<std::string, Run> c_oRuns;    // iterations by full run name
  std::map<std::string, Run> c_oMedians; // median aggregates by benchmark name
};
