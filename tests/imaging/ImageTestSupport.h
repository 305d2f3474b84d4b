#pragma once
// Small helpers shared by the image tests: files, byte patterns and frames
// whose every stored row can be told apart.

#include "imaging/BufferImage.h"
#include "imaging/ImageBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadFileBytes(const std::string &p_strPath) {
  std::ifstream in(p_strPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes) {
  std::ofstream out(p_strPath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(p_rvu8Bytes.data()), static_cast<std::streamsize>(p_rvu8Bytes.size()));
}

// The colour stored at (x, y) of a test frame: y in the red byte, x in green,
// the frame's tag in blue, so every pixel says where it came from.
inline uint32_t TagColor(int32_t p_i32X, int32_t p_i32Y, uint8_t p_u8Tag) {
  // 0x00BBGGRR packs the stored bytes b0 b1 b2 as b0 << 16 | b1 << 8 | b2.
  return (static_cast<uint32_t>(p_u8Tag) << 16) | ((static_cast<uint32_t>(p_i32X) & 255) << 8) |
         (static_cast<uint32_t>(p_i32Y) & 255);
}

inline KTX_ImageBitmap *MakeTaggedBitmap(int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount,
                                         uint8_t p_u8Tag) {
  auto *poBitmap = new KTX_ImageBitmap();
  EXPECT_EQ(poBitmap->Create(p_i32Width, p_i32Height, p_i32BitCount), 0);
  for (int32_t y = 0; y < p_i32Height; ++y) {
    for (int32_t x = 0; x < p_i32Width; ++x) {
      poBitmap->SetPixel(x, y, TagColor(x, y, p_u8Tag));
    }
  }
  return poBitmap;
}

inline std::vector<uint8_t> DataBytes(const KTX_Image &p_roImage) {
  const KTX_BufferImage *poData = p_roImage.GetData();
  if (poData == nullptr) {
    return {};
  }
  return {poData->GetData(), poData->GetData() + poData->GetSize()};
}

// The image-buffer allocation that follows p_i32After successful ones fails,
// while this object lives: the way to reach the paths of a memory shortage.
class AllocationFailure {
public:
  explicit AllocationFailure(int32_t p_i32After) { KTX_BufferImage::FailAllocationAfter(p_i32After); }
  ~AllocationFailure() { KTX_BufferImage::FailAllocationAfter(-1); }
  AllocationFailure(const AllocationFailure &) = delete;
  AllocationFailure &operator=(const AllocationFailure &) = delete;
};
