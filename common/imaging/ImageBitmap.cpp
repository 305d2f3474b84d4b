/*
 * Reads, builds, writes and addresses uncompressed 24- and 32-bit bitmaps. Load and Create both
 * begin with Clear and set the size, bit count, stride and headers only once the pixel bytes are
 * in place, so a failure leaves an empty image. StrideFor is the one row-length rule that Create,
 * Load and row access share. SaveFile builds both headers from the image's own fields, not from
 * the stored headers. GetRow is the bounds check that GetPixel and SetPixel go through.
 */
#include "imaging/ImageBitmap.h"

#include "buffers/Buffer.h"
#include "imaging/BufferImage.h"
#include "runtime/DebugLog.h"
#include "runtime/FileReplace.h"
#include "runtime/ReturnCode.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The source name and asserted text of the bit-count check, kept as the system writes them.
constexpr const char *c_szSource = "ImageBitmap";
constexpr const char *c_szUnhandledBitCount = "_T(\"Unhandled bit count in KTX_ImageBitmap\")";

// Logs the assertion text for a bit count other than 24 or 32; Create and Load call it just before
// failing with KTX_RC_FILE_INVALID_FORMAT.
void LogUnhandledBitCount() {
  DebugPrint(KTX_DebugLocation{c_szSource, __LINE__, 0}, KTX_ASSERT, "Assertion Failed: \"%s\"",
             c_szUnhandledBitCount);
}

// These build and split little-endian fields byte by byte, so the file layout does not depend on
// the host's byte order or on the alignment of the header structs.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Reads exactly p_u32Count bytes; a source that ends early is a truncated file.
int32_t ReadExactly(KTX_Buffer *p_poSource, uint8_t *p_pu8Out, uint32_t p_u32Count) {
  uint32_t u32Done = 0;
  while (u32Done < p_u32Count) {
    uint32_t u32Count = p_u32Count - u32Done;
    // Read takes the room left in u32Count and replaces it with the number of bytes it delivered,
    // so a source may answer in several pieces. A call that delivers none while bytes are still
    // owed ends the loop as a truncated file rather than looping forever.
    const int32_t i32Result = p_poSource->Read(p_pu8Out + u32Done, &u32Count);
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
    if (u32Count == 0) {
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    u32Done += u32Count;
  }
  return KTX_RC_OK;
}

} // namespace

KTX_ImageBitmap::KTX_ImageBitmap() : c_oFileHeader{}, c_oInfoHeader{} {}

KTX_ImageBitmap::~KTX_ImageBitmap() = default;

int32_t KTX_ImageBitmap::StrideFor(int32_t p_i32Width, int32_t p_i32BitCount) {
  if (p_i32Width < 0) {
    return 0;
  }
  // The stride is computed in 64 bits so a large width cannot overflow before the limit test. For
  // example, width 10 at 24 bits gives 33, rounded down to 32; at 32 bits it gives 40.
  int64_t i64Stride = 0;
  if (p_i32BitCount == 24) {
    i64Stride = (static_cast<int64_t>(p_i32Width) * 3 + 3) & ~int64_t{3};
  } else if (p_i32BitCount == 32) {
    i64Stride = static_cast<int64_t>(p_i32Width) * 4;
  }
  // A row that does not fit the stride's type has no stride.
  return i64Stride <= INT32_MAX ? static_cast<int32_t>(i64Stride) : 0;
}

void KTX_ImageBitmap::Clear() {
  KTX_Image::Clear();
  // Zeroing both headers after the base clear means an image that failed to load, or was never
  // created, reports empty headers.
  c_oFileHeader = {};
  c_oInfoHeader = {};
}

int32_t KTX_ImageBitmap::GetFormat() const { return KTX_IMAGE_FORMAT_BITMAP; }

int32_t KTX_ImageBitmap::CopyFrom(const KTX_ImageBitmap &p_roOther) {
  if (&p_roOther == this) {
    return KTX_RC_OK;
  }
  const int32_t i32Result = AssignImage(p_roOther);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  c_oFileHeader = p_roOther.c_oFileHeader;
  c_oInfoHeader = p_roOther.c_oInfoHeader;
  return KTX_RC_OK;
}

KTX_Image *KTX_ImageBitmap::Clone() const {
  KTX_ImageBitmap *poCopy = new (std::nothrow) KTX_ImageBitmap();
  // A copy that fails is deleted, so the caller gets either a complete copy or nullptr.
  if (poCopy != nullptr && poCopy->CopyFrom(*this) != KTX_RC_OK) {
    delete poCopy;
    poCopy = nullptr;
  }
  return poCopy;
}

int32_t KTX_ImageBitmap::Create(int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount) {
  Clear();
  if (p_i32BitCount != 24 && p_i32BitCount != 32) {
    LogUnhandledBitCount();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  const int32_t i32Stride = StrideFor(p_i32Width, p_i32BitCount);
  const int64_t i64Size = static_cast<int64_t>(i32Stride) * p_i32Height;
  // A positive width whose stride came back 0 did not fit int32_t. The INT32_MAX limit keeps the
  // total within the allocation's uint32_t. A width or height of 0 passes. Example: 10 x 5 at 24
  // bits gives stride 32 and 160 bytes.
  if (p_i32Width < 0 || p_i32Height < 0 || (p_i32Width > 0 && i32Stride == 0) || i64Size > INT32_MAX) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_oInfoHeader.u32Size = KTX_BITMAP_INFO_HEADER_SIZE;
  c_oInfoHeader.i32Width = p_i32Width;
  c_oInfoHeader.i32Height = p_i32Height;
  c_oInfoHeader.u16BitCount = static_cast<uint16_t>(p_i32BitCount);
  c_oInfoHeader.u16Planes = 1;
  c_oInfoHeader.u32Compression = 0;
  if (AllocateData(static_cast<uint32_t>(i64Size)) != KTX_RC_OK) {
    Clear();
    return KTX_RC_MALLOC_FAILED;
  }
  c_i32Width = p_i32Width;
  c_i32Height = p_i32Height;
  c_i32BitCount = p_i32BitCount;
  c_i32Stride = StrideFor(p_i32Width, p_i32BitCount);
  // A 24-bit image gets key value 0; a 32-bit image keeps the -1 that Clear left.
  if (p_i32BitCount == 24) {
    c_i32KeyValue = 0;
  }
  return KTX_RC_OK;
}

int32_t KTX_ImageBitmap::Load(KTX_Buffer *p_poSource) {
  Clear();
  if (p_poSource == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint8_t au8File[KTX_BITMAP_FILE_HEADER_SIZE];
  uint8_t au8Info[KTX_BITMAP_INFO_HEADER_SIZE];
  int32_t i32Result = ReadExactly(p_poSource, au8File, sizeof au8File);
  if (i32Result != KTX_RC_OK) {
    Clear();
    return i32Result;
  }
  // The type field must hold the value that SaveFile writes at the start of a file; anything else
  // is refused.
  if (Le16(au8File) != 0x4D42) {
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  i32Result = ReadExactly(p_poSource, au8Info, sizeof au8Info);
  if (i32Result != KTX_RC_OK) {
    Clear();
    return i32Result;
  }
  // Fields are decoded into a local header and copied into the image only after the pixels are
  // read, so a rejected file leaves the headers zeroed.
  KTX_BitmapInfoHeader oInfo{};
  oInfo.u32Size = Le32(au8Info);
  oInfo.i32Width = static_cast<int32_t>(Le32(au8Info + 4));
  oInfo.i32Height = static_cast<int32_t>(Le32(au8Info + 8));
  oInfo.u16Planes = Le16(au8Info + 12);
  oInfo.u16BitCount = Le16(au8Info + 14);
  oInfo.u32Compression = Le32(au8Info + 16);
  oInfo.u32SizeImage = Le32(au8Info + 20);
  oInfo.i32XPelsPerMeter = static_cast<int32_t>(Le32(au8Info + 24));
  oInfo.i32YPelsPerMeter = static_cast<int32_t>(Le32(au8Info + 28));
  oInfo.u32ClrUsed = Le32(au8Info + 32);
  oInfo.u32ClrImportant = Le32(au8Info + 36);
  // Only the 40-byte info header is accepted, because the pixel rows are read straight after those
  // 40 bytes.
  if (oInfo.u32Size != KTX_BITMAP_INFO_HEADER_SIZE) {
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  if (oInfo.u16BitCount != 24 && oInfo.u16BitCount != 32) {
    LogUnhandledBitCount();
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // Pictures stored top-down (negative height) or without pixels are not bitmaps of this system.
  if (oInfo.i32Width <= 0 || oInfo.i32Height <= 0) {
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  const int32_t i32Stride = StrideFor(oInfo.i32Width, oInfo.u16BitCount);
  const int64_t i64Size = static_cast<int64_t>(i32Stride) * oInfo.i32Height;
  if (i32Stride <= 0) {
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // A header that promises more pixels than the source holds is a truncated or
  // forged file: refuse it before allocating what it asks for.
  uint32_t u32Remaining = 0;
  // If the source cannot report its remaining count, only the INT32_MAX limit applies, and
  // ReadExactly still fails on a short source. Example: 100 x 100 at 24 bits needs 30000 bytes, so
  // a source with 20000 left is refused before anything is allocated.
  if (i64Size > INT32_MAX ||
      (p_poSource->GetByteCount(&u32Remaining, nullptr) == KTX_RC_OK && i64Size > u32Remaining)) {
    Clear();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  if (AllocateData(static_cast<uint32_t>(i64Size)) != KTX_RC_OK) {
    Clear();
    return KTX_RC_MALLOC_FAILED;
  }
  i32Result = ReadExactly(p_poSource, c_poData->GetData(), static_cast<uint32_t>(i64Size));
  if (i32Result != KTX_RC_OK) {
    Clear();
    return i32Result;
  }
  c_oFileHeader.u16Type = Le16(au8File);
  c_oFileHeader.u32Size = Le32(au8File + 2);
  c_oFileHeader.u16Reserved1 = Le16(au8File + 6);
  c_oFileHeader.u16Reserved2 = Le16(au8File + 8);
  c_oFileHeader.u32OffBits = Le32(au8File + 10);
  c_oInfoHeader = oInfo;
  c_i32Width = oInfo.i32Width;
  c_i32Height = oInfo.i32Height;
  c_i32BitCount = oInfo.u16BitCount;
  c_i32Stride = i32Stride;
  if (c_i32BitCount == 24) {
    c_i32KeyValue = 0;
  }
  return KTX_RC_OK;
}

// Writes each field at the same offset that Load reads it from; signed fields are stored as their
// two's-complement bit patterns.
void KTX_ImageBitmap::EncodeInfoHeader(const KTX_BitmapInfoHeader &p_roHeader, uint8_t *p_pu8Out) {
  Put32(p_pu8Out, p_roHeader.u32Size);
  Put32(p_pu8Out + 4, static_cast<uint32_t>(p_roHeader.i32Width));
  Put32(p_pu8Out + 8, static_cast<uint32_t>(p_roHeader.i32Height));
  Put16(p_pu8Out + 12, p_roHeader.u16Planes);
  Put16(p_pu8Out + 14, p_roHeader.u16BitCount);
  Put32(p_pu8Out + 16, p_roHeader.u32Compression);
  Put32(p_pu8Out + 20, p_roHeader.u32SizeImage);
  Put32(p_pu8Out + 24, static_cast<uint32_t>(p_roHeader.i32XPelsPerMeter));
  Put32(p_pu8Out + 28, static_cast<uint32_t>(p_roHeader.i32YPelsPerMeter));
  Put32(p_pu8Out + 32, p_roHeader.u32ClrUsed);
  Put32(p_pu8Out + 36, p_roHeader.u32ClrImportant);
}

int32_t KTX_ImageBitmap::SaveFile(const char *p_szPath) const {
  if (p_szPath == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (c_poData == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  // The headers are written from the image itself: a bitmap made by Create has no file header yet.
  const uint32_t u32Pixels = c_poData->GetSize();
  // Compression, pixels-per-metre and colour counts stay 0 from value-initialisation. Example: 10
  // x 5 at 24 bits has 160 pixel bytes, a file size of 54 + 160 = 214, and its pixels start at
  // offset 54.
  uint8_t au8Headers[KTX_BITMAP_FILE_HEADER_SIZE + KTX_BITMAP_INFO_HEADER_SIZE] = {};
  Put16(au8Headers, 0x4D42);
  Put32(au8Headers + 2, static_cast<uint32_t>(sizeof au8Headers) + u32Pixels);
  Put32(au8Headers + 10, static_cast<uint32_t>(sizeof au8Headers));
  KTX_BitmapInfoHeader oInfo{};
  oInfo.u32Size = KTX_BITMAP_INFO_HEADER_SIZE;
  oInfo.i32Width = c_i32Width;
  oInfo.i32Height = c_i32Height;
  oInfo.u16Planes = 1;
  oInfo.u16BitCount = static_cast<uint16_t>(c_i32BitCount);
  oInfo.u32SizeImage = u32Pixels;
  EncodeInfoHeader(oInfo, au8Headers + KTX_BITMAP_FILE_HEADER_SIZE);

  // The whole file is assembled in memory so that KTX_FileReplace::Write receives it in one call.
  std::vector<uint8_t> vu8File(au8Headers, au8Headers + sizeof au8Headers);
  vu8File.insert(vu8File.end(), c_poData->GetData(), c_poData->GetData() + u32Pixels);
  return KTX_FileReplace::Write(p_szPath, vu8File.data(), vu8File.size());
}

uint8_t *KTX_ImageBitmap::GetRow(int32_t p_i32Y) {
  // No data, or y outside 0..height-1, gives nullptr. Otherwise row y starts y strides into the
  // block, and the offset is computed in size_t.
  if (c_poData == nullptr || p_i32Y < 0 || p_i32Y >= c_i32Height) {
    return nullptr;
  }
  return c_poData->GetData() + static_cast<size_t>(p_i32Y) * c_i32Stride;
}

const uint8_t *KTX_ImageBitmap::GetRow(int32_t p_i32Y) const {
  // The non-const GetRow changes nothing, so the const overload reuses it.
  return const_cast<KTX_ImageBitmap *>(this)->GetRow(p_i32Y);
}

uint32_t KTX_ImageBitmap::GetPixel(int32_t p_i32X, int32_t p_i32Y) const {
  const uint8_t *pu8Row = GetRow(p_i32Y);
  if (pu8Row == nullptr || p_i32X < 0 || p_i32X >= c_i32Width) {
    return 0;
  }
  // 32-bit pixels keep their colour in the last three of their four bytes.
  const uint8_t *p = pu8Row + static_cast<size_t>(p_i32X) * (c_i32BitCount / 8) + (c_i32BitCount == 32 ? 1 : 0);
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

void KTX_ImageBitmap::SetPixel(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Color) {
  uint8_t *pu8Row = GetRow(p_i32Y);
  if (pu8Row == nullptr || p_i32X < 0 || p_i32X >= c_i32Width) {
    return;
  }
  // Writes the same three bytes that GetPixel reads, so a colour that is set and then read back is
  // unchanged. The first byte of a 32-bit pixel is left untouched.
  uint8_t *p = pu8Row + static_cast<size_t>(p_i32X) * (c_i32BitCount / 8) + (c_i32BitCount == 32 ? 1 : 0);
  p[0] = static_cast<uint8_t>(p_u32Color >> 16);
  p[1] = static_cast<uint8_t>(p_u32Color >> 8);
  p[2] = static_cast<uint8_t>(p_u32Color);
}
