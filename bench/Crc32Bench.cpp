// CRC-32 throughput: our implementation against zlib's crc32 on the sizes that
// matter here (a 1,652-byte message and a 1 MiB file), measured in the same
// run. After the benchmarks it prints our throughput as a ratio of zlib's.

#include "BenchResults.h"
#include "buffers/Crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// 1 MiB of pseudo-random bytes from the fixed seed 1652, identical on every run. The 1652-byte
// runs read only its first 1652 bytes.
const std::vector<uint8_t> &Data() {
  static const std::vector<uint8_t> s_data = [] {
    std::vector<uint8_t> v(1u << 20);
    std::mt19937 rng(1652);
    for (auto &b : v) {
      // Keeps only the low byte of each 32-bit draw.
      b = static_cast<uint8_t>(rng());
    }
    return v;
  }();
  return s_data;
}

// All three wrappers share one signature, so each can be the template's function-pointer argument.
uint32_t Ours(uint32_t crc, const uint8_t *p, uint32_t n) { return KTX_Crc32Update(crc, p, n); }
uint32_t Portable(uint32_t crc, const uint8_t *p, uint32_t n) { return KTX_Crc32UpdatePortable(crc, p, n); }
uint32_t Zlib(uint32_t crc, const uint8_t *p, uint32_t n) {
  // zlib works in uLong and uInt; its result is narrowed back to the 32 bits a CRC-32 holds.
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

// One instantiation per implementation, so each call is direct rather than through a runtime
// pointer.
template <uint32_t (*F)(uint32_t, const uint8_t *, uint32_t)> void BM_Crc32(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const uint8_t *p = Data().data();
  uint32_t crc = 0;
  for (auto _ : state) {
    // Chaining keeps every call's result alive.
    crc = F(crc, p, n);
    benchmark::DoNotOptimize(crc);
  }
  // This sets the bytes_per_second counter read in main: iterations × 1652 or × 1048576 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// With Arg, the run names become "zlib/1652" and so on, which is how main looks them up.
BENCHMARK_TEMPLATE(BM_Crc32, Zlib)->Name("zlib")->Arg(1652);
BENCHMARK_TEMPLATE(BM_Crc32, Ours)->Name("ours")->Arg(1652);
BENCHMARK_TEMPLATE(BM_Crc32, Portable)->Name("ours_tables")->Arg(1652);
BENCHMARK_TEMPLATE(BM_Crc32, Zlib)->Name("zlib")->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Crc32, Ours)->Name("ours")->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Crc32, Portable)->Name("ours_tables")->Arg(1 << 20);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // The implementations must agree before their speed means anything.
  const auto &d = Data();
  // The main path is checked against zlib over the whole 1 MiB; the table path only over the first
  // 1652 bytes.
  if (Ours(0, d.data(), static_cast<uint32_t>(d.size())) != Zlib(0, d.data(), static_cast<uint32_t>(d.size())) ||
      Portable(0, d.data(), 1652) != Zlib(0, d.data(), 1652)) {
    std::fprintf(stderr, "CRC-32 results differ from zlib\n");
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  // Printed after the table, because the reporter prints while the benchmarks run.
  std::printf("carry-less multiply path: %s\n", KTX_Crc32UsesCarrylessMultiply() ? "yes" : "no");
  // "1048576" is 1 << 20 spelled as it appears in the run names.
  for (const char *size : {"1652", "1048576"}) {
    const auto Rate = [&](const char *p_szName) {
      return results.Counter(std::string(p_szName) + "/" + size, "bytes_per_second");
    };
    const double zlib = Rate("zlib");
    // Skipped when the zlib run is missing, for instance when filtered out. A missing run of ours
    // reads as a ratio of 0.
    if (zlib > 0) {
      // A ratio above 1 means ours is faster than zlib. zlib / 1e9 gives decimal gigabytes per
      // second.
      std::printf("CRC-32 on %s bytes: ours/zlib = %.2f, ours_tables/zlib = %.2f (zlib %.2f GB/s)\n", size,
                  CBenchResults::Ratio(Rate("ours"), zlib), CBenchResults::Ratio(Rate("ours_tables"), zlib),
                  zlib / 1e9);
    }
  }
  benchmark::Shutdown();
  return 0;
}
