/*
 * Builds and checks software images. An image is a fixed-length record (magic, program id, binary
 * version, total length) followed by the body. A software file puts a header with the load
 * address, program id and version text before such an image.
 */
#include "sensor-sim/SimSoftwareImage.h"

#include "runtime/ByteOrder.h"
#include "runtime/ReturnCode.h"

#include <cstring>

namespace {

const char c_acImageMagic[8] = {'K', 'T', 'X', 'I', 'M', 'A', 'G', 'E'};
const char c_acFileMagic[4] = {'K', 'T', 'X', 'B'};

} // namespace

int32_t KTX_SimSoftwareImage::ReadRecord(const uint8_t *p_pu8Image, uint32_t p_u32Length, uint32_t *p_pu32ProgramId,
                                         KTX_Version *p_poVersion) {
  // Rejects a null image, one shorter than the record, or one with a wrong magic, using
  // KTX_RC_FILE_INVALID_FORMAT.
  if (p_pu8Image == nullptr || p_u32Length < static_cast<uint32_t>(c_i32RecordLength) ||
      std::memcmp(p_pu8Image, c_acImageMagic, sizeof c_acImageMagic) != 0) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  const uint32_t programId = KTX_ByteOrder::LoadLe32(p_pu8Image + 8);
  // The program id must be 1 to 3, byte 27 zero, and the stored length exactly p_u32Length, so an
  // image with bytes appended fails.
  if (programId < 1 || programId > 3 || p_pu8Image[27] != 0 || KTX_ByteOrder::LoadLe32(p_pu8Image + 28) != p_u32Length) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  KTX_Version version;
  if (version.FromBinary(p_pu8Image + 12, KTX_Version::c_i32BinaryLength) != KTX_RC_OK) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // Outputs are written only after every check passes, and either may be null.
  if (p_pu32ProgramId != nullptr) {
    *p_pu32ProgramId = programId;
  }
  if (p_poVersion != nullptr) {
    *p_poVersion = version;
  }
  return KTX_RC_OK;
}

// Round-trips the version through its text form so the result equals what parsing that text gives.
// If ToText fails, the version comes back unchanged.
KTX_Version KTX_SimSoftwareImage::Normalize(const KTX_Version &p_roVersion) {
  char text[KTX_Version::c_i32TextLength + 1];
  KTX_Version normal = p_roVersion;
  if (p_roVersion.ToText(text, sizeof text) == KTX_RC_OK) {
    normal.FromText(text, KTX_Version::c_i32TextLength);
  }
  return normal;
}

std::vector<uint8_t> KTX_SimSoftwareImage::BuildImage(uint32_t p_u32ProgramId, const KTX_Version &p_roVersion,
                                                      const std::vector<uint8_t> &p_rvu8Body) {
  // Zero-filled, so record bytes not set below stay 0.
  std::vector<uint8_t> image(c_i32RecordLength + p_rvu8Body.size(), 0);
  std::memcpy(image.data(), c_acImageMagic, sizeof c_acImageMagic);
  KTX_ByteOrder::StoreLe32(image.data() + 8, p_u32ProgramId);
  Normalize(p_roVersion).ToBinary(image.data() + 12);
  // The stored length is the whole image, record included: a 100-byte body gives c_i32RecordLength
  // + 100.
  KTX_ByteOrder::StoreLe32(image.data() + 28, static_cast<uint32_t>(image.size()));
  if (!p_rvu8Body.empty()) {
    std::memcpy(image.data() + c_i32RecordLength, p_rvu8Body.data(), p_rvu8Body.size());
  }
  return image;
}

std::vector<uint8_t> KTX_SimSoftwareImage::BuildSoftwareFile(uint32_t p_u32ProgramId, const KTX_Version &p_roVersion,
                                                             const std::vector<uint8_t> &p_rvu8Body) {
  const std::vector<uint8_t> image = BuildImage(p_u32ProgramId, p_roVersion, p_rvu8Body);
  std::vector<uint8_t> file(c_i32FileHeaderLength, 0);
  // Bytes the wizard leaves alone: a magic, a format number and the image length.
  std::memcpy(file.data(), c_acFileMagic, sizeof c_acFileMagic);
  KTX_ByteOrder::StoreLe32(file.data() + 4, 1);
  KTX_ByteOrder::StoreLe32(file.data() + 8, static_cast<uint32_t>(image.size()));
  // The load address goes at offset 12 and the program id at 28, after the image length at 8.
  KTX_ByteOrder::StoreLe32(file.data() + 12, LoadAddress(p_u32ProgramId));
  KTX_ByteOrder::StoreLe32(file.data() + 28, p_u32ProgramId);
  char text[KTX_Version::c_i32TextLength + 1];
  // The header carries the version's text as given, not the normalized form stored in the image.
  p_roVersion.ToText(text, sizeof text);
  std::memcpy(file.data() + 80, text, KTX_Version::c_i32TextLength);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// Any id other than 1 or 2 gets the third address.
uint32_t KTX_SimSoftwareImage::LoadAddress(uint32_t p_u32ProgramId) {
  switch (p_u32ProgramId) {
  case 1:
    return 0x42000000u;
  case 2:
    return 0x42400000u;
  default:
    return 0x42800000u;
  }
}
