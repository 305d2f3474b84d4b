// What tarnvel makes of the files a sensor sends: the operation log split into
// entries, and a snapshot checked and cut into one camera's half. Neither may crash or
// read outside the bytes, whatever they are.

#include "CliOperationLog.h"
#include "CliSnapshotImage.h"

#include "runtime/ReturnCode.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_pu8Data, size_t p_uSize) {
  const std::vector<std::string> entries = CCliOperationLog::Split(p_pu8Data, p_uSize);
  size_t total = 0;
  for (const std::string &entry : entries) {
    if (entry.size() > CCliOperationLog::c_uMaxEntryLength) std::abort();
    total += 1;
  }
  if (total > p_uSize) std::abort();

  const std::vector<uint8_t> jpeg(p_pu8Data, p_pu8Data + p_uSize);
  std::vector<uint8_t> half;
  const int32_t rc = CCliSnapshotImage::ExtractCamera(jpeg, static_cast<int32_t>(p_uSize & 1), 75, half);
  if (rc == KTX_RC_OK && half.empty()) std::abort();
  if (rc != KTX_RC_OK && !half.empty()) std::abort();
  // The check before a whole snapshot is saved decodes exactly what the cut does.
  const int32_t checked = CCliSnapshotImage::Check(jpeg);
  if (checked == KTX_RC_FILE_INVALID_FORMAT && rc != KTX_RC_FILE_INVALID_FORMAT) std::abort();
  if (rc == KTX_RC_OK && checked != KTX_RC_OK) std::abort();
  return 0;
}
