/*
 * Checks and splits stereo snapshot JPEGs with TurboJPEG. Decode is shared by both public methods.
 * It validates the header and decodes to packed RGB with 3 bytes per pixel. ExtractCamera then
 * re-encodes the top or bottom half of those rows as a new JPEG.
 */
#include "CliSnapshotImage.h"

#include "runtime/ReturnCode.h"

#include <turbojpeg.h>

#include <cstddef>

int32_t CCliSnapshotImage::Decode(const std::vector<uint8_t> &p_rvu8Jpeg, int &p_riWidth, int &p_riHeight,
                                  std::vector<uint8_t> &p_rvu8Rgb) {
  p_rvu8Rgb.clear();
  tjhandle decoder = tjInitDecompress();
  if (decoder == nullptr) return KTX_RC_OPERATION_FAILED;
  int subsampling = 0;
  int colourspace = 0;
  int32_t rc = KTX_RC_OK;
  if (p_rvu8Jpeg.empty() ||
      tjDecompressHeader3(decoder, p_rvu8Jpeg.data(), static_cast<unsigned long>(p_rvu8Jpeg.size()), &p_riWidth,
                          &p_riHeight, &subsampling, &colourspace) != 0 ||
      p_riWidth <= 0 || p_riHeight < 2 || p_riHeight % 2 != 0 || p_riWidth > 8192 || p_riHeight > 8192) {
    rc = KTX_RC_FILE_INVALID_FORMAT;
  } else {
    p_rvu8Rgb.resize(static_cast<size_t>(p_riWidth) * static_cast<size_t>(p_riHeight) * 3);
    if (tjDecompress2(decoder, p_rvu8Jpeg.data(), static_cast<unsigned long>(p_rvu8Jpeg.size()), p_rvu8Rgb.data(),
                      p_riWidth, 0, p_riHeight, TJPF_RGB, 0) != 0) {
      rc = KTX_RC_FILE_INVALID_FORMAT;
    }
  }
  // The decoder is destroyed on every path after it is created.
  tjDestroy(decoder);
  return rc;
}

int32_t CCliSnapshotImage::Check(const std::vector<uint8_t> &p_rvu8Jpeg) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  return Decode(p_rvu8Jpeg, width, height, rgb);
}

int32_t CCliSnapshotImage::ExtractCamera(const std::vector<uint8_t> &p_rvu8Jpeg, int32_t p_i32Camera,
                                         int32_t p_i32Quality, std::vector<uint8_t> &p_rvu8Out) {
  p_rvu8Out.clear();
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  int32_t rc = Decode(p_rvu8Jpeg, width, height, rgb);
  if (rc != KTX_RC_OK) return rc;

  const int half = height / 2;
  // A 640 × 960 frame gives half = 480. The left camera starts at byte 0 and the right at 480 ×
  // 640 × 3 = 921600.
  const uint8_t *top = rgb.data() + static_cast<size_t>(p_i32Camera == 0 ? 0 : half) * static_cast<size_t>(width) * 3;
  tjhandle encoder = tjInitCompress();
  if (encoder == nullptr) return KTX_RC_OPERATION_FAILED;
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  // The quality is clamped to TurboJPEG's range of 1 to 100, so 0 becomes 1 and 150 becomes 100.
  const int quality = p_i32Quality < 1 ? 1 : p_i32Quality > 100 ? 100 : p_i32Quality;
  // A pitch of 0 tells TurboJPEG that the rows are packed at width × 3 bytes, which matches
  // Decode's buffer.
  if (tjCompress2(encoder, top, width, 0, half, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) == 0) {
    p_rvu8Out.assign(jpeg, jpeg + size);
  } else {
    rc = KTX_RC_OPERATION_FAILED;
  }
  // TurboJPEG allocated the output buffer, so it is freed with tjFree whether or not compression
  // succeeded.
  tjFree(jpeg);
  tjDestroy(encoder);
  return rc;
}
