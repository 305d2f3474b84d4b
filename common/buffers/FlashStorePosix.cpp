/*
 * Emulates a fixed-size flash region with a file that is mapped shared into memory, opened lazily
 * on the first read. One process-wide FlashMapping holds the mutex, the optional path override,
 * the descriptor and the mapped window, and each public method takes its lock before touching
 * them. ReadFlash checks the requested range against c_u32BaseAddress and c_u32Size, maps on
 * demand through MapLocked and copies out of the window. SetBackingFilePath drops any current
 * mapping, so the next read opens the newly named file.
 */
#include "buffers/FlashStore.h"

#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// State shared by all calls: iHandle is -1 and pu8Window null whenever nothing is open, and Unmap
// restores both; an empty strOverride means the default path.
struct FlashMapping {
  std::mutex oLock;
  std::string strOverride;
  int iHandle = -1;
  uint8_t *pu8Window = nullptr;
};

// Never destroyed: the mapping stays valid for code that runs during exit.
FlashMapping &Mapping() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static FlashMapping *s_poMapping = new FlashMapping();
  return *s_poMapping;
}

std::string DefaultPath() { return KTX_Path::ProgramDirectory() + KTX_FlashStore::c_szFileName; }

// Releases whichever of the window and the descriptor exist, so MapLocked can call it after any
// failing step; closing the descriptor also drops the flock taken on it.
void Unmap(FlashMapping &roMapping) {
  if (roMapping.pu8Window != nullptr) {
    munmap(roMapping.pu8Window, KTX_FlashStore::c_u32Size);
    roMapping.pu8Window = nullptr;
  }
  if (roMapping.iHandle >= 0) {
    close(roMapping.iHandle);
    roMapping.iHandle = -1;
  }
}

// Brings the file up to the full window, erased. An existing shorter file keeps
// its bytes; only the part beyond it is erased.
bool Extend(int iHandle, off_t iFrom) {
  // A 64 KiB block of 0xFF bytes, the erased value, written repeatedly; with 100000 bytes still
  // missing the chunks are 65536 and then 34464.
  uint8_t au8Block[65536];
  std::memset(au8Block, 0xFF, sizeof au8Block);
  off_t iAt = iFrom;
  while (iAt < static_cast<off_t>(KTX_FlashStore::c_u32Size)) {
    const size_t uChunk =
        static_cast<size_t>(std::min<off_t>(static_cast<off_t>(sizeof au8Block), KTX_FlashStore::c_u32Size - iAt));
    // pwrite at an explicit offset: EINTR retries the same chunk, a short write advances iAt by
    // what was written, and zero or any other error fails.
    const ssize_t iWritten = pwrite(iHandle, au8Block, uChunk, iAt);
    if (iWritten < 0 && errno == EINTR) {
      continue;
    }
    if (iWritten <= 0) {
      return false;
    }
    iAt += iWritten;
  }
  return true;
}

// Caller holds oLock. Open with create, exclusive non-blocking flock, fstat, extend if short, then
// mmap shared so writes to the window reach the file; a longer file is not truncated and only its
// first c_u32Size bytes are mapped.
int32_t MapLocked(FlashMapping &roMapping) {
  if (roMapping.pu8Window != nullptr) {
    return KTX_RC_OK;
  }
  const std::string strPath = roMapping.strOverride.empty() ? DefaultPath() : roMapping.strOverride;
  roMapping.iHandle = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (roMapping.iHandle < 0) {
    return KTX_RC_OPERATION_FAILED;
  }
  struct stat oStat {};
  // Exclusive use: another program holding the file makes this one fail.
  if (flock(roMapping.iHandle, LOCK_EX | LOCK_NB) != 0 || fstat(roMapping.iHandle, &oStat) != 0 ||
      !S_ISREG(oStat.st_mode) ||
      (oStat.st_size < static_cast<off_t>(KTX_FlashStore::c_u32Size) && !Extend(roMapping.iHandle, oStat.st_size))) {
    Unmap(roMapping);
    return KTX_RC_OPERATION_FAILED;
  }
  void *pvWindow = mmap(nullptr, KTX_FlashStore::c_u32Size, PROT_READ | PROT_WRITE, MAP_SHARED, roMapping.iHandle, 0);
  if (pvWindow == MAP_FAILED) {
    Unmap(roMapping);
    return KTX_RC_OPERATION_FAILED;
  }
  roMapping.pu8Window = static_cast<uint8_t *>(pvWindow);
  return KTX_RC_OK;
}

} // namespace

int32_t KTX_FlashStore::ReadFlash(uint32_t p_u32Address, uint32_t p_u32Count, uint8_t *p_pu8Destination) {
  // Summed in 64 bits so the end cannot wrap: 0xFFFFFFF0 plus 0x20 is 0x100000010 and is rejected
  // instead of becoming 0x10.
  const uint64_t u64End = static_cast<uint64_t>(p_u32Address) + p_u32Count;
  if (p_u32Address < c_u32BaseAddress || p_u32Count == 0 || p_pu8Destination == nullptr ||
      u64End > static_cast<uint64_t>(c_u32BaseAddress) + c_u32Size) {
    return KTX_RC_INVALID_PARAMETER;
  }
  FlashMapping &roMapping = Mapping();
  std::lock_guard<std::mutex> oLock(roMapping.oLock);
  const int32_t i32Result = MapLocked(roMapping);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // The range is checked above, so the copy stays inside the window.
  std::memcpy(p_pu8Destination, roMapping.pu8Window + (p_u32Address - c_u32BaseAddress), p_u32Count);
  return KTX_RC_OK;
}

// Reports the path the next mapping would use without opening it.
std::string KTX_FlashStore::GetBackingFilePath() {
  FlashMapping &roMapping = Mapping();
  std::lock_guard<std::mutex> oLock(roMapping.oLock);
  return roMapping.strOverride.empty() ? DefaultPath() : roMapping.strOverride;
}

void KTX_FlashStore::SetBackingFilePath(const std::string &p_strPath) {
  FlashMapping &roMapping = Mapping();
  std::lock_guard<std::mutex> oLock(roMapping.oLock);
  // The old file's mapping is dropped first; the next ReadFlash maps the new path, and an empty
  // path returns to the default.
  Unmap(roMapping);
  roMapping.strOverride = p_strPath;
}
