/*
 * Loads and saves configuration token files. ReadBytes pulls a whole file into memory with a 64
 * MiB cap, and WriteBytes sends bytes either to standard output or through KTX_FileReplace. Load
 * runs ReadBytes and then KTX_ConfigTokenFile::Decode; Save runs Encode and then WriteBytes. Each
 * step runs only if the previous one returned KTX_RC_OK.
 */
#include "CliConfigFile.h"

#include "config/ConfigDevice.h"
#include "config/ConfigTokenFile.h"
#include "runtime/FileReplace.h"
#include "runtime/ReturnCode.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Reads in 64 KiB chunks and retries reads cut short by a signal. ENOENT maps to
// KTX_RC_FILE_NOT_FOUND, and any other open failure maps to KTX_RC_FILE_OPEN_FAILED.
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
    // The cap is checked before appending. For example, holding 67,100,000 bytes, a full chunk
    // gives 67,165,536, which exceeds 67,108,864, so reading stops with KTX_RC_FILE_TOO_BIG.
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
    // Flushing first makes text already buffered in stdout come out before these bytes, which go
    // straight to the descriptor.
    std::fflush(stdout);
    size_t done = 0;
    while (done < p_rvu8Bytes.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, p_rvu8Bytes.data() + done, p_rvu8Bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as failure, so the loop cannot spin without progress.
      if (n <= 0) return KTX_RC_FILE_GENERIC_ERROR;
      done += static_cast<size_t>(n);
    }
    return KTX_RC_OK;
  }
  return KTX_FileReplace::Write(p_strPath, p_rvu8Bytes.data(), p_rvu8Bytes.size());
}

std::string CCliConfigFile::RefusalHint(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_FILE_NOT_FOUND:
  case KTX_RC_FILE_OPEN_FAILED:
  case KTX_RC_FILE_GENERIC_ERROR:
  case KTX_RC_FILE_TOO_BIG:
    // An empty text means the caller gives no file-format hint for these file-access codes.
    return {};
  default:
    return "it is not a configuration token file (.ktxcfg, as config new or "
           "config read write them) or it is "
           "damaged";
  }
}

int32_t CCliConfigFile::Load(const std::string &p_strPath, std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot,
                             uint32_t *p_pu32Encoding, KTX_DateTime *p_poFileDate) {
  std::vector<uint8_t> bytes;
  const int32_t rc = ReadBytes(p_strPath, bytes);
  return rc != KTX_RC_OK ? rc : KTX_ConfigTokenFile::Decode(bytes, p_rpoRoot, p_pu32Encoding, p_poFileDate);
}

int32_t CCliConfigFile::Save(const std::string &p_strPath, KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding,
                             const KTX_DateTime *p_poFileDate) {
  std::vector<uint8_t> bytes;
  const int32_t rc = KTX_ConfigTokenFile::Encode(p_roRoot, p_u32Encoding, bytes, p_poFileDate);
  return rc != KTX_RC_OK ? rc : WriteBytes(p_strPath, bytes);
}
