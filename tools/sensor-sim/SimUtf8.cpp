/*
 * Decodes UTF-8 one character at a time, checking each lead byte, its continuation bytes and the
 * resulting code point, and appends one or two UTF-16 units. The first failure clears the output
 * and reports where that character began.
 */
#include "sensor-sim/SimUtf8.h"

#include "runtime/ReturnCode.h"

int32_t KTX_SimUtf8::ToUtf16(const std::string &p_strText, std::u16string &p_ru16Out, bool p_bSurrogates,
                             size_t *p_pszAt) {
  p_ru16Out.clear();
  const size_t n = p_strText.size();
  size_t i = 0;
  auto refuse = [&](size_t p_szAt) {
    p_ru16Out.clear();
    if (p_pszAt != nullptr) {
      *p_pszAt = p_szAt;
    }
    return static_cast<int32_t>(KTX_RC_INVALID_PARAMETER);
  };
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(p_strText[i]);
    uint32_t code = 0;
    size_t follow = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      p_ru16Out.push_back(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    // The lead byte's high bits give the number of continuation bytes and the smallest code point
    // that length may encode.
    if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1Fu;
      follow = 1;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0Fu;
      follow = 2;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07u;
      follow = 3;
      least = 0x10000;
    } else {
      return refuse(i);
    }
    // Too few bytes remain after the lead, so the character is cut short.
    if (follow > n - i - 1) {
      return refuse(i);
    }
    for (size_t k = 1; k <= follow; ++k) {
      const uint8_t next = static_cast<uint8_t>(p_strText[i + k]);
      if ((next & 0xC0) != 0x80) {
        return refuse(i);
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The smallest-code-point check refuses overlong forms; for example, C0 80 decodes to 0, which
    // is below 0x80.
    if (code < least || code > 0x10FFFF || (surrogate && !p_bSurrogates)) {
      return refuse(i);
    }
    // For example, U+1F600 leaves 0xF600, giving the pair D83D DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      p_ru16Out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      p_ru16Out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      p_ru16Out.push_back(static_cast<char16_t>(code));
    }
    i += follow + 1;
  }
  return KTX_RC_OK;
}
