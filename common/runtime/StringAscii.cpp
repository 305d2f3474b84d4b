/*
 * Implements a growable ASCII text that starts in an inline buffer and moves to a zeroed heap
 * block, sized exactly to need, once it outgrows it; plain scanning helpers come with it. Every
 * append goes through MakeRoomInBuffer, which refuses lengths beyond the maximum by logging,
 * emptying the string and returning KTX_RC_INVALID_PARAMETER. A read cursor records how far
 * parsing has come and is shared by ParseInt, ParseUint and the word functions. Clear resets the
 * string's own cursor; FirstWord resets the source's cursor and NextWord advances it.
 */
#include "runtime/StringAscii.h"

#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr const char *kHexDigits = KTX_StringAscii::c_acHexDigits;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

// Uppercase hex digits are always accepted, lowercase only when p_bLowerCase is set; 'G', or 'a'
// without the flag, gives -1.
int32_t KTX_StringAscii::HexDigitValue(char p_cChar, bool p_bLowerCase) {
  if (p_cChar >= '0' && p_cChar <= '9') {
    return p_cChar - '0';
  }
  if (p_cChar >= 'A' && p_cChar <= 'F') {
    return p_cChar - 'A' + 10;
  }
  if (p_bLowerCase && p_cChar >= 'a' && p_cChar <= 'f') {
    return p_cChar - 'a' + 10;
  }
  return -1;
}

// Reads decimal digits from the start until the length runs out or a non-digit comes, and values
// past 32 bits wrap: "12a" gives 12 with 2 used.
uint32_t KTX_StringAscii::ScanUint(const char *p_pcText, int32_t p_i32Length, int32_t *p_pi32Used) {
  uint32_t value = 0;
  int32_t i = 0;
  for (; i < p_i32Length && IsDigit(p_pcText[i]); ++i) {
    value = value * 10u + static_cast<uint32_t>(p_pcText[i] - '0');
  }
  if (p_pi32Used != nullptr) {
    *p_pi32Used = i;
  }
  return value;
}

uint32_t KTX_StringAscii::ScanHex(const char *p_pcText, int32_t p_i32Length) {
  // At most the first 8 characters are read, making one 32-bit value. Any non-hex character among
  // them makes the whole result 0, so "1A2B" gives 0x1A2B but "1A-B" gives 0.
  const int32_t n = p_i32Length < 8 ? p_i32Length : 8;
  uint32_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t digit = HexDigitValue(p_pcText[i]);
    if (digit < 0) {
      return 0;
    }
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  return value;
}

int32_t KTX_StringAscii::ScanWord(const char *p_pcText, int32_t p_i32Length, int32_t &p_ri32Cursor,
                                  char p_cSeparator, int32_t &p_ri32Start) {
  // A negative cursor starts at 0. Leading separators, spaces and the characters 7, 10 and 13 are
  // skipped, so "a,,b" with ',' yields "a" and then "b", with no empty word between.
  int32_t pos = p_ri32Cursor < 0 ? 0 : p_ri32Cursor;
  auto skippable = [p_cSeparator](char c) { return c == p_cSeparator || c == 7 || c == 10 || c == 13 || c == 32; };
  while (pos < p_i32Length && skippable(p_pcText[pos])) {
    ++pos;
  }
  p_ri32Start = pos;
  while (pos < p_i32Length && p_pcText[pos] != p_cSeparator && p_pcText[pos] != 7 && p_pcText[pos] != 32) {
    ++pos;
  }
  // The word ends before a separator, a space or a 7, and one terminator is consumed. For "ab,cd"
  // the first call gives "ab" with the cursor at 3, the next gives "cd" with it at 5, and a third
  // gives an empty word.
  const int32_t wordLength = pos - p_ri32Start;
  if (pos < p_i32Length) {
    ++pos; // the terminating separator is consumed
  }
  p_ri32Cursor = pos > p_i32Length ? p_i32Length : pos;
  return wordLength;
}

int32_t KTX_StrLenLimited(const char *p_szText, int32_t p_i32Limit) {
  // A null text, or a limit of zero or less, counts as empty.
  if (p_szText == nullptr || p_i32Limit <= 0) {
    return 0;
  }
  return static_cast<int32_t>(strnlen(p_szText, static_cast<size_t>(p_i32Limit)));
}

int32_t KTX_WcsLenLimited(const uint16_t *p_pu16Text, int32_t p_i32Limit) {
  if (p_pu16Text == nullptr) {
    return 0;
  }
  int32_t n = 0;
  // Counts units up to the first zero unit or the limit; a negative limit gives 0.
  while (n < p_i32Limit && p_pu16Text[n] != 0) {
    ++n;
  }
  return n;
}

// Starts empty in the inline buffer; no heap block exists until a text outgrows it.
KTX_StringAscii::KTX_StringAscii()
    : KTX_BaseClass(KTX_BASE_CLASS_STRING_ASCII), c_acInline{}, c_pszText(c_acInline),
      c_i32Capacity(c_i32InlineCapacity), c_i32Length(0), c_i32Cursor(0) {}

KTX_StringAscii::KTX_StringAscii(const char *p_szText) : KTX_StringAscii() { Append(p_szText); }

KTX_StringAscii::~KTX_StringAscii() {
  // Only a heap block is freed; the inline buffer is part of the object.
  if (c_pszText != c_acInline) {
    std::free(c_pszText);
  }
}

int32_t KTX_StringAscii::MakeRoomInBuffer(int32_t p_i32Count) {
  if (p_i32Count < 0 || p_i32Count > c_i32MaxLength) {
    KTX_LOG(KTX_ASSERT, "KTX_StringAscii::MakeRoomInBuffer -- Invalid ByteCount");
    c_i32Length = 0;
    c_pszText[0] = '\0';
    return KTX_RC_INVALID_PARAMETER;
  }
  // Growth is to exactly the count asked for, so every append beyond the capacity makes a new
  // block.
  if (p_i32Count <= c_i32Capacity) {
    return KTX_RC_OK;
  }
  // The block has two spare bytes beyond the count, and calloc's zeroes give the copied text its
  // terminator.
  char *block = static_cast<char *>(std::calloc(static_cast<size_t>(p_i32Count) + 2, 1));
  std::memcpy(block, c_pszText, static_cast<size_t>(c_i32Length));
  if (c_pszText != c_acInline) {
    std::free(c_pszText);
  }
  c_pszText = block;
  c_i32Capacity = p_i32Count;
  return KTX_RC_OK;
}

int32_t KTX_StringAscii::Clear() {
  // Zeroes the text up to and including the terminator slot at index capacity, and resets the
  // cursor so parsing starts over.
  std::memset(c_pszText, 0, static_cast<size_t>(c_i32Capacity) + 1);
  c_i32Length = 0;
  c_i32Cursor = 0;
  return KTX_RC_OK;
}

KTX_StringAscii &KTX_StringAscii::Assign(const char *p_szText) {
  Clear();
  Append(p_szText);
  return *this;
}

KTX_StringAscii &KTX_StringAscii::Assign(const KTX_StringAscii &p_roText) {
  // Clearing a string assigned to itself would empty the source before it is copied.
  if (&p_roText != this) {
    Clear();
    Append(p_roText);
  }
  return *this;
}

int32_t KTX_StringAscii::AssignCounted(const char *p_szText, int32_t p_i32Count) {
  Clear();
  // Copies at most p_i32Count bytes and stops at the first zero; a null text gives an empty
  // string.
  const int32_t n = KTX_StrLenLimited(p_szText, p_i32Count);
  const int32_t rc = MakeRoomInBuffer(n);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  std::memcpy(c_pszText, p_szText, static_cast<size_t>(n));
  c_i32Length = n;
  c_pszText[n] = '\0';
  return KTX_RC_OK;
}

int32_t KTX_StringAscii::Append(const char *p_szText) {
  if (p_szText == nullptr) {
    return KTX_RC_OK;
  }
  // Count one past the limit so that an oversized text is refused, not cut.
  const int32_t n = KTX_StrLenLimited(p_szText, c_i32MaxLength + 1);
  const int32_t rc = MakeRoomInBuffer(c_i32Length + n);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  std::memmove(c_pszText + c_i32Length, p_szText, static_cast<size_t>(n));
  c_i32Length += n;
  c_pszText[c_i32Length] = '\0';
  return KTX_RC_OK;
}

int32_t KTX_StringAscii::Append(const KTX_StringAscii &p_roText) {
  const int32_t n = p_roText.c_i32Length;
  const int32_t rc = MakeRoomInBuffer(c_i32Length + n);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // Appending a string to itself: the source may have moved in MakeRoomInBuffer.
  std::memmove(c_pszText + c_i32Length, p_roText.c_pszText, static_cast<size_t>(n));
  c_i32Length += n;
  c_pszText[c_i32Length] = '\0';
  return KTX_RC_OK;
}

KTX_StringAscii &KTX_StringAscii::AppendChar(char p_cChar) {
  if (c_i32Length + 1 > c_i32MaxLength) {
    KTX_LOG(KTX_ASSERT, "KTX_StringAscii::MakeRoomInBuffer -- Invalid ByteCount");
    return *this;
  }
  AppendCharCode(p_cChar);
  return *this;
}

int32_t KTX_StringAscii::AppendCharCode(char p_cChar) {
  const int32_t rc = MakeRoomInBuffer(c_i32Length + 1);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  c_pszText[c_i32Length++] = p_cChar;
  c_pszText[c_i32Length] = '\0';
  return KTX_RC_OK;
}

int32_t KTX_StringAscii::AppendWide(const uint16_t *p_pu16Units, int32_t p_i32Count) {
  const int32_t n = KTX_WcsLenLimited(p_pu16Units, p_i32Count);
  // Wide text becomes UTF-8. A valid surrogate pair becomes one four-byte
  // character; a unit that has no form on its own (a lone surrogate) becomes "?".
  char *out = static_cast<char *>(std::malloc(static_cast<size_t>(n) * 3 + 1));
  // Each unit yields at most three bytes, and a surrogate pair yields four bytes from two units,
  // so n*3+1 bytes suffice. For example, 0x00E9 gives C3 A9, and 0xD83D 0xDE00 gives code point
  // 0x1F600 and the bytes F0 9F 98 80.
  int32_t bytes = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t u = p_pu16Units[i];
    if (u < 0x80) {
      out[bytes++] = static_cast<char>(u);
    } else if (u < 0x800) {
      out[bytes++] = static_cast<char>(0xC0 | (u >> 6));
      out[bytes++] = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && p_pu16Units[i + 1] >= 0xDC00 &&
               p_pu16Units[i + 1] <= 0xDFFF) {
      const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (p_pu16Units[i + 1] - 0xDC00u);
      out[bytes++] = static_cast<char>(0xF0 | (cp >> 18));
      out[bytes++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[bytes++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[bytes++] = static_cast<char>(0x80 | (cp & 0x3F));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out[bytes++] = '?';
    } else {
      out[bytes++] = static_cast<char>(0xE0 | (u >> 12));
      out[bytes++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[bytes++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  // The text is built in scratch first so that its byte count is known. If room cannot be made,
  // nothing is appended.
  const int32_t rc = MakeRoomInBuffer(c_i32Length + bytes);
  if (rc == KTX_RC_OK) {
    std::memcpy(c_pszText + c_i32Length, out, static_cast<size_t>(bytes));
    c_i32Length += bytes;
    c_pszText[c_i32Length] = '\0';
  }
  std::free(out);
  return rc;
}

int32_t KTX_StringAscii::AppendHexBytes(const uint8_t *p_pu8Data, int32_t p_i32Count) {
  if (p_i32Count <= 0 || p_pu8Data == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // A count over half the maximum is refused through MakeRoomInBuffer's out-of-range path, which
  // empties the string as well.
  if (p_i32Count > c_i32MaxLength / 2) {
    return MakeRoomInBuffer(c_i32MaxLength + 1);
  }
  const int32_t rc = MakeRoomInBuffer(c_i32Length + 2 * p_i32Count);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  for (int32_t i = 0; i < p_i32Count; ++i) {
    c_pszText[c_i32Length++] = kHexDigits[p_pu8Data[i] >> 4];
    c_pszText[c_i32Length++] = kHexDigits[p_pu8Data[i] & 0x0F];
  }
  c_pszText[c_i32Length] = '\0';
  return KTX_RC_OK;
}

void KTX_StringAscii::AppendDigits(const char *p_szDigitsReversed, int32_t p_i32Count) {
  if (MakeRoomInBuffer(c_i32Length + p_i32Count) != KTX_RC_OK) {
    return;
  }
  // Digits arrive least significant first and are appended in reverse.
  for (int32_t i = p_i32Count - 1; i >= 0; --i) {
    c_pszText[c_i32Length++] = p_szDigitsReversed[i];
  }
  c_pszText[c_i32Length] = '\0';
}

void KTX_StringAscii::AppendHex(uint32_t p_u32Value, int32_t p_i32PadDigits, bool p_bPad) {
  char digits[16];
  int32_t count = 0;
  do {
    digits[count++] = kHexDigits[p_u32Value & 0x0F];
    p_u32Value >>= 4;
  } while (p_u32Value != 0);
  // With padding, '0' characters are added until p_i32PadDigits digits stand. Without it, only the
  // needed digits appear, and a zero value still gives one digit.
  while (p_bPad && count < p_i32PadDigits) {
    digits[count++] = '0';
  }
  AppendDigits(digits, count);
}

void KTX_StringAscii::AppendHex8(uint32_t p_u32Value, bool p_bPad) { AppendHex(p_u32Value & 0xFFu, 2, p_bPad); }

void KTX_StringAscii::AppendHex16(uint32_t p_u32Value, bool p_bPad) { AppendHex(p_u32Value & 0xFFFFu, 4, p_bPad); }

void KTX_StringAscii::AppendHex32(uint32_t p_u32Value, bool p_bPad) { AppendHex(p_u32Value, 8, p_bPad); }

void KTX_StringAscii::AppendDecimal(uint32_t p_u32Value, bool p_bPad) {
  char digits[16];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + p_u32Value % 10);
    p_u32Value /= 10;
  } while (p_u32Value != 0);
  // Padded decimals are 10 digits wide, enough for any 32-bit value: 42 gives "0000000042".
  while (p_bPad && count < 10) {
    digits[count++] = '0';
  }
  AppendDigits(digits, count);
}

int32_t KTX_StringAscii::ParseInt() {
  c_i32Cursor = 0;
  bool negative = false;
  // A leading '-' is allowed and the digits read after it are negated in unsigned arithmetic, so
  // "-42x" gives -42 with the cursor on the 'x' at 3.
  if (c_i32Length > 0 && c_pszText[0] == '-') {
    negative = true;
    c_i32Cursor = 1;
  }
  uint32_t value = 0;
  while (c_i32Cursor < c_i32Length && IsDigit(c_pszText[c_i32Cursor])) {
    value = value * 10u + static_cast<uint32_t>(c_pszText[c_i32Cursor] - '0');
    ++c_i32Cursor;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Scans from index 0 whatever the cursor held, and leaves the cursor after the digits read.
uint32_t KTX_StringAscii::ParseUint() { return ScanUint(c_pszText, c_i32Length, &c_i32Cursor); }

uint32_t KTX_StringAscii::ParseHex() const { return ScanHex(c_pszText, c_i32Length); }

int32_t KTX_StringAscii::NextWord(KTX_StringAscii &p_roSource, char p_cSeparator) {
  Clear();
  int32_t start = 0;
  // The source's cursor moves past the word and its terminator, and this string receives the word.
  const int32_t wordLength =
      ScanWord(p_roSource.c_pszText, p_roSource.c_i32Length, p_roSource.c_i32Cursor, p_cSeparator, start);
  const int32_t rc = MakeRoomInBuffer(wordLength);
  if (rc == KTX_RC_OK) {
    std::memcpy(c_pszText, p_roSource.c_pszText + start, static_cast<size_t>(wordLength));
    c_i32Length = wordLength;
    c_pszText[wordLength] = '\0';
  }
  return rc;
}

int32_t KTX_StringAscii::FirstWord(KTX_StringAscii &p_roSource, char p_cSeparator) {
  p_roSource.c_i32Cursor = 0;
  return NextWord(p_roSource, p_cSeparator);
}
