#pragma once
// An uncompressed bitmap: bottom-up pixel rows of 24 or 32 bits per pixel in
// blue, green, red order, with the two headers of the bitmap file format.

#include "imaging/Image.h"

#include <cstdint>

// The 14-byte file header of a bitmap file, as stored (little-endian).
struct KTX_BitmapFileHeader {
  uint16_t u16Type; // "BM"
  uint32_t u32Size;
  uint16_t u16Reserved1;
  uint16_t u16Reserved2;
  uint32_t u32OffBits;
};

// The 40-byte info header of a bitmap file, as stored (little-endian).
struct KTX_BitmapInfoHeader {
  uint32_t u32Size; // 40
  int32_t i32Width;
  int32_t i32Height;
  uint16_t u16Planes;
  uint16_t u16BitCount;
  uint32_t u32Compression;
  uint32_t u32SizeImage;
  int32_t i32XPelsPerMeter;
  int32_t i32YPelsPerMeter;
  uint32_t u32ClrUsed;
  uint32_t u32ClrImportant;
};

constexpr uint32_t KTX_BITMAP_FILE_HEADER_SIZE = 14;
constexpr uint32_t KTX_BITMAP_INFO_HEADER_SIZE = 40;

class KTX_ImageBitmap : public KTX_Image {
public:
  KTX_ImageBitmap();
  ~KTX_ImageBitmap() override;

  // Reads a bitmap file: file header, info header, then the pixel rows directly
  // after them. Only 24 and 32 bits per pixel; a failure leaves the image empty.
  int32_t Load(KTX_Buffer *p_poSource) override;
  KTX_Image *Clone() const override;
  void Clear() override;
  int32_t GetFormat() const override;
  // Writes a bitmap file: both headers followed by the pixel rows, replacing
  // the file whole or not at all.
  int32_t SaveFile(const char *p_szPath) const override;
  // Copies the image fields and both headers.
  virtual int32_t CopyFrom(const KTX_ImageBitmap &p_roOther);

  // A zero-filled bitmap; any bit count but 24 or 32 logs the assertion and
  // gives KTX_RC_FILE_INVALID_FORMAT.
  int32_t Create(int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount);

  // Bytes per row: 24 bits (width * 3 + 3) rounded down to a multiple of 4, 32 bits width * 4; 0 otherwise.
  static int32_t StrideFor(int32_t p_i32Width, int32_t p_i32BitCount);

  // The colour at (x, y) of the stored rows (y = 0 is the bottom line) as
  // 0x00BBGGRR; 0 outside the image.
  uint32_t GetPixel(int32_t p_i32X, int32_t p_i32Y) const;
  // Stores 0x00BBGGRR at (x, y); nothing outside the image.
  void SetPixel(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Color);
  // Start of stored row y (y = 0 is the bottom line); absent outside the image.
  uint8_t *GetRow(int32_t p_i32Y);
  const uint8_t *GetRow(int32_t p_i32Y) const;

  const KTX_BitmapFileHeader &GetFileHeader() const { return c_oFileHeader; }
  const KTX_BitmapInfoHeader &GetInfoHeader() const { return c_oInfoHeader; }

  // The info header as the 40 bytes of the file format.
  static void EncodeInfoHeader(const KTX_BitmapInfoHeader &p_roHeader, uint8_t *p_pu8Out);

private:
  KTX_BitmapFileHeader c_oFileHeader;
  KTX_BitmapInfoHeader c_oInfoHeader;
};
