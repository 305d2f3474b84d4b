#pragma once
// A JPEG image kept as the complete file bytes it arrived as, so that saving
// it writes them back unchanged. Width and height come from the file's
// start-of-frame marker; the picture is decoded once, on first use, into a
// 24-bit bottom-up bitmap kept until the bytes change.
//
// Frames wider or taller than c_i32MaxSide are refused on load: the largest
// camera image the calibration works on is 2048 x 2048, a stacked stereo
// frame of it 2048 x 4096, and the largest video format is far smaller. The
// cap keeps a forged frame header of a few bytes from asking for gigabytes of
// bitmap (4096 x 4096 at 24 bits is 48 MiB at most).

#include "imaging/Image.h"

#include <cstdint>
#include <memory>

class KTX_ImageBitmap;

class KTX_ImageJpeg : public KTX_Image {
public:
  KTX_ImageJpeg();
  ~KTX_ImageJpeg() override;

  static constexpr int32_t c_i32MaxSide = 4096;

  // Takes every byte the source holds; they must start with 0xFF 0xD8.
  // KTX_RC_FILE_TOO_BIG, with the image left empty, when the frame header
  // gives a side above c_i32MaxSide.
  int32_t Load(KTX_Buffer *p_poSource) override;
  // Takes another JPEG image as CopyFrom does; any other image holds no JPEG
  // file and is refused with KTX_RC_INVALID_PARAMETER, this image unchanged.
  int32_t Assign(const KTX_Image &p_roOther) override;
  KTX_Image *Clone() const override;
  // Gives up the bytes and every decoded picture.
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
  // Empties the image but keeps the last decoded rows for the next picture.
  void Reset();
  void DropDecoded();

  std::unique_ptr<KTX_ImageBitmap> c_poDecoded;
  // The last decoded picture given up, reused when the next one has its size.
  std::unique_ptr<KTX_ImageBitmap> c_poSpare;
};
