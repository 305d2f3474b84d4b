#pragma once
// The header of a sensor software file (".ktxbin") as the wizard reads it: 118
// bytes before the image, holding the image's load address, its program id and
// its version (the padded 37-character text form of a version record).

#include "runtime/Version.h"

#include <cstddef>
#include <cstdint>

class CCliSoftwareFile {
public:
  static constexpr uint32_t c_u32HeaderLength = 118;
  static constexpr uint32_t c_u32LoadAddressOffset = 12;
  static constexpr uint32_t c_u32ProgramIdOffset = 28;
  static constexpr uint32_t c_u32VersionOffset = 80;

  // Reads the header from the file's first p_uSize bytes (p_uSize is the whole
  // file's length). KTX_RC_FILE_INVALID_FORMAT for a file shorter than the
  // header, else the version text's error.
  int32_t Parse(const uint8_t *p_pu8Data, size_t p_uSize);

  uint32_t GetLoadAddress() const { return c_u32LoadAddress; }
  uint32_t GetProgramId() const { return c_u32ProgramId; }
  const KTX_Version &GetVersion() const { return c_oVersion; }
  size_t GetImageSize() const { return c_uImageSize; }

private:
  uint32_t c_u32LoadAddress = 0;
  uint32_t c_u32ProgramId = 0;
  KTX_Version c_oVersion;
  size_t c_uImageSize = 0;
};
