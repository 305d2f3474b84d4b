#pragma once
// The stacked snapshot the picture benchmarks decode (640 x 960, the waiting
// area, JPEG quality 90) and their common baseline: TurboJPEG decoding the
// same file into a plain top-down RGB buffer with a handle kept between calls.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

class CBenchSnapshot {
public:
  static constexpr int32_t c_i32Width = 640;
  static constexpr int32_t c_i32Height = 960;

  // The file's bytes, rendered once.
  static const std::vector<uint8_t> &Jpeg();
  // True when the file decodes as the wizard decodes it (a KTX_ImageJpeg's
  // bitmap) to a picture of the stated size whose pixels equal the baseline's;
  // else says what differs on stderr.
  static bool DecodesAsTheWizardDoes();
  // The baseline's benchmark body.
  static void DecodePlain(benchmark::State &p_roState);
};
