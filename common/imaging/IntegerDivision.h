#pragma once
// Integer quotients rounded towards minus infinity, for the exact
// rasterisation of triangles and region sides.

#include <cstdint>

class KTX_IntegerDivision {
public:
  // floor(n / d) for d > 0.
  static int64_t FloorDiv(int64_t p_i64N, int64_t p_i64D) {
    return p_i64N >= 0 ? p_i64N / p_i64D : -((-p_i64N + p_i64D - 1) / p_i64D);
  }
};
