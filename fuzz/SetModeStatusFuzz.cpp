// Feeds outside bytes, as the payload of a sensor's answer, to the status
// decoder of the mode change (program id, program mode, time of last boot)
// and checks that it never accepts a payload with bytes left over.

#include "link/MessageSupervisor.h"
#include "operations/ComSetMode.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = (SetLogFileName("/dev/null"), true);
  (void)quiet;
  KTX_MessageSupervisor *response = KTX_MessageSupervisor::NewMessage();
  if (response == nullptr) {
    return 0;
  }
  const int32_t count = size > 1500 ? 1500 : static_cast<int32_t>(size);
  if (count > 0 && response->PutBytes(data, count) != KTX_RC_OK) {
    response->Delete();
    return 0;
  }
  response->RewindPayload();
  uint32_t program = 0;
  uint32_t mode = 0;
  KTX_DateTime boot;
  if (KTX_ComSetMode::DecodeStatus(*response, program, mode, boot) == KTX_RC_OK && response->GetRemaining() != 0) {
    __builtin_trap();
  }
  response->Delete();
  return 0;
}
