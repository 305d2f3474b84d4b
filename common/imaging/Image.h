#pragma once
// An image of the system: a snapshot, a camera half or a mask. The base keeps
// the size, the bit count, the row stride and the image's bytes: pixel rows for
// an uncompressed bitmap, the complete encoded file for a JPEG image.
//
// Pixel rows are bottom-up (row 0 in memory is the bottom line of the picture),
// each padded to a multiple of 4 bytes; 24-bit pixels are blue, green, red.

#include <cstdint>
#include <memory>

class KTX_Buffer;
class KTX_BufferImage;
class KTX_Graphics;

// Format codes stored with configuration snapshots.
enum KTX_ImageFormat : int32_t {
  KTX_IMAGE_FORMAT_NONE = -1,
  KTX_IMAGE_FORMAT_JPEG = 0,
  KTX_IMAGE_FORMAT_BITMAP = 1,
};

// The raster operation that copies the source unchanged.
constexpr int32_t KTX_ROP_SRCCOPY = 0x00CC0020;

class KTX_Image {
public:
  KTX_Image();
  virtual ~KTX_Image();
  KTX_Image(const KTX_Image &) = delete;
  KTX_Image &operator=(const KTX_Image &) = delete;

  // Copies size, bit count, stride and key value and the other's bytes.
  // Assigning an image to itself does nothing. KTX_RC_MALLOC_FAILED when the
  // bytes cannot be copied (this image is then cleared).
  virtual int32_t Assign(const KTX_Image &p_roOther);
  // Reads an image from a buffer; the base reads nothing: KTX_RC_INVALID_CALL.
  virtual int32_t Load(KTX_Buffer *p_poSource);
  // Opens the file as a disk-file buffer and loads from it.
  virtual int32_t LoadFile(const char *p_szPath);
  // A new image of the same class holding a copy; absent when memory runs out.
  virtual KTX_Image *Clone() const;
  // No bytes, size, bit count and stride 0, key value -1.
  virtual void Clear();
  virtual int32_t GetFormat() const;
  virtual int32_t GetKeyValue() const;
  // The image as an uncompressed bitmap (not owned by the caller): the image
  // itself here and for bitmaps, the decoded picture for JPEG images.
  virtual int32_t GetBitmap(KTX_Image **p_ppoBitmap);
  // Draws the source rectangle of the image into the destination rectangle.
  virtual void DrawOn(KTX_Graphics &p_roGraphics, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                      int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                      int32_t p_i32SrcHeight, int32_t p_i32RasterOperation = KTX_ROP_SRCCOPY);

  // Writes the image's stored bytes unchanged to a file (for a JPEG image the
  // file bytes as received), replacing the file whole or not at all
  // (KTX_FileReplace). KTX_RC_INVALID_CALL when the image holds nothing.
  virtual int32_t SaveFile(const char *p_szPath) const;

  int32_t GetWidth() const { return c_i32Width; }
  int32_t GetHeight() const { return c_i32Height; }
  int32_t GetBitCount() const { return c_i32BitCount; }
  int32_t GetStride() const { return c_i32Stride; }
  // The stored bytes; absent when the image holds nothing.
  KTX_BufferImage *GetData() { return c_poData.get(); }
  const KTX_BufferImage *GetData() const { return c_poData.get(); }
  // Size of the stored bytes (0 when there are none).
  uint32_t GetDataSize() const;

protected:
  // Copies the base fields only.
  int32_t AssignImage(const KTX_Image &p_roOther);
  // Releases the bytes and allocates p_u32Size zero bytes.
  int32_t AllocateData(uint32_t p_u32Size);
  void ReleaseData();

  int32_t c_i32Width;
  int32_t c_i32Height;
  int32_t c_i32BitCount;
  int32_t c_i32Stride;
  std::unique_ptr<KTX_BufferImage> c_poData;
  int32_t c_i32KeyValue;
};
