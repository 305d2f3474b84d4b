#pragma once
// A sensor snapshot is one JPEG frame with the left camera's picture above the
// right camera's. This checks that it decodes, and cuts one camera's half out
// of it and encodes it again.

#include <cstdint>
#include <vector>

class CCliSnapshotImage {
public:
  // KTX_RC_OK when the bytes decode as a JPEG image of even height (both
  // cameras' picture); KTX_RC_FILE_INVALID_FORMAT when they do not.
  static int32_t Check(const std::vector<uint8_t> &p_rvu8Jpeg);
  // p_i32Camera 0 left, 1 right. KTX_RC_FILE_INVALID_FORMAT when the bytes are
  // no JPEG image of even height; KTX_RC_OPERATION_FAILED when encoding fails.
  static int32_t ExtractCamera(const std::vector<uint8_t> &p_rvu8Jpeg, int32_t p_i32Camera, int32_t p_i32Quality,
                               std::vector<uint8_t> &p_rvu8Out);

private:
  static int32_t Decode(const std::vector<uint8_t> &p_rvu8Jpeg, int &p_riWidth, int &p_riHeight,
                        std::vector<uint8_t> &p_rvu8Rgb);
};
