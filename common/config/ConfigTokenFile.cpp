/*
 * Converts between a token file's bytes and a KTX_ConfigDevice tree through a stack heap buffer
 * and a token reader and writer. Decode copies the bytes into the heap, reads the tree and keeps
 * it only when the root is a device configuration. Encode writes the tree in the chosen encoding
 * with a version and a file date, then drains the heap into a byte vector. ToText chains the two,
 * carrying the decoded file date across so a conversion does not restamp the file.
 */
#include "config/ConfigTokenFile.h"

#include "app/RuntimeDriver.h"
#include "buffers/BufferBytes.h"
#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/Config.h"
#include "config/ConfigDevice.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <ctime>

int32_t KTX_ConfigTokenFile::Decode(const std::vector<uint8_t> &p_rvu8Bytes,
                                    std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot, uint32_t *p_pu32Encoding,
                                    KTX_DateTime *p_poFileDate) {
  // Cleared first, so the caller's pointer is empty on every path that ends before a device is
  // found.
  p_rpoRoot.reset();
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  uint32_t count = static_cast<uint32_t>(p_rvu8Bytes.size());
  // Empty input skips the write and leaves the heap empty for ReadTokenFile.
  int32_t rc = count > 0 ? heap.Write(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
  if (rc != KTX_RC_OK) return rc;
  KTX_BufferToken token;
  token.SetStackVariable();
  // The text encoding needs the configuration's keywords before any node
  // exists.
  KTX_Config::InstallKeywords();
  KTX_Config *root = nullptr;
  rc = ReadTokenFile(&token, &heap, p_poFileDate, &root);
  // The encoding is reported even when reading failed.
  if (p_pu32Encoding != nullptr) *p_pu32Encoding = token.GetReadEncoding();
  auto *device = dynamic_cast<KTX_ConfigDevice *>(root);
  // A root of another type, or none, is deleted here; a read error code takes precedence over the
  // format error.
  if (device == nullptr) {
    delete root;
    return rc != KTX_RC_OK ? rc : KTX_RC_FILE_INVALID_FORMAT;
  }
  // The device goes to the caller even after a failed read, and Finalize runs only after a clean
  // one.
  p_rpoRoot.reset(device);
  if (rc == KTX_RC_OK) rc = device->Finalize();
  return rc;
}

int32_t KTX_ConfigTokenFile::Encode(KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding,
                                    std::vector<uint8_t> &p_rvu8Bytes, const KTX_DateTime *p_poFileDate) {
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  KTX_BufferToken token;
  token.SetStackVariable();
  token.SetWriteEncoding(p_u32Encoding);
  // Taken even when p_poFileDate is given; tm_year counts from 1900 and tm_mon from 0, hence the
  // +1900 and +1.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const KTX_DateTime current(static_cast<int16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                             static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                             static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec));
  int32_t rc = WriteTokenFile(&token, &heap, KTX_RuntimeDriver::GetProgramVersion(),
                              p_poFileDate != nullptr ? *p_poFileDate : current, &p_roRoot);
  if (rc != KTX_RC_OK) return rc;
  return KTX_BufferBytes::Read(heap, p_rvu8Bytes);
}

int32_t KTX_ConfigTokenFile::ToText(const std::vector<uint8_t> &p_rvu8Bytes, std::vector<uint8_t> &p_rvu8Text) {
  std::unique_ptr<KTX_ConfigDevice> root;
  KTX_DateTime fileDate;
  const int32_t rc = Decode(p_rvu8Bytes, root, nullptr, &fileDate);
  // The decoded file date is handed to Encode so the text keeps it; after a failed decode nothing
  // is encoded.
  return rc != KTX_RC_OK ? rc : Encode(*root, KTX_BufferToken::c_u32EncodingText, p_rvu8Text, &fileDate);
}
