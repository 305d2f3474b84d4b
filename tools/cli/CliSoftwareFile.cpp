/*
 * Parse reads two little-endian 32-bit words and a version text from fixed offsets in the header,
 * and counts every byte after the header as the image.
 */
#include "CliSoftwareFile.h"

#include "runtime/ReturnCode.h"

namespace {
uint32_t LittleEndian32(const uint8_t *p_pu8Data) {
  return uint32_t{p_pu8Data[0]} | (uint32_t{p_pu8Data[1]} << 8) | (uint32_t{p_pu8Data[2]} << 16) |
         (uint32_t{p_pu8Data[3]} << 24);
}
} // namespace

int32_t CCliSoftwareFile::Parse(const uint8_t *p_pu8Data, size_t p_uSize) {
  // A file exactly as long as the header passes this check, with an image size of 0.
  if (p_pu8Data == nullptr || p_uSize < c_u32HeaderLength) return KTX_RC_FILE_INVALID_FORMAT;
  c_u32LoadAddress = LittleEndian32(p_pu8Data + c_u32LoadAddressOffset);
  c_u32ProgramId = LittleEndian32(p_pu8Data + c_u32ProgramIdOffset);
  c_uImageSize = p_uSize - c_u32HeaderLength;
  return c_oVersion.FromText(reinterpret_cast<const char *>(p_pu8Data + c_u32VersionOffset),
                             KTX_Version::c_i32TextLength);
}
