// Feeds outside bytes to the software file header reader (the first 118 bytes
// of a ".ktxbin" file) and checks that whatever it accepts gives a version that
// renders, and a final mode only for the programs it knows.

#include "FuzzRequire.h"
#include "operations/SoftwareUpdater.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = (SetLogFileName("/dev/null"), true);
  (void)quiet;
  const int32_t count = size > 4096 ? 4096 : static_cast<int32_t>(size);
  KTX_SoftwareFileHeader header;
  const int32_t rc = KTX_SoftwareUpdater::ParseHeader(data, count, header);
  if (count < KTX_SoftwareUpdater::c_i32HeaderLength) {
    Require(rc == KTX_RC_FILE_INVALID_FORMAT);
    return 0;
  }
  if (rc == KTX_RC_OK) {
    Require(!header.oVersion.GetDisplay().empty());
    for (bool serial : {false, true}) {
      const int32_t mode = KTX_SoftwareUpdater::FinalMode(header.u32ProgramId, serial);
      Require((mode != 0) == (header.u32ProgramId >= 1 && header.u32ProgramId <= 3));
    }
  }
  return 0;
}
