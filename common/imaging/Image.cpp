/*
 * Implements the base image: its size fields, a byte block owned through a unique pointer to
 * KTX_BufferImage, copying, and file reading and writing. The base has no format of its own: Load
 * refuses, GetFormat reports none and GetBitmap hands back the image itself. LoadFile and SaveFile
 * only connect a path to Load and to KTX_FileReplace::Write.
 */
#include "imaging/Image.h"

#include "buffers/BufferDiskFile.h"
#include "runtime/FileReplace.h"
#include "imaging/BufferImage.h"
#include "imaging/Graphics.h"
#include "runtime/ReturnCode.h"

#include <cstring>
#include <new>

KTX_Image::KTX_Image()
    : c_i32Width(0), c_i32Height(0), c_i32BitCount(0), c_i32Stride(0), c_poData(), c_i32KeyValue(-1) {}

KTX_Image::~KTX_Image() { ReleaseData(); }

void KTX_Image::ReleaseData() { c_poData.reset(); }

int32_t KTX_Image::AllocateData(uint32_t p_u32Size) {
  ReleaseData();
  // The new block is built separately and moved in only after Allocate succeeds. Because the old
  // block was released first, a failure leaves the image with no data.
  std::unique_ptr<KTX_BufferImage> poData(new (std::nothrow) KTX_BufferImage());
  if (poData == nullptr || poData->Allocate(p_u32Size) != KTX_RC_OK) {
    return KTX_RC_MALLOC_FAILED;
  }
  c_poData = std::move(poData);
  return KTX_RC_OK;
}

uint32_t KTX_Image::GetDataSize() const { return c_poData != nullptr ? c_poData->GetSize() : 0; }

int32_t KTX_Image::AssignImage(const KTX_Image &p_roOther) {
  if (&p_roOther == this) {
    return KTX_RC_OK;
  }
  c_i32Width = p_roOther.c_i32Width;
  c_i32Height = p_roOther.c_i32Height;
  c_i32BitCount = p_roOther.c_i32BitCount;
  c_i32Stride = p_roOther.c_i32Stride;
  c_i32KeyValue = p_roOther.c_i32KeyValue;
  if (p_roOther.c_poData == nullptr) {
    // Bytes left from before would no longer match the size just copied.
    ReleaseData();
    return KTX_RC_OK;
  }
  const uint32_t u32Size = p_roOther.c_poData->GetSize();
  // A block of another size is replaced: copying into it would run past its end.
  if (c_poData == nullptr || c_poData->GetSize() != u32Size) {
    if (AllocateData(u32Size) != KTX_RC_OK) {
      // Clear also resets the size fields copied above, so a failed copy leaves an empty image
      // rather than sizes with no bytes behind them.
      Clear();
      return KTX_RC_MALLOC_FAILED;
    }
  }
  // A zero-size block can still exist, since BufferImage allocates at least one byte, but nothing
  // is copied into it.
  if (u32Size > 0) {
    std::memcpy(c_poData->GetData(), p_roOther.c_poData->GetData(), u32Size);
  }
  return KTX_RC_OK;
}

int32_t KTX_Image::Assign(const KTX_Image &p_roOther) { return AssignImage(p_roOther); }

// Always KTX_RC_INVALID_CALL here; LoadFile can read an image only through an override of Load.
int32_t KTX_Image::Load(KTX_Buffer *) { return KTX_RC_INVALID_CALL; }

int32_t KTX_Image::LoadFile(const char *p_szPath) {
  if (p_szPath == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  KTX_BufferDiskFile oFile(p_szPath);
  oFile.SetStackVariable();
  return Load(&oFile);
}

KTX_Image *KTX_Image::Clone() const {
  KTX_Image *poCopy = new (std::nothrow) KTX_Image();
  // Returns null when the new image or the copy of its data cannot be allocated; a half-made copy
  // is deleted.
  if (poCopy != nullptr && poCopy->Assign(*this) != KTX_RC_OK) {
    delete poCopy;
    poCopy = nullptr;
  }
  return poCopy;
}

void KTX_Image::Clear() {
  ReleaseData();
  c_i32Width = 0;
  c_i32Height = 0;
  c_i32BitCount = 0;
  c_i32Stride = 0;
  c_i32KeyValue = -1;
}

int32_t KTX_Image::GetFormat() const { return KTX_IMAGE_FORMAT_NONE; }

int32_t KTX_Image::GetKeyValue() const { return c_i32KeyValue; }

int32_t KTX_Image::GetBitmap(KTX_Image **p_ppoBitmap) {
  if (p_ppoBitmap == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  *p_ppoBitmap = this;
  return KTX_RC_OK;
}

void KTX_Image::DrawOn(KTX_Graphics &p_roGraphics, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                       int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                       int32_t p_i32SrcHeight, int32_t p_i32RasterOperation) {
  p_roGraphics.DrawImage(this, p_i32DstX, p_i32DstY, p_i32DstWidth, p_i32DstHeight, p_i32SrcX, p_i32SrcY,
                         p_i32SrcWidth, p_i32SrcHeight, p_i32RasterOperation);
}

int32_t KTX_Image::SaveFile(const char *p_szPath) const {
  if (p_szPath == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // An image with no data block has nothing to write, so it returns KTX_RC_INVALID_CALL instead of
  // writing an empty file.
  if (c_poData == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  return KTX_FileReplace::Write(p_szPath, c_poData->GetData(), c_poData->GetSize());
}
