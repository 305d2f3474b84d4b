#pragma once
// UTF-8 text made into the UTF-16 units a sensor's texts carry on the wire:
// characters beyond the Basic Multilingual Plane become surrogate pairs.
// Anything that is not UTF-8 is refused: a byte that starts no character, a
// character cut short, an overlong form, a code point beyond U+10FFFF, and a
// surrogate code point, unless p_bSurrogates lets one through (a test sensor
// whose text holds a lone surrogate, as a faulty sensor's may).

#include <cstdint>
#include <string>

class KTX_SimUtf8 {
public:
  // KTX_RC_OK and the units in p_ru16Out, or KTX_RC_INVALID_PARAMETER and the
  // byte offset of the first bad byte in p_pszAt (when given); p_ru16Out is then empty.
  static int32_t ToUtf16(const std::string &p_strText, std::u16string &p_ru16Out, bool p_bSurrogates = false,
                         size_t *p_pszAt = nullptr);
};
