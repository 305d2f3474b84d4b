// The stereo calibration's two hot paths, each against a baseline measured in
// the same run:
// - recompute (triangulate, mapping planes, difference plane) for 720 x 288
//   camera images and 200 points: its absolute time (at most 10 ms; a user
//   drags a point and the overlay must follow), with the plain per-pixel
//   reference the tests compare with shown beside it;
// - the block match of the global offset estimate (a 600 x 220 block over
//   50 x 20 positions), against a hand-written one-position SSE2 psadbw loop:
//   at least as fast with SSE2, 1.5 times with AVX2.
// Both pairs must produce the same planes / tables of sums before timing.

#include "BenchResults.h"
#include "MappingReference.h"

#include "imaging/BlockMatcher.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoWorkData.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t W = 720, H = 288;
constexpr int32_t k_i32Points = 200;
constexpr int32_t BW = 600, BH = 220, NX = 50, NY = 20, X0 = 40, Y0 = 30;

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> a(n);
  for (uint8_t &b : a) {
    b = static_cast<uint8_t>(rng());
  }
  return a;
}

struct Scene {
  KTX_CalibrationPointSet oSet;
  KTX_StereoWorkData oData;
  std::vector<uint8_t> au8Left = Noise(W * H, 1);
  std::vector<uint8_t> au8Right = Noise(W * H, 2);

  Scene() {
    std::mt19937 rng(200);
    while (oSet.GetPointCount() < k_i32Points) {
      const int32_t x = static_cast<int32_t>(rng() % W), y = static_cast<int32_t>(rng() % H);
      oSet.AddPoint(x * 256 + 18 * 256 + y * 10 + static_cast<int32_t>(rng() % 200), y * 256 + 300, x, y);
    }
    oData.SetPointSet(&oSet);
    oData.Refresh(W, H);
    oData.SetGreyPlane(0, au8Left.data(), W, H, W, false, 1);
    oData.SetGreyPlane(1, au8Right.data(), W, H, W, false, 1);
  }
};

Scene &TheScene() {
  static Scene s_o;
  return s_o;
}

void BM_Recompute(benchmark::State &state) {
  Scene &s = TheScene();
  for (auto _ : state) {
    s.oData.RecomputeMapping();
    benchmark::DoNotOptimize(s.oData.GetDifferencePlane()[W * H / 2]);
  }
}

void BM_RecomputeReference(benchmark::State &state) {
  Scene &s = TheScene();
  ReferencePlanes o;
  for (auto _ : state) {
    s.oSet.Triangulate(W, H);
    ReferenceMapping(s.oSet.GetTriangulation(), W, H, o);
    ReferenceDifference(s.au8Left.data(), s.au8Right.data(), W, H, o);
    benchmark::DoNotOptimize(o.au8Difference[W * H / 2]);
  }
}

// The baseline: one position at a time, 16 bytes per psadbw, 8 for the rest.
void PsadbwSums(const uint8_t *block, const uint8_t *plane, uint32_t *sums) {
  for (int32_t j = 0; j < NY; ++j) {
    for (int32_t i = 0; i < NX; ++i) {
      __m128i acc = _mm_setzero_si128();
      for (int32_t r = 0; r < BH; ++r) {
        const uint8_t *b = block + r * BW;
        const uint8_t *p = plane + (Y0 + j + r) * W + X0 + i;
        int32_t c = 0;
        for (; c + 16 <= BW; c += 16) {
          acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + c)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + c))));
        }
        if (c < BW) {
          acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + c)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + c))));
        }
      }
      sums[j * NX + i] = static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
    }
  }
}

struct MatchData {
  std::vector<uint8_t> au8Plane = Noise(W * H, 3);
  std::vector<uint8_t> au8Block = Noise(BW * BH, 4);
};

MatchData &TheMatch() {
  static MatchData s_o;
  return s_o;
}

void BM_Psadbw(benchmark::State &state) {
  MatchData &m = TheMatch();
  std::vector<uint32_t> au32(NX * NY);
  for (auto _ : state) {
    PsadbwSums(m.au8Block.data(), m.au8Plane.data(), au32.data());
    benchmark::DoNotOptimize(au32.data());
  }
}

template <KTX_BlockMatchKernel E> void BM_BlockMatch(benchmark::State &state) {
  MatchData &m = TheMatch();
  KTX_BlockMatcher o;
  o.SetKernel(E);
  KTX_BlockMatchResult oResult;
  for (auto _ : state) {
    o.Match(m.au8Block.data(), BW, BH, m.au8Plane.data(), W, H, X0, Y0, NX, NY, 10, &oResult);
    benchmark::DoNotOptimize(oResult);
  }
}

BENCHMARK(BM_RecomputeReference)->Name("recompute_reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recompute)->Name("recompute")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Psadbw)->Name("psadbw_loop")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BlockMatch, KTX_BLOCK_MATCH_AUTO)->Name("block_match")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BlockMatch, KTX_BLOCK_MATCH_SSE2)->Name("block_match_sse2")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BlockMatch, KTX_BLOCK_MATCH_SCALAR)->Name("block_match_scalar")->Unit(benchmark::kMillisecond);

// The fast planes and sums must equal their baselines before speed counts.
bool SameResults() {
  Scene &s = TheScene();
  if (s.oData.RecomputeMapping() != 0) {
    return false;
  }
  ReferencePlanes o;
  ReferenceMapping(s.oSet.GetTriangulation(), W, H, o);
  ReferenceDifference(s.au8Left.data(), s.au8Right.data(), W, H, o);
  const size_t n = static_cast<size_t>(W) * H;
  if (std::memcmp(s.oData.GetDisparityX(), o.ai32DisparityX.data(), n * 4) != 0 ||
      std::memcmp(s.oData.GetDisparityY(), o.ai32DisparityY.data(), n * 4) != 0 ||
      std::memcmp(s.oData.GetDifferencePlane(), o.au8Difference.data(), n) != 0) {
    std::fprintf(stderr, "mapping planes differ from the reference\n");
    return false;
  }
  MatchData &m = TheMatch();
  std::vector<uint32_t> au32(NX * NY);
  PsadbwSums(m.au8Block.data(), m.au8Plane.data(), au32.data());
  for (KTX_BlockMatchKernel e : {KTX_BLOCK_MATCH_AUTO, KTX_BLOCK_MATCH_SSE2, KTX_BLOCK_MATCH_SCALAR}) {
    KTX_BlockMatcher oMatcher;
    oMatcher.SetKernel(e);
    KTX_BlockMatchResult oResult;
    oMatcher.Match(m.au8Block.data(), BW, BH, m.au8Plane.data(), W, H, X0, Y0, NX, NY, 10, &oResult);
    if (std::memcmp(oMatcher.GetSums(), au32.data(), au32.size() * 4) != 0) {
      std::fprintf(stderr, "block match sums of kernel %d differ from the psadbw loop\n", e);
      return false;
    }
  }
  std::printf("planes identical to the reference, sums identical to the psadbw loop\n");
  return true;
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!SameResults()) {
    return 1;
  }
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  // Processor time: on a machine shared with other builds the wall clock
  // also counts the time the thread waited for a core.
  const double ref = results.CpuSeconds("recompute_reference"), ours = results.CpuSeconds("recompute");
  if (ref > 0 && ours > 0) {
    // The figure that counts is the absolute time: a drag must be followed
    // within a frame or two. The reference is a plain per-pixel loop, shown
    // only to tell how much the fast path gains.
    std::printf("recompute 720 x 288, %d points: %.2f ms CPU (limit 10 ms: %s); plain per-pixel reference "
                "%.1f ms (%.1fx)\n",
                k_i32Points, ours * 1e3, ours * 1e3 <= 10.0 ? "met" : "MISSED", ref * 1e3,
                CBenchResults::Ratio(ref, ours));
  }
  const double base = results.CpuSeconds("psadbw_loop"), bm = results.CpuSeconds("block_match");
  if (base > 0 && bm > 0) {
    const bool avx2 = KTX_BlockMatcher::BestKernel() == KTX_BLOCK_MATCH_AVX2;
    const double target = avx2 ? 1.5 : 1.0;
    const double speed = CBenchResults::Ratio(base, bm);
    std::printf("block match %d x %d over %d x %d (%s kernel): %.2f ms, one-position psadbw loop %.2f ms, "
                "block_match/psadbw speed = %.2f (at least %.1f: %s), sse2 kernel %.2f, scalar kernel %.2f\n",
                BW, BH, NX, NY, avx2 ? "AVX2" : "SSE2", bm * 1e3, base * 1e3, speed, target,
                speed >= target ? "met" : "MISSED", CBenchResults::Ratio(base, results.CpuSeconds("block_match_sse2")),
                CBenchResults::Ratio(base, results.CpuSeconds("block_match_scalar")));
  }
  benchmark::Shutdown();
  return 0;
}
