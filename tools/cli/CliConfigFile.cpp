#include "CliConfigFile.h"

#include "app/RuntimeDriver.h"
#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/Config.h"
#include "config/ConfigDevice.h"
#include "runtime/DateTime.h"
#include "runtime/FileReplace.h"
#include "runtime/ReturnCode.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int32_t CCliConfigFile::ReadBytes(const std::string &p_strPath, std::vector<uint8_t> &p_rvu8Bytes) {
  p_rvu8Bytes.clear();
  const int fd = ::open(p_strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? KTX_RC_FILE_NOT_FOUND : KTX_RC_FILE_OPEN_FAILED;
  uint8_t chunk[65536];
  int32_t rc = KTX_RC_OK;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = KTX_RC_FILE_GENERIC_ERROR;
      break;
    }
    if (n == 0) break;
    if (p_rvu8Bytes.size() + static_cast<size_t>(n) > 64u * 1024u * 1024u) {
      rc = KTX_RC_FILE_TOO_BIG;
      break;
    }
    p_rvu8Bytes.insert(p_rvu8Bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return rc;
}

int32_t CCliConfigFile::WriteBytes(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes) {
  if (p_strPath == "-") {
    std::fflush(stdout);
    size_t done = 0;
    while (done < p_rvu8Bytes.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, p_rvu8Bytes.data() + done, p_rvu8Bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return KTX_RC_FILE_GENERIC_ERROR;
      done += static_cast<size_t>(n);
    }
    return KTX_RC_OK;
  }
  return KTX_FileReplace::Write(p_strPath, p_rvu8Bytes.data(), p_rvu8Bytes.size());
}

int32_t CCliConfigFile::Decode(const std::vector<uint8_t> &p_rvu8Bytes, std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot,
                               uint32_t *p_pu32Encoding, KTX_DateTime *p_poFileDate) {
  p_rpoRoot.reset();
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  uint32_t count = static_cast<uint32_t>(p_rvu8Bytes.size());
  int32_t rc = count > 0 ? heap.Write(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
  if (rc != KTX_RC_OK) return rc;
  KTX_BufferToken token;
  token.SetStackVariable();
  // The text encoding needs the configuration's keywords before any node exists.
  KTX_Config::InstallKeywords();
  KTX_Config *root = nullptr;
  rc = ReadTokenFile(&token, &heap, p_poFileDate, &root);
  if (p_pu32Encoding != nullptr) *p_pu32Encoding = token.GetReadEncoding();
  auto *device = dynamic_cast<KTX_ConfigDevice *>(root);
  if (device == nullptr) {
    delete root;
    return rc != KTX_RC_OK ? rc : KTX_RC_FILE_INVALID_FORMAT;
  }
  p_rpoRoot.reset(device);
  if (rc == KTX_RC_OK) rc = device->Finalize();
  return rc;
}

int32_t CCliConfigFile::Encode(KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding, std::vector<uint8_t> &p_rvu8Bytes,
                               const KTX_DateTime *p_poFileDate) {
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  KTX_BufferToken token;
  token.SetStackVariable();
  token.SetWriteEncoding(p_u32Encoding);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const KTX_DateTime current(static_cast<int16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                         static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                         static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec));
  int32_t rc = WriteTokenFile(&token, &heap, KTX_RuntimeDriver::GetProgramVersion(),
                              p_poFileDate != nullptr ? *p_poFileDate : current, &p_roRoot);
  if (rc != KTX_RC_OK) return rc;
  uint32_t remaining = 0;
  uint32_t total = 0;
  rc = heap.GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) return rc;
  p_rvu8Bytes.resize(remaining);
  uint32_t count = remaining;
  return remaining > 0 ? heap.Read(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
}

std::string CCliConfigFile::RefusalHint(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_FILE_NOT_FOUND:
  case KTX_RC_FILE_OPEN_FAILED:
  case KTX_RC_FILE_GENERIC_ERROR:
  case KTX_RC_FILE_TOO_BIG:
    return {};
  default:
    return "it is not a configuration token file (.ktxcfg, as config new or config read write them) or it is "
           "damaged";
  }
}

int32_t CCliConfigFile::Load(const std::string &p_strPath, std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot,
                             uint32_t *p_pu32Encoding, KTX_DateTime *p_poFileDate) {
  std::vector<uint8_t> bytes;
  const int32_t rc = ReadBytes(p_strPath, bytes);
  return rc != KTX_RC_OK ? rc : Decode(bytes, p_rpoRoot, p_pu32Encoding, p_poFileDate);
}

int32_t CCliConfigFile::Save(const std::string &p_strPath, KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding,
                             const KTX_DateTime *p_poFileDate) {
  std::vector<uint8_t> bytes;
  const int32_t rc = Encode(p_roRoot, p_u32Encoding, bytes, p_poFileDate);
  return rc != KTX_RC_OK ? rc : WriteBytes(p_strPath, bytes);
}
