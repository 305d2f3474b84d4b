/*
 * Computes a table of sums of absolute differences between a block and every position of a search
 * area, then picks the best position and refines it to 1/256 pixel. Match checks the arguments,
 * sizes the member table and runs the kernel named by c_eKernel over it. It then scans the table
 * for its largest sum, its smallest sum and each row's minimum, and fits a parabola around the
 * chosen position. All three kernels fill the same row-major table. The SSE2 and AVX2 kernels use
 * the processor's byte SAD instruction and differ only in width. The kernel is chosen at
 * construction from the processor's features and changes only through SetKernel.
 */
#include "imaging/BlockMatcher.h"

#include "runtime/ReturnCode.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Sums of every position: sums[j * nx + i] for the block laid at search + j
// rows + i columns.
using Kernel = void (*)(const uint8_t *block, int32_t bw, int32_t bh, const uint8_t *search, ptrdiff_t stride,
                        int32_t nx, int32_t ny, uint32_t *sums);

// Reference kernel with one plain absolute difference per byte pair. Block rows are bw bytes apart
// and search rows stride bytes apart; position (i, j) starts i bytes right of and j rows below
// search.
void KernelScalar(const uint8_t *block, int32_t bw, int32_t bh, const uint8_t *search, ptrdiff_t stride, int32_t nx,
                  int32_t ny, uint32_t *sums) {
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      uint32_t u32Sum = 0;
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t *b = block + static_cast<ptrdiff_t>(r) * bw;
        const uint8_t *s = search + (j + r) * stride + i;
        for (int32_t c = 0; c < bw; ++c) {
          u32Sum += static_cast<uint32_t>(std::abs(b[c] - s[c]));
        }
      }
      sums[j * nx + i] = u32Sum;
    }
  }
}

// _mm_sad_epu8 leaves one partial sum in each 64-bit half; this adds the low 32 bits of both
// halves, which hold the whole value because Match keeps every sum below 2^32.
inline uint32_t Total(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}

// Four neighbouring positions share each load of the block.
void KernelSse2(const uint8_t *block, int32_t bw, int32_t bh, const uint8_t *search, ptrdiff_t stride, int32_t nx,
                int32_t ny, uint32_t *sums) {
  // bw is a multiple of 8, so after the 16-byte steps at most one 8-byte piece is left: for bw 40,
  // i32Wide is 32 and bytes 32..39 go through the tail below.
  const int32_t i32Wide = bw & ~15;
  for (int32_t j = 0; j < ny; ++j) {
    int32_t i = 0;
    // Positions are taken in groups of four so that each block load is shared; the 0 to 3
    // positions left in a row go to the loop after this one.
    for (; i + 4 <= nx; i += 4) {
      __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t *b = block + static_cast<ptrdiff_t>(r) * bw;
        const uint8_t *s = search + (j + r) * stride + i;
        int32_t c = 0;
        for (; c < i32Wide; c += 16) {
          const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + c));
          // The same 16 block bytes are compared against the search row shifted by 0..3 bytes,
          // that is, against positions i..i+3. The furthest byte read is i + 3 + bw - 1, which
          // Match keeps inside the plane row.
          a0 = _mm_add_epi64(a0, _mm_sad_epu8(vb, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c))));
          a1 = _mm_add_epi64(a1, _mm_sad_epu8(vb, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c + 1))));
          a2 = _mm_add_epi64(a2, _mm_sad_epu8(vb, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c + 2))));
          a3 = _mm_add_epi64(a3, _mm_sad_epu8(vb, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c + 3))));
        }
        if (c < bw) { // 8 bytes left
          // _mm_loadl_epi64 reads only 8 bytes and zeroes the upper half of both operands, so the
          // upper half of the SAD adds 0.
          const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + c));
          a0 = _mm_add_epi64(a0, _mm_sad_epu8(vb, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c))));
          a1 = _mm_add_epi64(a1, _mm_sad_epu8(vb, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c + 1))));
          a2 = _mm_add_epi64(a2, _mm_sad_epu8(vb, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c + 2))));
          a3 = _mm_add_epi64(a3, _mm_sad_epu8(vb, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c + 3))));
        }
      }
      sums[j * nx + i] = Total(a0);
      sums[j * nx + i + 1] = Total(a1);
      sums[j * nx + i + 2] = Total(a2);
      sums[j * nx + i + 3] = Total(a3);
    }
    // The 0 to 3 positions left over in the row are done one at a time with a single accumulator.
    for (; i < nx; ++i) {
      __m128i a = _mm_setzero_si128();
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t *b = block + static_cast<ptrdiff_t>(r) * bw;
        const uint8_t *s = search + (j + r) * stride + i;
        int32_t c = 0;
        for (; c < i32Wide; c += 16) {
          a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + c)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c))));
        }
        if (c < bw) {
          a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + c)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c))));
        }
      }
      sums[j * nx + i] = Total(a);
    }
  }
}

// The two 128-bit halves are added first, which turns the four 64-bit partial sums into two; their
// low 32 bits are then added as in Total.
__attribute__((target("avx2"))) inline uint32_t Total256(__m256i v) {
  const __m128i x = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(x) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(x, x)));
}

// The SAD of the bytes of a row that the 32-byte steps leave over (16 and/or 8).
__attribute__((target("avx2"))) inline __m128i TailSad(const uint8_t *b, const uint8_t *s, int32_t c, int32_t bw) {
  // With bw a multiple of 8, the remainder after the 32-byte steps is 8, 16 or 24 bytes. For bw
  // 56, c is 32: one 16-byte SAD covers bytes 32..47 and one 8-byte SAD covers 48..55.
  __m128i a = _mm_setzero_si128();
  if (c + 16 <= bw) {
    a = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + c)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c)));
    c += 16;
  }
  if (c < bw) {
    a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + c)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + c))));
  }
  return a;
}

__attribute__((target("avx2"))) void KernelAvx2(const uint8_t *block, int32_t bw, int32_t bh, const uint8_t *search,
                                                ptrdiff_t stride, int32_t nx, int32_t ny, uint32_t *sums) {
  const int32_t i32Wide = bw & ~31;
  for (int32_t j = 0; j < ny; ++j) {
    int32_t i = 0;
    for (; i + 4 <= nx; i += 4) {
      __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
      __m128i t0 = _mm_setzero_si128(), t1 = t0, t2 = t0, t3 = t0;
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t *b = block + static_cast<ptrdiff_t>(r) * bw;
        const uint8_t *s = search + (j + r) * stride + i;
        for (int32_t c = 0; c < i32Wide; c += 32) {
          const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + c));
          a0 = _mm256_add_epi64(
              a0, _mm256_sad_epu8(vb, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + c))));
          a1 = _mm256_add_epi64(
              a1, _mm256_sad_epu8(vb, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + c + 1))));
          a2 = _mm256_add_epi64(
              a2, _mm256_sad_epu8(vb, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + c + 2))));
          a3 = _mm256_add_epi64(
              a3, _mm256_sad_epu8(vb, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + c + 3))));
        }
        // Runs only when bw is not a multiple of 32. The tail sums go into the separate 128-bit
        // accumulators t0..t3, so the 256-bit loop needs no branch.
        if (i32Wide < bw) {
          t0 = _mm_add_epi64(t0, TailSad(b, s, i32Wide, bw));
          t1 = _mm_add_epi64(t1, TailSad(b, s + 1, i32Wide, bw));
          t2 = _mm_add_epi64(t2, TailSad(b, s + 2, i32Wide, bw));
          t3 = _mm_add_epi64(t3, TailSad(b, s + 3, i32Wide, bw));
        }
      }
      // The wide part and the tail part of each position are kept apart until this point and added
      // only here.
      sums[j * nx + i] = Total256(a0) + Total(t0);
      sums[j * nx + i + 1] = Total256(a1) + Total(t1);
      sums[j * nx + i + 2] = Total256(a2) + Total(t2);
      sums[j * nx + i + 3] = Total256(a3) + Total(t3);
    }
    for (; i < nx; ++i) {
      __m256i a = _mm256_setzero_si256();
      __m128i t = _mm_setzero_si128();
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t *b = block + static_cast<ptrdiff_t>(r) * bw;
        const uint8_t *s = search + (j + r) * stride + i;
        for (int32_t c = 0; c < i32Wide; c += 32) {
          a = _mm256_add_epi64(a, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + c)),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + c))));
        }
        if (i32Wide < bw) {
          t = _mm_add_epi64(t, TailSad(b, s, i32Wide, bw));
        }
      }
      sums[j * nx + i] = Total256(a) + Total(t);
    }
  }
}

// Any value other than SCALAR and AVX2 gives the SSE2 kernel. c_eKernel never holds AUTO, because
// both the constructor and SetKernel resolve it through BestKernel.
Kernel KernelOf(KTX_BlockMatchKernel p_eKernel) {
  switch (p_eKernel) {
  case KTX_BLOCK_MATCH_SCALAR:
    return KernelScalar;
  case KTX_BLOCK_MATCH_AVX2:
    return KernelAvx2;
  default:
    return KernelSse2;
  }
}

} // namespace

// The sums table starts empty, with a size of 0 x 0.
KTX_BlockMatcher::KTX_BlockMatcher() : c_eKernel(BestKernel()), c_i32Nx(0), c_i32Ny(0) {}

bool KTX_BlockMatcher::IsKernelAvailable(KTX_BlockMatchKernel p_eKernel) {
  switch (p_eKernel) {
  case KTX_BLOCK_MATCH_AUTO:
  case KTX_BLOCK_MATCH_SCALAR:
  case KTX_BLOCK_MATCH_SSE2: // part of every x86-64 processor
    return true;
  case KTX_BLOCK_MATCH_AVX2:
    // __builtin_cpu_init sets up the feature data that __builtin_cpu_supports reads, so the check
    // is valid even when it runs from static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }
  // Reached only for a value outside the enum's four names.
  return false;
}

KTX_BlockMatchKernel KTX_BlockMatcher::BestKernel() {
  // SSE2 is the fallback because IsKernelAvailable treats it as always present.
  return IsKernelAvailable(KTX_BLOCK_MATCH_AVX2) ? KTX_BLOCK_MATCH_AVX2 : KTX_BLOCK_MATCH_SSE2;
}

bool KTX_BlockMatcher::SetKernel(KTX_BlockMatchKernel p_eKernel) {
  if (!IsKernelAvailable(p_eKernel)) {
    return false;
  }
  // AUTO is resolved here, so GetKernel always reports the kernel actually in use.
  c_eKernel = p_eKernel == KTX_BLOCK_MATCH_AUTO ? BestKernel() : p_eKernel;
  return true;
}

int32_t KTX_BlockMatcher::Match(const uint8_t *p_pu8Block, int32_t p_i32BlockWidth, int32_t p_i32BlockHeight,
                                const uint8_t *p_pu8Plane, int32_t p_i32PlaneWidth, int32_t p_i32PlaneHeight,
                                int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny,
                                int32_t p_i32PreferredRow, KTX_BlockMatchResult *p_poResult) {
  // These are widened to 64 bits so that x0 + nx - 1 + bw and bw * bh in the check below cannot
  // overflow.
  const int64_t bw = p_i32BlockWidth;
  const int64_t bh = p_i32BlockHeight;
  const int64_t nx = p_i32Nx;
  const int64_t ny = p_i32Ny;
  // The last position, nx - 1, with its block must end inside the plane: for a plane width of 640,
  // block width 16 and x0 600, nx may be at most 25. The 2^24-byte cap keeps each sum at most 255
  // * 2^24, which is below 2^32.
  if (p_pu8Block == nullptr || p_pu8Plane == nullptr || p_poResult == nullptr || bw <= 0 || bw % 8 != 0 ||
      bh <= 0 || nx <= 0 || ny <= 0 || p_i32X0 < 0 || p_i32Y0 < 0 || p_i32X0 + nx - 1 + bw > p_i32PlaneWidth ||
      p_i32Y0 + ny - 1 + bh > p_i32PlaneHeight || p_i32PreferredRow < 0 || p_i32PreferredRow >= ny ||
      bw * bh > (int64_t{1} << 24)) { // every sum fits in 32 bits
    return KTX_RC_INVALID_PARAMETER;
  }
  try {
    // A failing allocation returns before c_i32Nx and c_i32Ny are updated.
    c_au32Sums.resize(static_cast<size_t>(nx * ny));
  } catch (const std::bad_alloc &) {
    return KTX_RC_MALLOC_FAILED;
  }
  c_i32Nx = p_i32Nx;
  c_i32Ny = p_i32Ny;
  uint32_t *s = c_au32Sums.data();
  // The plane is read as rows of exactly p_i32PlaneWidth bytes, so the search area starts y0 full
  // rows plus x0 bytes in, and the plane width serves as the stride.
  KernelOf(c_eKernel)(p_pu8Block, p_i32BlockWidth, p_i32BlockHeight,
                      p_pu8Plane + static_cast<ptrdiff_t>(p_i32Y0) * p_i32PlaneWidth + p_i32X0, p_i32PlaneWidth,
                      p_i32Nx, p_i32Ny, s);

  // Largest sum, each row's smallest, and the overall smallest (first on ties).
  uint32_t D = 0;
  // E starts at the largest uint32 so that the first sum replaces it; the strict comparison leaves
  // i0 and j0 at the first smallest sum in row-major order.
  uint32_t E = UINT32_MAX;
  int32_t i0 = 0;
  int32_t j0 = 0;
  // This is the largest of the row minima: when even the worst row has a minimum close to E, no
  // row stands out.
  uint32_t u32LargestRowMinimum = 0;
  for (int32_t j = 0; j < p_i32Ny; ++j) {
    uint32_t u32RowMinimum = UINT32_MAX;
    for (int32_t i = 0; i < p_i32Nx; ++i) {
      const uint32_t v = s[j * p_i32Nx + i];
      D = std::max(D, v);
      u32RowMinimum = std::min(u32RowMinimum, v);
      if (v < E) {
        E = v;
        i0 = i;
        j0 = j;
      }
    }
    u32LargestRowMinimum = std::max(u32LargestRowMinimum, u32RowMinimum);
  }
  // All rows fit about equally well: the vertical position carries no
  // information, so take the preferred row.
  if (u32LargestRowMinimum < E + (6 * (static_cast<uint64_t>(D) - E)) / 64) {
    // The threshold is E plus 6/64 of the range D - E. With E 100 and D 740 it is 160, so the
    // preferred row is taken only when every row's minimum is below 160. Its best column is then
    // searched again, keeping the first one on ties.
    j0 = p_i32PreferredRow;
    i0 = 0;
    for (int32_t i = 1; i < p_i32Nx; ++i) {
      if (s[j0 * p_i32Nx + i] < s[j0 * p_i32Nx + i0]) {
        i0 = i;
      }
    }
  }
  // Sub-pixel refinement by a parabola through the best sum and its neighbours.
  auto Refine = [](int32_t p_i32At, int64_t a, int64_t c, int64_t b) -> int32_t {
    // Offsets are in 1/256 pixel, so the whole position is scaled by 256 before the fraction is
    // added.
    const int32_t i32Whole = p_i32At * 256;
    // Only a strict minimum gives an upward parabola. Then a + b - 2c is positive and greater than
    // |a - b|, so the shift stays within half a pixel. With a 300, c 100 and b 200 the shift is
    // 25600 / 600 = 42 (truncated), toward the smaller neighbour b.
    if (c < a && c < b) {
      return i32Whole + static_cast<int32_t>(((a - b) * 256) / (2 * (a + b - 2 * c)));
    }
    return i32Whole;
  };
  const int64_t c = s[j0 * p_i32Nx + i0];
  p_poResult->i32OffsetX = i0 * 256;
  p_poResult->i32OffsetY = j0 * 256;
  // A position on the edge of the table has only one neighbour along that axis, so it stays at a
  // whole pixel.
  if (i0 > 0 && i0 < p_i32Nx - 1) {
    p_poResult->i32OffsetX = Refine(i0, s[j0 * p_i32Nx + i0 - 1], c, s[j0 * p_i32Nx + i0 + 1]);
  }
  if (j0 > 0 && j0 < p_i32Ny - 1) {
    p_poResult->i32OffsetY = Refine(j0, s[(j0 - 1) * p_i32Nx + i0], c, s[(j0 + 1) * p_i32Nx + i0]);
  }
  // This is the overall smallest sum E, even when the position came from the preferred row.
  p_poResult->u32Smallest = E;
  return KTX_RC_OK;
}
