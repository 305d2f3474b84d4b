/*
 * Implements the public drawing calls as checks in front of the surface's virtual Paint
 * primitives, plus pen and brush setters that hand back the previous value so a caller can restore
 * it. DrawImage resolves the image to its bitmap and passes that bitmap's raw rows and stride to
 * PaintBits.
 */
#include "imaging/Graphics.h"

#include "imaging/BufferImage.h"
#include "imaging/Image.h"
#include "runtime/ReturnCode.h"

// Initial state: a black pen one unit wide and a solid black brush.
KTX_Graphics::KTX_Graphics() : c_u32PenColor(0), c_i32PenWidth(1), c_bBrushHollow(false), c_u32BrushColor(0) {}

KTX_Graphics::~KTX_Graphics() = default;

void KTX_Graphics::DrawImage(KTX_Image *p_poImage, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                             int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                             int32_t p_i32SrcHeight, int32_t p_i32RasterOperation) {
  KTX_Image *poBitmap = nullptr;
  // GetBitmap may hand back an image other than the one given; a missing bitmap or data block
  // draws nothing.
  if (p_poImage == nullptr || p_poImage->GetBitmap(&poBitmap) != KTX_RC_OK || poBitmap == nullptr ||
      poBitmap->GetData() == nullptr) {
    return;
  }
  const int32_t i32BitCount = poBitmap->GetBitCount();
  // PaintBits accepts only 24- and 32-bit rows, so other depths are dropped here.
  if (i32BitCount != 24 && i32BitCount != 32) {
    return;
  }
  PaintBits(poBitmap->GetData()->GetData(), poBitmap->GetWidth(), poBitmap->GetHeight(), i32BitCount,
            poBitmap->GetStride(), p_i32DstX, p_i32DstY, p_i32DstWidth, p_i32DstHeight, p_i32SrcX, p_i32SrcY,
            p_i32SrcWidth, p_i32SrcHeight, p_i32RasterOperation);
}

uint32_t KTX_Graphics::SetPenColor(uint32_t p_u32Color) {
  const uint32_t u32Old = c_u32PenColor;
  c_u32PenColor = p_u32Color;
  return u32Old;
}

int32_t KTX_Graphics::SetPenWidth(int32_t p_i32Width) {
  const int32_t i32Old = c_i32PenWidth;
  c_i32PenWidth = p_i32Width;
  return i32Old;
}

uint32_t KTX_Graphics::SetBrushColor(uint32_t p_u32Color) {
  const uint32_t u32Old = c_u32BrushColor;
  c_u32BrushColor = p_u32Color;
  return u32Old;
}

bool KTX_Graphics::SetBrushHollow(bool p_bHollow) {
  const bool bOld = c_bBrushHollow;
  c_bBrushHollow = p_bHollow;
  return bOld;
}

void KTX_Graphics::DrawLine(int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32X1, int32_t p_i32Y1) {
  PaintLine(p_i32X0, p_i32Y0, p_i32X1, p_i32Y1);
}

void KTX_Graphics::DrawPolygon(const KTX_GraphicsPoint *p_poPoints, int32_t p_i32Count) {
  // A null array is caught here, so PaintPolygon always gets at least two points.
  if (p_poPoints == nullptr || p_i32Count < 2) {
    return;
  }
  PaintPolygon(p_poPoints, p_i32Count);
}

void KTX_Graphics::FillRect(const KTX_GraphicsRect &p_roRect) { PaintRect(p_roRect); }

void KTX_Graphics::DrawText(const char *p_szText, int32_t p_i32X, int32_t p_i32Y) {
  // A null text draws nothing, so PaintText never receives null.
  if (p_szText == nullptr) {
    return;
  }
  PaintText(p_szText, p_i32X, p_i32Y);
}
