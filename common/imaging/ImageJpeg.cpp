#include "imaging/ImageJpeg.h"

#include "buffers/Buffer.h"
#include "imaging/BufferImage.h"
#include "imaging/ImageBitmap.h"
#include "runtime/ReturnCode.h"

#include <turbojpeg.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The decoder is set up with the first JPEG image and released with the last.
// Images live on the user-interface thread; the lock only keeps the count and
// the handle consistent should a test or tool use images elsewhere.
//
// A decode that fails can leave the handle in the middle of a file (after an
// error inside the header every later header call fails as well), so the
// handle is destroyed after any failure and the next decode sets up a fresh
// one. Good pictures, the live view's many frames a second, keep one handle.
std::mutex s_oDecoderLock;
int32_t s_i32LiveCount = 0;
tjhandle s_hDecoder = nullptr;

void AddImage() {
  std::lock_guard<std::mutex> oLock(s_oDecoderLock);
  ++s_i32LiveCount;
}

// Gives the handle up; the next decode sets up a fresh one.
void DiscardDecoder() {
  if (s_hDecoder != nullptr) {
    tjDestroy(s_hDecoder);
    s_hDecoder = nullptr;
  }
}

void RemoveImage() {
  std::lock_guard<std::mutex> oLock(s_oDecoderLock);
  if (--s_i32LiveCount == 0) {
    DiscardDecoder();
  }
}

} // namespace

KTX_ImageJpeg::KTX_ImageJpeg() : c_poDecoded(), c_poSpare() { AddImage(); }

KTX_ImageJpeg::~KTX_ImageJpeg() {
  c_poDecoded.reset();
  c_poSpare.reset();
  ReleaseData();
  RemoveImage();
}

int32_t KTX_ImageJpeg::GetLiveCount() {
  std::lock_guard<std::mutex> oLock(s_oDecoderLock);
  return s_i32LiveCount;
}

void KTX_ImageJpeg::Clear() {
  c_poDecoded.reset();
  c_poSpare.reset();
  KTX_Image::Clear();
}

void KTX_ImageJpeg::Reset() {
  DropDecoded();
  KTX_Image::Clear();
}

void KTX_ImageJpeg::DropDecoded() {
  // Kept for the next picture: a camera delivers one size, and decoding into
  // rows already in memory spares allocating and faulting in a new block.
  if (c_poDecoded != nullptr) {
    c_poSpare = std::move(c_poDecoded);
  }
}

int32_t KTX_ImageJpeg::GetFormat() const { return KTX_IMAGE_FORMAT_JPEG; }

int32_t KTX_ImageJpeg::CopyFrom(const KTX_ImageJpeg &p_roOther) {
  if (&p_roOther == this) {
    return KTX_RC_OK;
  }
  c_poDecoded.reset();
  const int32_t i32Result = AssignImage(p_roOther);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  if (p_roOther.c_poDecoded != nullptr) {
    // A copy that cannot be had is decoded again when needed.
    c_poDecoded.reset(static_cast<KTX_ImageBitmap *>(p_roOther.c_poDecoded->Clone()));
  }
  return KTX_RC_OK;
}

int32_t KTX_ImageJpeg::Assign(const KTX_Image &p_roOther) {
  const auto *poJpeg = dynamic_cast<const KTX_ImageJpeg *>(&p_roOther);
  if (poJpeg == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  return CopyFrom(*poJpeg);
}

KTX_Image *KTX_ImageJpeg::Clone() const {
  KTX_ImageJpeg *poCopy = new (std::nothrow) KTX_ImageJpeg();
  if (poCopy != nullptr && poCopy->CopyFrom(*this) != KTX_RC_OK) {
    delete poCopy;
    poCopy = nullptr;
  }
  return poCopy;
}

int32_t KTX_ImageJpeg::Load(KTX_Buffer *p_poSource) {
  Reset();
  if (p_poSource == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint32_t u32Total = 0;
  int32_t i32Result = p_poSource->GetByteCount(nullptr, &u32Total);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  if (u32Total < 2) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  if (AllocateData(u32Total) != KTX_RC_OK) {
    Reset();
    return KTX_RC_MALLOC_FAILED;
  }
  uint8_t *pu8Data = c_poData->GetData();
  uint32_t u32Done = 0;
  while (u32Done < u32Total) {
    uint32_t u32Count = u32Total - u32Done;
    i32Result = p_poSource->Read(pu8Data + u32Done, &u32Count);
    if (i32Result != KTX_RC_OK || u32Count == 0) {
      break;
    }
    u32Done += u32Count;
  }
  if (u32Done != u32Total) {
    Reset();
    return KTX_RC_INTERNAL_ERROR;
  }
  if (pu8Data[0] != 0xFF || pu8Data[1] != 0xD8) {
    Reset();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // Every start-of-frame marker sets the size; the last one wins.
  int32_t i32State = 0;
  for (uint32_t i = 2; i < u32Total; ++i) {
    if (i32State == 0) {
      // Looking for 0xFF: skip straight to the next one.
      const void *pvNext = std::memchr(pu8Data + i, 0xFF, u32Total - i);
      if (pvNext == nullptr) {
        break;
      }
      i = static_cast<uint32_t>(static_cast<const uint8_t *>(pvNext) - pu8Data);
      i32State = 1;
      continue;
    }
    const uint8_t u8 = pu8Data[i];
    if (i32State == 2) {
      // The byte after 0xC0 starts the frame header: length (2), precision (1), height (2), width (2).
      if (u32Total - i - 1 >= 8) {
        c_i32Height = (pu8Data[i + 3] << 8) | pu8Data[i + 4];
        c_i32Width = (pu8Data[i + 5] << 8) | pu8Data[i + 6];
      }
      i32State = 0;
    } else {
      i32State = u8 == 0xC0 ? 2 : (u8 == 0xFF ? 1 : 0);
    }
  }
  if (c_i32Width > c_i32MaxSide || c_i32Height > c_i32MaxSide) {
    Reset();
    return KTX_RC_FILE_TOO_BIG;
  }
  c_i32BitCount = 0;
  c_i32Stride = 0;
  DropDecoded();
  return KTX_RC_OK;
}

int32_t KTX_ImageJpeg::GetBitmap(KTX_Image **p_ppoBitmap) {
  if (p_ppoBitmap == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoBitmap = nullptr;
  if (c_poData == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  if (c_poDecoded != nullptr) {
    *p_ppoBitmap = c_poDecoded.get();
    return KTX_RC_OK;
  }
  std::lock_guard<std::mutex> oLock(s_oDecoderLock);
  if (s_hDecoder == nullptr) {
    s_hDecoder = tjInitDecompress();
    if (s_hDecoder == nullptr) {
      return KTX_RC_MALLOC_FAILED;
    }
  }
  unsigned char *pu8Jpeg = c_poData->GetData();
  const unsigned long ulSize = c_poData->GetSize();
  int iWidth = 0;
  int iHeight = 0;
  int iSubsampling = 0;
  int iColorspace = 0;
  // The size the start-of-frame scan found must be the size the decoder will
  // deliver: the bitmap is made for the former and filled by the latter.
  if (tjDecompressHeader3(s_hDecoder, pu8Jpeg, ulSize, &iWidth, &iHeight, &iSubsampling, &iColorspace) != 0) {
    DiscardDecoder();
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  if (iWidth != c_i32Width || iHeight != c_i32Height || iWidth <= 0 || iHeight <= 0) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  std::unique_ptr<KTX_ImageBitmap> poBitmap = std::move(c_poSpare);
  if (poBitmap == nullptr || poBitmap->GetWidth() != c_i32Width || poBitmap->GetHeight() != c_i32Height ||
      poBitmap->GetBitCount() != 24) {
    poBitmap.reset(new (std::nothrow) KTX_ImageBitmap());
    if (poBitmap == nullptr) {
      return KTX_RC_MALLOC_FAILED;
    }
    const int32_t i32Result = poBitmap->Create(c_i32Width, c_i32Height, 24);
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
  }
  // Straight into bottom-up blue-green-red rows. A warning (a truncated or
  // damaged file) counts as a failure: half a picture is not the snapshot.
  if (tjDecompress2(s_hDecoder, pu8Jpeg, ulSize, poBitmap->GetData()->GetData(), c_i32Width,
                    poBitmap->GetStride(), c_i32Height, TJPF_BGR,
                    TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    DiscardDecoder();
    c_poSpare = std::move(poBitmap);
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  c_poDecoded = std::move(poBitmap);
  *p_ppoBitmap = c_poDecoded.get();
  return KTX_RC_OK;
}
