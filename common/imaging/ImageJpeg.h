#pragma once
// A JPEG image kept as the complete file bytes it arrived as, so that saving
// it writes them back unchanged. Width and height come from the file's
// start-of-frame marker; the picture is decoded once, on first use, into a
// 24-bit bottom-up bitmap kept until the bytes change.

#include "imaging/Image.h"

#include <cstdint>
#include <memory>

class KTX_ImageBitmap;

class KTX_ImageJpeg : public KTX_Image {
public:
  KTX_ImageJpeg();
  ~KTX_ImageJpeg() override;

  // Takes every byte the source holds; they must start with 0xFF 0xD8.
  int32_t Load(KTX_Buffer *p_poSource) override;
  KTX_Image *Clone() const override;
  void Clear() override;
  int32_t GetFormat() const override;
  // The decoded picture. KTX_RC_INVALID_CALL without bytes,
  // KTX_RC_FILE_INVALID_FORMAT when they do not decode to a picture of the
  // image's size, KTX_RC_MALLOC_FAILED when memory runs out.
  int32_t GetBitmap(KTX_Image **p_ppoBitmap) override;
  // Copies the image fields and bytes and a copy of the other's decoded picture when it has one.
  virtual int32_t CopyFrom(const KTX_ImageJpeg &p_roOther);

  // True once the picture has been decoded for the current bytes.
  bool HasDecodedBitmap() const { return c_poDecoded != nullptr; }

  // Number of JPEG images alive in the process; the decoder library is held
  // while there is at least one.
  static int32_t GetLiveCount();

private:
  void DropDecoded();

  std::unique_ptr<KTX_ImageBitmap> c_poDecoded;
  // The last decoded picture given up, reused when the next one has its size.
  std::unique_ptr<KTX_ImageBitmap> c_poSpare;
};
