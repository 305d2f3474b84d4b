// Feeds outside bytes (a --description given on the emulator's command line) to
// the emulator's UTF-8 decoder: what it accepts must come back byte for byte
// through the wizard's UTF-16 to UTF-8 conversion, and what it refuses leaves
// nothing behind and names a byte inside the text.

#include "FuzzRequire.h"
#include "sensor-sim/SimUtf8.h"

#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size > 4096 ? 4096 : size);
  std::u16string units;
  size_t at = 0;
  const int32_t rc = KTX_SimUtf8::ToUtf16(text, units, false, &at);
  if (rc != KTX_RC_OK) {
    Require(rc == KTX_RC_INVALID_PARAMETER);
    Require(units.empty());
    Require(at < text.size());
    return 0;
  }
  Require(units.size() <= text.size());
  if (text.find('\0') == std::string::npos && !units.empty()) {
    KTX_StringAscii back;
    back.SetStackVariable();
    Require(back.AppendWide(reinterpret_cast<const uint16_t *>(units.data()), static_cast<int32_t>(units.size())) ==
            KTX_RC_OK);
    Require(back.GetText() != nullptr && text == back.GetText());
  }
  // With surrogate code points let through, valid UTF-8 decodes the same.
  std::u16string lenient;
  Require(KTX_SimUtf8::ToUtf16(text, lenient, true) == KTX_RC_OK && lenient == units);
  return 0;
}
