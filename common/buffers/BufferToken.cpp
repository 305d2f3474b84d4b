/*
 * Holds one token, an ID with a byte value, and moves it to and from a buffer in a binary or a
 * text encoding. The setters encode numbers big-endian and Unicode text low byte first into a
 * value that starts in an inline array and moves to a heap block that only grows. A setter's
 * failure is kept in c_i32SetError and reported by the next WriteToken. In binary, a token is a
 * packed ID, a packed length and the raw bytes. In text, it is one line of keyword, type spelling
 * and value. ReadHeader picks the read encoding from the file header and then expects three tokens
 * in a fixed order; ReadToken refuses to run until an encoding is known.
 */
#include "buffers/BufferToken.h"

#include "buffers/Buffer.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"
#include "runtime/Version.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

// ReadHeader tells the two encodings apart by comparing the first c_u32HeaderLength bytes of each
// string, and WriteHeader writes exactly that many bytes.
const char *const KTX_BufferToken::c_szBinaryHeader = "Tarnvel, Inc. Binary Token File..";
const char *const KTX_BufferToken::c_szTextHeader = "Tarnvel, Inc. Ascii Token File.\r\n";

namespace {

// The row with ID 0 ends the search, so its keyword is never matched by ID or by name.
const KTX_BufferTokenKeyword k_aoBaseKeywords[] = {
    {KTX_BTID_BEGIN, KTX_BTT_ID, "Begin"},
    {KTX_BTID_END, KTX_BTT_NONE, "End"},
    {KTX_BTID_COMMENT, KTX_BTT_U8, "Comment"},
    {KTX_BTID_VERSION_NUMBER, KTX_BTT_VER, "VersionNumber"},
    {KTX_BTID_VERSION_DATE, KTX_BTT_DATE, "VersionDate"},
    {KTX_BTID_FILE_DATE, KTX_BTT_DATE, "FileDate"},
    {0, KTX_BTT_NONE, "Unknown"},
};

// An extension table replaces any earlier one. Its rows are searched after the base rows, so it
// cannot redefine a base ID or keyword.
std::atomic<const KTX_BufferTokenKeyword *> g_poKeywordExtension{nullptr};

struct TypeRow {
  uint32_t u32Type;
  const char *szSpelling;
};

// Searched in this order; the row for code 0 ends the table.
const TypeRow k_aoTypes[] = {
    {KTX_BTT_NONE, "[]"},   {KTX_BTT_U8, "[U8]"},     {KTX_BTT_I8, "[I8]"},     {KTX_BTT_H8, "[H8]"},
    {KTX_BTT_SZ8, "[SZ8]"}, {KTX_BTT_U16, "[U16]"},   {KTX_BTT_I16, "[I16]"},   {KTX_BTT_H16, "[H16]"},
    {KTX_BTT_SZ16, "[SZ16]"}, {KTX_BTT_ID, "[ID]"},   {KTX_BTT_DATE, "[DATE]"}, {KTX_BTT_VER, "[VER]"},
    {KTX_BTT_I32, "[I32]"}, {KTX_BTT_U32, "[U32]"},   {KTX_BTT_END_OF_TABLE, "[??]"},
};

struct ConfigTypeRow {
  uint32_t u32Type;
  const char *szName;
};

// As with the keywords, the row with type 0 ends every search, so "Unknown" is neither returned
// nor parsed.
const ConfigTypeRow k_aoConfigTypes[] = {
    {1, "Device"}, {2, "Communications"}, {3, "Sensor"}, {4, "Camera"}, {5, "Calibration"},
    {6, "Video"},  {7, "Detection"},      {8, "Snapshot"}, {0, "Unknown"},
};

// Lengths are compared first so a prefix does not match, for example the word "Begi" against
// "Begin".
bool WordEquals(const char *p_pcWord, uint32_t p_u32Length, const char *p_szText) {
  return std::strlen(p_szText) == p_u32Length && std::memcmp(p_pcWord, p_szText, p_u32Length) == 0;
}

// Example: the bytes 0x01 0x2C with a width of 2 give 300. Widths above 4 would shift bytes out.
uint32_t ReadBe(const uint8_t *p, uint32_t p_u32Width) {
  uint32_t u32Value = 0;
  for (uint32_t i = 0; i < p_u32Width; ++i) {
    u32Value = (u32Value << 8) | p[i];
  }
  return u32Value;
}

// The highest byte comes first. For example, 300 with a width of 2 appends 0x01 0x2C, and with a
// width of 1 appends only 0x2C.
void AppendBe(std::vector<uint8_t> &p_roOut, uint32_t p_u32Value, uint32_t p_u32Width) {
  for (uint32_t i = p_u32Width; i-- > 0;) {
    p_roOut.push_back(static_cast<uint8_t>(p_u32Value >> (8 * i)));
  }
}

void AppendDecimal(std::string &p_roLine, uint32_t p_u32Value) {
  // Twelve characters hold the ten digits of the largest 32-bit value plus the terminator.
  char acDigits[12];
  std::snprintf(acDigits, sizeof acDigits, "%u", p_u32Value);
  p_roLine += acDigits;
}

// Splits a line into words as KTX_StringAscii::NextWord does with a blank as
// the separator: a word starts after any run of blanks, BEL, CR and LF and ends
// at the next blank or BEL, which is consumed. Tabs are ordinary. Token lines
// may be longer than a string holds, so the cursor runs over the line itself.
struct WordCursor {
  const std::string &roLine;
  int32_t i32Pos;

  // The next word as [p_ruStart, p_ruStart + p_ruLength); empty at the end of the line.
  void Next(size_t &p_ruStart, size_t &p_ruLength) {
    int32_t i32Start = 0;
    p_ruLength = static_cast<size_t>(
        KTX_StringAscii::ScanWord(roLine.data(), static_cast<int32_t>(roLine.size()), i32Pos, ' ', i32Start));
    p_ruStart = static_cast<size_t>(i32Start);
  }
};

uint32_t ParseDecimal(const char *p, size_t n) { return KTX_StringAscii::ScanUint(p, static_cast<int32_t>(n)); }

} // namespace

// Writing starts in binary, while reading stays unknown until ReadHeader recognizes a header.
KTX_BufferToken::KTX_BufferToken()
    : KTX_BaseClass(KTX_BASE_CLASS_BUFFER_TOKEN), c_u32Id(0), c_au8Inline{}, c_pu8Value(c_au8Inline),
      c_u32Capacity(c_u32InlineValueSize), c_u32Length(0), c_i32SetError(KTX_RC_OK),
      c_u32ReadEncoding(c_u32EncodingUnknown), c_u32WriteEncoding(c_u32EncodingBinary), c_u32NestingLevel(0) {}

KTX_BufferToken::~KTX_BufferToken() {
  // Only a heap block is freed; the inline array belongs to the object.
  if (c_pu8Value != c_au8Inline) {
    delete[] c_pu8Value;
  }
}

// ---- keyword, type and configuration type tables

void KTX_BufferToken::SetKeywordExtension(const KTX_BufferTokenKeyword *p_poRows) {
  // Release pairs with the acquire loads in FindKeyword, so a reader that sees the pointer also
  // sees the rows stored before it.
  g_poKeywordExtension.store(p_poRows, std::memory_order_release);
}

const KTX_BufferTokenKeyword *KTX_BufferToken::FindKeyword(uint32_t p_u32Id) {
  // ID 0 ends the tables, so it is never a keyword.
  if (p_u32Id == 0) {
    return nullptr;
  }
  for (const KTX_BufferTokenKeyword *po = k_aoBaseKeywords; po->u32Id != 0; ++po) {
    if (po->u32Id == p_u32Id) {
      return po;
    }
  }
  const KTX_BufferTokenKeyword *poExtension = g_poKeywordExtension.load(std::memory_order_acquire);
  // A null extension skips the loop; a non-null one must end with a row whose ID is 0.
  for (const KTX_BufferTokenKeyword *po = poExtension; po != nullptr && po->u32Id != 0; ++po) {
    if (po->u32Id == p_u32Id) {
      return po;
    }
  }
  return nullptr;
}

const KTX_BufferTokenKeyword *KTX_BufferToken::FindKeyword(const char *p_pcWord, uint32_t p_u32Length) {
  if (p_pcWord == nullptr) {
    return nullptr;
  }
  for (const KTX_BufferTokenKeyword *po = k_aoBaseKeywords; po->u32Id != 0; ++po) {
    if (WordEquals(p_pcWord, p_u32Length, po->szKeyword)) {
      return po;
    }
  }
  const KTX_BufferTokenKeyword *poExtension = g_poKeywordExtension.load(std::memory_order_acquire);
  for (const KTX_BufferTokenKeyword *po = poExtension; po != nullptr && po->u32Id != 0; ++po) {
    // Extension rows without a keyword are skipped instead of passed to strlen.
    if (po->szKeyword != nullptr && WordEquals(p_pcWord, p_u32Length, po->szKeyword)) {
      return po;
    }
  }
  return nullptr;
}

const char *KTX_BufferToken::GetTypeSpelling(uint32_t p_u32Type) {
  for (const TypeRow &ro : k_aoTypes) {
    // The end row's spelling is never returned, so an unknown type gives null.
    if (ro.u32Type == KTX_BTT_END_OF_TABLE) {
      break;
    }
    if (ro.u32Type == p_u32Type) {
      return ro.szSpelling;
    }
  }
  return nullptr;
}

const char *KTX_BufferToken::GetConfigTypeName(uint32_t p_u32ConfigType) {
  for (const ConfigTypeRow &ro : k_aoConfigTypes) {
    if (ro.u32Type == 0) {
      break;
    }
    if (ro.u32Type == p_u32ConfigType) {
      return ro.szName;
    }
  }
  return nullptr;
}

// ---- value storage and setters

int32_t KTX_BufferToken::ReserveValue(uint32_t p_u32Length) {
  // Every failure leaves the value length at 0. A failed setter therefore leaves an empty value as
  // well as a stored error.
  if (p_u32Length > c_u32MaxValueLength) {
    c_u32Length = 0;
    return KTX_RC_INVALID_PARAMETER;
  }
  // Growing allocates 256 spare bytes. For example, a request for 300 bytes gives a capacity of
  // 556, so values of up to 556 bytes reuse the block. The capacity never shrinks.
  if (p_u32Length > c_u32Capacity) {
    // One block that only grows, with room to spare for the next value.
    uint8_t *pu8Block = new (std::nothrow) uint8_t[p_u32Length + 256];
    if (pu8Block == nullptr) {
      c_u32Length = 0;
      return KTX_RC_MALLOC_FAILED;
    }
    if (c_pu8Value != c_au8Inline) {
      delete[] c_pu8Value;
    }
    c_pu8Value = pu8Block;
    // The inline array, or the old block, is dropped only after the new block exists, so an
    // allocation failure keeps the old storage.
    c_u32Capacity = p_u32Length + 256;
  }
  c_u32Length = p_u32Length;
  return KTX_RC_OK;
}

KTX_BufferToken &KTX_BufferToken::SetValue(uint32_t p_u32Id, const uint8_t *p_pu8Data, uint32_t p_u32Length) {
  // The ID is set even when storing the value fails.
  c_u32Id = p_u32Id;
  c_i32SetError = ReserveValue(p_u32Length);
  if (c_i32SetError == KTX_RC_OK && p_u32Length > 0) {
    // A zero length copies nothing, so null data is accepted only with a length of 0.
    std::memmove(c_pu8Value, p_pu8Data, p_u32Length);
  }
  return *this;
}

KTX_BufferToken &KTX_BufferToken::SetEmpty(uint32_t p_u32Id) { return SetValue(p_u32Id, nullptr, 0); }

KTX_BufferToken &KTX_BufferToken::SetUint8(uint32_t p_u32Id, uint8_t p_u8Value) {
  return SetValue(p_u32Id, &p_u8Value, 1);
}

KTX_BufferToken &KTX_BufferToken::SetUint16(uint32_t p_u32Id, uint16_t p_u16Value) {
  // The value is stored high byte first, as GetUint16 reads it back.
  const uint8_t au8[2] = {static_cast<uint8_t>(p_u16Value >> 8), static_cast<uint8_t>(p_u16Value)};
  return SetValue(p_u32Id, au8, 2);
}

KTX_BufferToken &KTX_BufferToken::SetUint32(uint32_t p_u32Id, uint32_t p_u32Value) {
  return SetUint32Array(p_u32Id, 1, &p_u32Value);
}

KTX_BufferToken &KTX_BufferToken::SetUint32Array(uint32_t p_u32Id, uint32_t p_u32Count, const uint32_t *p_pu32Values) {
  c_u32Id = p_u32Id;
  // Null values store an empty array instead of reading through the pointer.
  if (p_pu32Values == nullptr) {
    p_u32Count = 0;
  }
  // A count whose byte length exceeds the limit asks for one byte past the maximum, so
  // ReserveValue records KTX_RC_INVALID_PARAMETER. The product is taken in 64 bits so that it
  // cannot wrap below the limit.
  if (static_cast<uint64_t>(p_u32Count) * 4 > c_u32MaxValueLength) {
    c_i32SetError = ReserveValue(c_u32MaxValueLength + 1);
    return *this;
  }
  c_i32SetError = ReserveValue(p_u32Count * 4);
  if (c_i32SetError == KTX_RC_OK) {
    for (uint32_t i = 0; i < p_u32Count; ++i) {
      const uint32_t u32Value = p_pu32Values[i];
      c_pu8Value[4 * i] = static_cast<uint8_t>(u32Value >> 24);
      c_pu8Value[4 * i + 1] = static_cast<uint8_t>(u32Value >> 16);
      c_pu8Value[4 * i + 2] = static_cast<uint8_t>(u32Value >> 8);
      c_pu8Value[4 * i + 3] = static_cast<uint8_t>(u32Value);
    }
  }
  return *this;
}

KTX_BufferToken &KTX_BufferToken::SetBytes(uint32_t p_u32Id, uint32_t p_u32Count, const uint8_t *p_pu8Data) {
  return SetValue(p_u32Id, p_pu8Data, p_pu8Data != nullptr ? p_u32Count : 0);
}

KTX_BufferToken &KTX_BufferToken::SetIdValue(uint32_t p_u32Id, uint32_t p_u32Type, uint32_t p_u32Index) {
  const uint32_t u32Larger = p_u32Type > p_u32Index ? p_u32Type : p_u32Index;
  // Both halves use the width that fits the larger number. For example, type 3 with index 300 has
  // width 2 and stores 00 03 01 2C, 4 bytes. The length is always 2, 4, 6 or 8.
  const uint32_t u32Width = u32Larger < 0x100 ? 1 : u32Larger < 0x10000 ? 2 : u32Larger < 0x1000000 ? 3 : 4;
  uint8_t au8[8];
  for (uint32_t i = 0; i < u32Width; ++i) {
    au8[i] = static_cast<uint8_t>(p_u32Type >> (8 * (u32Width - 1 - i)));
    au8[u32Width + i] = static_cast<uint8_t>(p_u32Index >> (8 * (u32Width - 1 - i)));
  }
  return SetValue(p_u32Id, au8, 2 * u32Width);
}

KTX_BufferToken &KTX_BufferToken::SetDate(uint32_t p_u32Id, const KTX_DateTime &p_roDate) {
  char acText[KTX_DateTime::c_i32TextLength + 1];
  p_roDate.ToText(acText, sizeof acText);
  // The value is the date text without its terminator.
  return SetValue(p_u32Id, reinterpret_cast<const uint8_t *>(acText), KTX_DateTime::c_i32TextLength);
}

KTX_BufferToken &KTX_BufferToken::SetVersion(uint32_t p_u32Id, const KTX_Version &p_roVersion) {
  // The value carries one trailing zero byte beyond the binary version; GetVersion accepts any
  // length of at least the binary length.
  uint8_t au8[KTX_Version::c_i32BinaryLength + 1] = {};
  p_roVersion.ToBinary(au8);
  return SetValue(p_u32Id, au8, sizeof au8);
}

KTX_BufferToken &KTX_BufferToken::SetStringAscii(uint32_t p_u32Id, const KTX_StringAscii *p_poText) {
  if (p_poText == nullptr || p_poText->GetLength() <= 0) {
    return SetValue(p_u32Id, nullptr, 0);
  }
  return SetValue(p_u32Id, reinterpret_cast<const uint8_t *>(p_poText->GetText()),
                  static_cast<uint32_t>(p_poText->GetLength()));
}

KTX_BufferToken &KTX_BufferToken::SetStringUnicode(uint32_t p_u32Id, const KTX_StringUnicode *p_poText) {
  c_u32Id = p_u32Id;
  const uint32_t u32Units = p_poText != nullptr && p_poText->GetLength() > 0 ? static_cast<uint32_t>(p_poText->GetLength()) : 0;
  c_i32SetError = ReserveValue(2 * u32Units);
  if (c_i32SetError == KTX_RC_OK) {
    const uint16_t *pu16 = u32Units > 0 ? p_poText->GetText() : nullptr;
    for (uint32_t i = 0; i < u32Units; ++i) {
      // Each UTF-16 unit is stored low byte first, unlike the big-endian numbers, and
      // GetStringUnicode reads it back the same way.
      c_pu8Value[2 * i] = static_cast<uint8_t>(pu16[i]);
      c_pu8Value[2 * i + 1] = static_cast<uint8_t>(pu16[i] >> 8);
    }
  }
  return *this;
}

// ---- getters

int32_t KTX_BufferToken::GetId(uint32_t *p_pu32Id) const {
  if (p_pu32Id != nullptr) {
    *p_pu32Id = c_u32Id;
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetUint8(uint8_t *p_pu8Value) const {
  // Only a value of exactly one byte reads as a uint8.
  if (p_pu8Value == nullptr || c_u32Length != 1) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_pu8Value = c_pu8Value[0];
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetUint16(uint32_t *p_pu32Id, uint16_t *p_pu16Value) const {
  // The ID is reported even when the value does not have the two bytes a uint16 needs.
  if (p_pu32Id != nullptr) {
    *p_pu32Id = c_u32Id;
  }
  if (p_pu16Value == nullptr || c_u32Length != 2) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_pu16Value = static_cast<uint16_t>(ReadBe(c_pu8Value, 2));
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetUint32(uint32_t *p_pu32Value) const { return GetUint32Array(1, p_pu32Value); }

int32_t KTX_BufferToken::GetUint32Array(uint32_t p_u32Count, uint32_t *p_pu32Values) const {
  // The value must hold exactly the count asked for. For example, 3 values need a length of 12.
  if (p_pu32Values == nullptr || static_cast<uint64_t>(p_u32Count) * 4 != c_u32Length) {
    return KTX_RC_INVALID_PARAMETER;
  }
  for (uint32_t i = 0; i < p_u32Count; ++i) {
    p_pu32Values[i] = ReadBe(c_pu8Value + 4 * i, 4);
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetBytes(uint32_t p_u32Count, uint8_t *p_pu8Destination) const {
  // The destination size must match the value length exactly; null is allowed only for an empty
  // value.
  if (p_u32Count != c_u32Length || (p_pu8Destination == nullptr && p_u32Count > 0)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (p_u32Count > 0) {
    std::memcpy(p_pu8Destination, c_pu8Value, p_u32Count);
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetIdValue(uint32_t *p_pu32Id, uint32_t *p_pu32Type, uint32_t *p_pu32Index) const {
  if (p_pu32Id != nullptr) {
    *p_pu32Id = c_u32Id;
  }
  // Only Begin tokens carry an ID value; any other token fails after its ID is reported.
  if (c_u32Id != KTX_BTID_BEGIN) {
    return KTX_RC_OPERATION_FAILED;
  }
  if (c_u32Length != 2 && c_u32Length != 4 && c_u32Length != 6 && c_u32Length != 8) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The width is half the length. For example, a length of 4 gives a type and an index of 2 bytes
  // each.
  const uint32_t u32Width = c_u32Length / 2;
  if (p_pu32Type != nullptr) {
    *p_pu32Type = ReadBe(c_pu8Value, u32Width);
  }
  if (p_pu32Index != nullptr) {
    *p_pu32Index = ReadBe(c_pu8Value + u32Width, u32Width);
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetDate(KTX_DateTime *p_poDate) const {
  if (p_poDate == nullptr || c_u32Length != KTX_DateTime::c_i32TextLength) {
    return KTX_RC_INVALID_PARAMETER;
  }
  p_poDate->FromText(reinterpret_cast<const char *>(c_pu8Value), KTX_DateTime::c_i32TextLength);
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::GetVersion(KTX_Version *p_poVersion) const {
  if (p_poVersion == nullptr || c_u32Length < static_cast<uint32_t>(KTX_Version::c_i32BinaryLength)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  return p_poVersion->FromBinary(c_pu8Value, KTX_Version::c_i32BinaryLength);
}

int32_t KTX_BufferToken::GetStringAscii(KTX_StringAscii *p_poText) const {
  if (p_poText == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  p_poText->Clear();
  if (c_u32Length == 0) {
    return KTX_RC_OK;
  }
  // Values longer than an ASCII string can hold fail after the string was cleared.
  if (c_u32Length > static_cast<uint32_t>(KTX_StringAscii::c_i32MaxLength)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  return p_poText->AssignCounted(reinterpret_cast<const char *>(c_pu8Value), static_cast<int32_t>(c_u32Length));
}

int32_t KTX_BufferToken::GetStringUnicode(KTX_StringUnicode *p_poText) const {
  // An odd length cannot be whole UTF-16 units, and the string is left untouched.
  if (p_poText == nullptr || c_u32Length % 2 != 0) {
    return KTX_RC_INVALID_PARAMETER;
  }
  p_poText->Clear();
  const int32_t i32Units = static_cast<int32_t>(c_u32Length / 2);
  if (i32Units == 0) {
    return KTX_RC_OK;
  }
  uint16_t *pu16 = p_poText->ExposeBufferForStringWrite(i32Units);
  if (pu16 == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  for (int32_t i = 0; i < i32Units; ++i) {
    pu16[i] = static_cast<uint16_t>(c_pu8Value[2 * i] | (c_pu8Value[2 * i + 1] << 8));
  }
  return KTX_RC_OK;
}

// ---- nesting

void KTX_BufferToken::SetIndent(uint32_t p_u32Level) {
  c_u32NestingLevel = p_u32Level;
  uint32_t u32Shown = p_u32Level;
  // Levels above 20 cycle through 11 to 20 for display; c_u32NestingLevel keeps the true level.
  // For example, level 25 shows as 11 + 14 % 10 = 15, which is 45 blanks.
  if (u32Shown > 20) {
    u32Shown = 11 + (u32Shown - 11) % 10;
  }
  c_strIndent.assign(3 * static_cast<size_t>(u32Shown), ' ');
}

// ---- writing

int32_t KTX_BufferToken::WriteToken(KTX_Buffer *p_poBuffer) {
  if (c_u32WriteEncoding != c_u32EncodingBinary && c_u32WriteEncoding != c_u32EncodingText) {
    return KTX_RC_INTERNAL_ERROR;
  }
  if (p_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // A failed setter is reported here, so a chain such as SetDate(...).WriteToken(...) surfaces the
  // setter's error.
  if (c_i32SetError != KTX_RC_OK) {
    return c_i32SetError;
  }
  return c_u32WriteEncoding == c_u32EncodingBinary ? WriteBinary(p_poBuffer) : WriteText(p_poBuffer);
}

int32_t KTX_BufferToken::WriteBinary(KTX_Buffer *p_poBuffer) {
  // The binary form is the packed ID, the packed length and then the raw value bytes; the writing
  // stops at the first failure.
  int32_t i32Result = p_poBuffer->WritePackedUint32(c_u32Id);
  if (i32Result == KTX_RC_OK) {
    i32Result = p_poBuffer->WritePackedUint32(c_u32Length);
  }
  if (i32Result == KTX_RC_OK && c_u32Length > 0) {
    uint32_t u32Count = c_u32Length;
    i32Result = p_poBuffer->Write(c_pu8Value, &u32Count);
  }
  return i32Result;
}

int32_t KTX_BufferToken::WriteText(KTX_Buffer *p_poBuffer) {
  // Text needs a keyword for the ID, and the keyword's type decides how the value is spelled.
  const KTX_BufferTokenKeyword *poKeyword = FindKeyword(c_u32Id);
  if (poKeyword == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const char *szType = GetTypeSpelling(poKeyword->u32Type);
  if (szType == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The line is built in a member string that is reused from token to token.
  std::string &roLine = c_strLine;
  roLine.assign(c_strIndent);
  roLine += poKeyword->szKeyword;
  roLine += ' ';
  roLine += szType;
  const uint8_t *pu8 = c_pu8Value;
  const uint32_t u32Length = c_u32Length;
  char acScratch[64];
  switch (poKeyword->u32Type) {
  case KTX_BTT_U8:
    for (uint32_t i = 0; i < u32Length; ++i) {
      roLine += ' ';
      AppendDecimal(roLine, pu8[i]);
    }
    break;
  case KTX_BTT_H8:
    for (uint32_t i = 0; i < u32Length; ++i) {
      std::snprintf(acScratch, sizeof acScratch, " %02X", pu8[i]);
      roLine += acScratch;
    }
    break;
  case KTX_BTT_SZ8:
    roLine += ' ';
    // The text ends at the first zero byte or at the value length, whichever comes first.
    for (uint32_t i = 0; i < u32Length && pu8[i] != 0; ++i) {
      roLine += static_cast<char>(pu8[i]);
    }
    break;
  case KTX_BTT_U16:
    for (uint32_t i = 0; i + 2 <= u32Length; i += 2) {
      roLine += ' ';
      AppendDecimal(roLine, ReadBe(pu8 + i, 2));
    }
    break;
  case KTX_BTT_SZ16:
    roLine += ' ';
    for (uint32_t i = 0; i + 2 <= u32Length; i += 2) {
      const uint32_t u32Unit = static_cast<uint32_t>(pu8[i] | (pu8[i + 1] << 8));
      // A backslash is doubled, and units outside printable ASCII become a backslash and four hex
      // digits. For example, the unit 0x00E9 is written as \00E9. ParseTextValue reverses this.
      if (u32Unit == '\\') {
        roLine += "\\\\";
      } else if (u32Unit < 32 || u32Unit > 126) {
        std::snprintf(acScratch, sizeof acScratch, "\\%04X", u32Unit);
        roLine += acScratch;
      } else {
        roLine += static_cast<char>(u32Unit);
      }
    }
    break;
  case KTX_BTT_ID: {
    // Only the four widths of an ID value can be spelled.
    if (u32Length != 2 && u32Length != 4 && u32Length != 6 && u32Length != 8) {
      return KTX_RC_INVALID_PARAMETER;
    }
    // A config type missing from the table cannot be spelled, so the token fails instead of
    // writing a number.
    const char *szName = GetConfigTypeName(ReadBe(pu8, u32Length / 2));
    if (szName == nullptr) {
      return KTX_RC_INVALID_PARAMETER;
    }
    roLine += ' ';
    roLine += szName;
    roLine += ' ';
    AppendDecimal(roLine, ReadBe(pu8 + u32Length / 2, u32Length / 2));
    break;
  }
  case KTX_BTT_DATE:
    if (u32Length != static_cast<uint32_t>(KTX_DateTime::c_i32TextLength)) {
      return KTX_RC_INVALID_PARAMETER;
    }
    roLine += ' ';
    roLine.append(reinterpret_cast<const char *>(pu8), u32Length);
    break;
  case KTX_BTT_VER: {
    KTX_Version oVersion;
    if (u32Length < static_cast<uint32_t>(KTX_Version::c_i32BinaryLength) ||
        oVersion.FromBinary(pu8, KTX_Version::c_i32BinaryLength) != KTX_RC_OK) {
      return KTX_RC_INVALID_PARAMETER;
    }
    char acText[KTX_Version::c_i32TextLength + 1];
    oVersion.ToText(acText, sizeof acText);
    roLine += ' ';
    roLine += acText;
    break;
  }
  case KTX_BTT_I32:
    for (uint32_t i = 0; i + 4 <= u32Length; i += 4) {
      const uint32_t u32Value = ReadBe(pu8 + i, 4);
      roLine += ' ';
      // Example: 0xFFFFFFFE has the top bit set and is written as "-" followed by 0 - 0xFFFFFFFE =
      // 2, that is "-2".
      if ((u32Value & 0x80000000u) != 0) {
        roLine += '-';
        AppendDecimal(roLine, 0u - u32Value);
      } else {
        AppendDecimal(roLine, u32Value);
      }
    }
    break;
  case KTX_BTT_U32:
    for (uint32_t i = 0; i + 4 <= u32Length; i += 4) {
      roLine += ' ';
      AppendDecimal(roLine, ReadBe(pu8 + i, 4));
    }
    break;
  // [], [I8], [I16] and [H16] get no value text; the line has only the indent, the keyword and the
  // type spelling.
  default:
    break;
  }
  // Lines end in CR LF; ReadLine accepts either character as an end.
  roLine += "\r\n";
  uint32_t u32Count = static_cast<uint32_t>(roLine.size());
  return p_poBuffer->Write(reinterpret_cast<const uint8_t *>(roLine.data()), &u32Count);
}

int32_t KTX_BufferToken::WriteHeader(KTX_Buffer *p_poBuffer, const KTX_Version &p_roVersion,
                                     const KTX_DateTime &p_roFileDate) {
  // Any encoding other than binary or text is an internal error, checked before the buffer.
  const char *szHeader = c_u32WriteEncoding == c_u32EncodingBinary ? c_szBinaryHeader
                         : c_u32WriteEncoding == c_u32EncodingText ? c_szTextHeader
                                                                   : nullptr;
  if (szHeader == nullptr) {
    return KTX_RC_INTERNAL_ERROR;
  }
  if (p_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint32_t u32Count = c_u32HeaderLength;
  int32_t i32Result = p_poBuffer->Write(reinterpret_cast<const uint8_t *>(szHeader), &u32Count);
  if (i32Result == KTX_RC_OK) {
    // The three header tokens are written through this token, so its own ID and value are
    // overwritten.
    i32Result = SetVersion(KTX_BTID_VERSION_NUMBER, p_roVersion).WriteToken(p_poBuffer);
  }
  if (i32Result == KTX_RC_OK) {
    i32Result = SetDate(KTX_BTID_VERSION_DATE, p_roVersion.GetBuildTime()).WriteToken(p_poBuffer);
  }
  if (i32Result == KTX_RC_OK) {
    i32Result = SetDate(KTX_BTID_FILE_DATE, p_roFileDate).WriteToken(p_poBuffer);
  }
  return i32Result;
}

// ---- reading

int32_t KTX_BufferToken::ReadToken(KTX_Buffer *p_poBuffer) {
  // The read encoding is only known after a successful ReadHeader; before that every ReadToken
  // fails.
  if (c_u32ReadEncoding != c_u32EncodingBinary && c_u32ReadEncoding != c_u32EncodingText) {
    return KTX_RC_INTERNAL_ERROR;
  }
  if (p_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // A read replaces the value, so an earlier setter error no longer applies.
  c_i32SetError = KTX_RC_OK;
  return c_u32ReadEncoding == c_u32EncodingBinary ? ReadBinary(p_poBuffer) : ReadText(p_poBuffer);
}

int32_t KTX_BufferToken::ReadBinary(KTX_Buffer *p_poBuffer) {
  // The length is cleared first, so a failure before the value is read leaves an empty value.
  c_u32Length = 0;
  int32_t i32Result = p_poBuffer->ReadPackedUint32(&c_u32Id);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  uint32_t u32Length = 0;
  i32Result = p_poBuffer->ReadPackedUint32(&u32Length);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  // A length beyond the maximum, or an allocation failure, returns with the length already at 0,
  // and no value bytes are consumed.
  i32Result = ReserveValue(u32Length);
  if (i32Result != KTX_RC_OK || u32Length == 0) {
    return i32Result;
  }
  uint32_t u32Count = u32Length;
  i32Result = p_poBuffer->Read(c_pu8Value, &u32Count);
  if (i32Result != KTX_RC_OK) {
    c_u32Length = 0;
    return i32Result;
  }
  // A short read means the buffer ended inside the value.
  if (u32Count != u32Length) {
    c_u32Length = 0;
    return KTX_RC_OPERATION_FAILED;
  }
  return KTX_RC_OK;
}

int32_t KTX_BufferToken::ReadLine(KTX_Buffer *p_poBuffer) {
  c_strLine.clear();
  bool bStarted = false;
  // Each pass consumes one byte or ends the line; the length cap bounds it.
  for (;;) {
    uint8_t u8Byte = 0;
    uint32_t u32Count = 1;
    const int32_t i32Result = p_poBuffer->Read(&u8Byte, &u32Count);
    // The end of the data ends the line with success, possibly with an empty line if only CR and
    // LF bytes were left.
    if (i32Result == KTX_RC_BUFFER_EMPTY || (i32Result == KTX_RC_OK && u32Count == 0)) {
      return KTX_RC_OK; // end of the data ends the line
    }
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
    // CR and LF before any content are skipped, so blank lines and the second byte of CR LF never
    // give an empty token.
    if (u8Byte == '\r' || u8Byte == '\n') {
      if (bStarted) {
        return KTX_RC_OK;
      }
      continue;
    }
    bStarted = true;
    // A line at the cap fails when one more byte arrives, instead of growing without a bound.
    if (c_strLine.size() >= c_u32MaxLineLength) {
      return KTX_RC_INVALID_PARAMETER;
    }
    c_strLine += static_cast<char>(u8Byte);
  }
}

int32_t KTX_BufferToken::ReadText(KTX_Buffer *p_poBuffer) {
  c_u32Id = 0;
  c_u32Length = 0;
  // The inline array is cleared so no bytes from an earlier token remain behind a shorter value.
  std::memset(c_au8Inline, 0, sizeof c_au8Inline);
  int32_t i32Result = ReadLine(p_poBuffer);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  WordCursor oWords{c_strLine, 0};
  size_t uStart = 0;
  size_t uLength = 0;
  oWords.Next(uStart, uLength);
  const KTX_BufferTokenKeyword *poKeyword =
      FindKeyword(c_strLine.data() + uStart, static_cast<uint32_t>(uLength));
  if (poKeyword == nullptr) {
    // An unknown first word fails before any ID is stored.
    return KTX_RC_BUFFER_GENERIC_ERROR;
  }
  oWords.Next(uStart, uLength);
  uint32_t u32Type = KTX_BTT_END_OF_TABLE;
  for (const TypeRow &ro : k_aoTypes) {
    if (WordEquals(c_strLine.data() + uStart, static_cast<uint32_t>(uLength), ro.szSpelling)) {
      u32Type = ro.u32Type;
      break;
    }
  }
  if (u32Type == KTX_BTT_END_OF_TABLE) {
    return KTX_RC_BUFFER_GENERIC_ERROR;
  }
  // The ID is stored before the value, because the ID, date and version cases pass it back through
  // the setters.
  c_u32Id = poKeyword->u32Id;
  // The text types take the rest of the line from just after the character
  // that ended the type word.
  return ParseTextValue(u32Type, static_cast<size_t>(oWords.i32Pos), static_cast<size_t>(oWords.i32Pos));
}

int32_t KTX_BufferToken::ParseTextValue(uint32_t p_u32Type, size_t p_uPos, size_t p_uRestStart) {
  // The value is collected in a reused member vector and copied into the token only after it is
  // complete.
  std::vector<uint8_t> &roValue = c_oScratch;
  roValue.clear();
  WordCursor oWords{c_strLine, static_cast<int32_t>(p_uPos)};
  const char *pcLine = c_strLine.data();
  const char *pcRest = pcLine + p_uRestStart;
  const size_t uRest = c_strLine.size() - p_uRestStart;
  size_t uStart = 0;
  size_t uLength = 0;
  switch (p_u32Type) {
  case KTX_BTT_NONE:
    break;
  case KTX_BTT_U8:
  case KTX_BTT_U16:
  case KTX_BTT_U32:
  case KTX_BTT_I32: {
    // U8 keeps the low byte of each number. For example, 300 is stored as 0x2C.
    const uint32_t u32Width = p_u32Type == KTX_BTT_U8 ? 1 : p_u32Type == KTX_BTT_U16 ? 2 : 4;
    for (oWords.Next(uStart, uLength); uLength > 0; oWords.Next(uStart, uLength)) {
      const char *pcWord = pcLine + uStart;
      const bool bNegative = p_u32Type == KTX_BTT_I32 && pcWord[0] == '-';
      // A leading minus is only read for I32 and is negated modulo 2^32. For example, "-5" gives
      // 0xFFFFFFFB, stored as FF FF FF FB.
      const uint32_t u32Value = bNegative ? 0u - ParseDecimal(pcWord + 1, uLength - 1) : ParseDecimal(pcWord, uLength);
      AppendBe(roValue, u32Value, u32Width);
    }
    break;
  }
  case KTX_BTT_H8:
    for (oWords.Next(uStart, uLength); uLength > 0; oWords.Next(uStart, uLength)) {
      // Each word is one byte; only the low byte of the scanned hex value is kept.
      roValue.push_back(static_cast<uint8_t>(KTX_StringAscii::ScanHex(pcLine + uStart, static_cast<int32_t>(uLength))));
    }
    break;
  case KTX_BTT_SZ8:
    // SZ8 takes the rest of the line verbatim, including blanks, with no terminator added.
    roValue.assign(pcRest, pcRest + uRest);
    break;
  case KTX_BTT_SZ16:
    // Example: A\00E9 gives the units 0x41 and 0xE9, stored as 41 00 E9 00.
    for (size_t i = 0; i < uRest;) {
      uint32_t u32Unit = static_cast<uint8_t>(pcRest[i]);
      if (pcRest[i] != '\\') {
        ++i;
      } else if (i + 1 < uRest && pcRest[i + 1] == '\\') {
        i += 2;
      } else {
        // An escape needs four hex digits after the backslash; a short or bad escape fails the
        // whole line with KTX_RC_BUFFER_EMPTY.
        if (i + 5 > uRest) {
          return KTX_RC_BUFFER_EMPTY;
        }
        u32Unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
          const int32_t iDigit = KTX_StringAscii::HexDigitValue(pcRest[i + k], false);
          if (iDigit < 0) {
            return KTX_RC_BUFFER_EMPTY;
          }
          u32Unit = u32Unit * 16u + static_cast<uint32_t>(iDigit);
        }
        i += 5;
      }
      roValue.push_back(static_cast<uint8_t>(u32Unit));
      roValue.push_back(static_cast<uint8_t>(u32Unit >> 8));
    }
    break;
  case KTX_BTT_ID: {
    oWords.Next(uStart, uLength);
    // An unknown config type name leaves the type at 0 instead of failing.
    uint32_t u32ConfigType = 0;
    for (const ConfigTypeRow &ro : k_aoConfigTypes) {
      if (ro.u32Type != 0 && WordEquals(pcLine + uStart, static_cast<uint32_t>(uLength), ro.szName)) {
        u32ConfigType = ro.u32Type;
        break;
      }
    }
    oWords.Next(uStart, uLength);
    const uint32_t u32Index = ParseDecimal(pcLine + uStart, uLength);
    const uint32_t u32Id = c_u32Id;
    SetIdValue(u32Id, u32ConfigType, u32Index);
    return c_i32SetError;
  }
  case KTX_BTT_DATE: {
    KTX_DateTime oDate;
    // At most 64 characters of the rest of the line are passed on.
    oDate.FromText(pcRest, static_cast<int32_t>(uRest > 64 ? 64 : uRest));
    const uint32_t u32Id = c_u32Id;
    SetDate(u32Id, oDate);
    return c_i32SetError;
  }
  case KTX_BTT_VER: {
    KTX_Version oVersion;
    const int32_t i32Result = oVersion.FromText(pcRest, static_cast<int32_t>(uRest > 64 ? 64 : uRest));
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
    const uint32_t u32Id = c_u32Id;
    SetVersion(u32Id, oVersion);
    return c_i32SetError;
  }
  default:
    // [I8], [I16] and [H16] have no text form.
    return KTX_RC_OPERATION_FAILED;
  }
  // Text values obey the same length limit as binary ones.
  if (roValue.size() > c_u32MaxValueLength) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const int32_t i32Result = ReserveValue(static_cast<uint32_t>(roValue.size()));
  if (i32Result == KTX_RC_OK && !roValue.empty()) {
    std::memcpy(c_pu8Value, roValue.data(), roValue.size());
  }
  return i32Result;
}

int32_t KTX_BufferToken::ReadHeader(KTX_Buffer *p_poBuffer) {
  // The encoding is unknown until the whole header has been read, so every failed header leaves
  // ReadToken refusing.
  c_u32ReadEncoding = c_u32EncodingUnknown;
  if (p_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint8_t au8Header[c_u32HeaderLength];
  uint32_t u32Count = c_u32HeaderLength;
  int32_t i32Result = p_poBuffer->Read(au8Header, &u32Count);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  uint32_t u32Encoding = c_u32EncodingUnknown;
  // Only a full header that matches one of the strings byte for byte is accepted; a short read
  // fails like a mismatch.
  if (u32Count == c_u32HeaderLength && std::memcmp(au8Header, c_szBinaryHeader, c_u32HeaderLength) == 0) {
    u32Encoding = c_u32EncodingBinary;
  } else if (u32Count == c_u32HeaderLength && std::memcmp(au8Header, c_szTextHeader, c_u32HeaderLength) == 0) {
    u32Encoding = c_u32EncodingText;
  } else {
    return KTX_RC_OPERATION_FAILED;
  }
  c_u32ReadEncoding = u32Encoding;
  // The three tokens must follow in exactly the order WriteHeader writes them.
  const uint32_t au32Expected[3] = {KTX_BTID_VERSION_NUMBER, KTX_BTID_VERSION_DATE, KTX_BTID_FILE_DATE};
  for (uint32_t u32Expected : au32Expected) {
    i32Result = ReadToken(p_poBuffer);
    if (i32Result == KTX_RC_OK && c_u32Id != u32Expected) {
      i32Result = KTX_RC_OPERATION_FAILED;
    }
    if (i32Result != KTX_RC_OK) {
      // A wrong or unreadable header token resets the encoding, so no tokens can be read after a
      // failed header.
      c_u32ReadEncoding = c_u32EncodingUnknown;
      return i32Result;
    }
  }
  return KTX_RC_OK;
}
