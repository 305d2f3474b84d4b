#pragma once
// Block matching by sums of absolute differences: a reference block (8·k
// bytes wide, stored row after row) is laid over every position of a search
// area in a byte plane, and the position where it fits best is refined to a
// sub-pixel offset from its neighbours' sums. The table of sums stays behind
// for inspection. The kernel is chosen at run time (AVX2 where the processor
// has it, SSE2 otherwise); the scalar kernel is kept for checking them.

#include <cstdint>
#include <vector>

enum KTX_BlockMatchKernel : int32_t {
  KTX_BLOCK_MATCH_AUTO = 0,
  KTX_BLOCK_MATCH_SCALAR = 1,
  KTX_BLOCK_MATCH_SSE2 = 2,
  KTX_BLOCK_MATCH_AVX2 = 3,
};

struct KTX_BlockMatchResult {
  int32_t i32OffsetX; // best position in the search area, 1/256 pixel
  int32_t i32OffsetY;
  uint32_t u32Smallest; // smallest sum of the table
};

class KTX_BlockMatcher {
public:
  KTX_BlockMatcher();

  // Matches the p_i32BlockWidth x p_i32BlockHeight block over NX x NY
  // positions whose top-left corners start at (x0, y0) of the plane. When all
  // rows of positions match about equally well, the best position of the
  // preferred row is taken. KTX_RC_INVALID_PARAMETER, without matching, for a
  // block width that is not a positive multiple of 8, an empty search or a
  // search area that leaves the plane.
  int32_t Match(const uint8_t *p_pu8Block, int32_t p_i32BlockWidth, int32_t p_i32BlockHeight,
                const uint8_t *p_pu8Plane, int32_t p_i32PlaneWidth, int32_t p_i32PlaneHeight, int32_t p_i32X0,
                int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny, int32_t p_i32PreferredRow,
                KTX_BlockMatchResult *p_poResult);

  // The sums of the last match, NY rows of NX.
  const uint32_t *GetSums() const { return c_au32Sums.data(); }
  int32_t GetSumsWidth() const { return c_i32Nx; }
  int32_t GetSumsHeight() const { return c_i32Ny; }

  // Forces a kernel for this matcher; false (and no change) when the
  // processor lacks it. AUTO returns to the best available one.
  bool SetKernel(KTX_BlockMatchKernel p_eKernel);
  KTX_BlockMatchKernel GetKernel() const { return c_eKernel; }
  static bool IsKernelAvailable(KTX_BlockMatchKernel p_eKernel);
  static KTX_BlockMatchKernel BestKernel();

private:
  KTX_BlockMatchKernel c_eKernel;
  std::vector<uint32_t> c_au32Sums;
  int32_t c_i32Nx;
  int32_t c_i32Ny;
};
