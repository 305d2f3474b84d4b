#pragma once
// The drawing surface of the desktop program: images and overlays drawn with a
// QPainter. Images are scaled smoothly (one stretched copy per call); pens and
// brushes are set for each primitive and the painter is restored afterwards.

#include "imaging/Graphics.h"

class QPainter;

class KTX_GraphicsPainter : public KTX_Graphics {
public:
  explicit KTX_GraphicsPainter(QPainter &p_roPainter);
  ~KTX_GraphicsPainter() override;

protected:
  void PaintBits(const uint8_t *p_pu8Bits, int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount,
                 int32_t p_i32Stride, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                 int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                 int32_t p_i32SrcHeight, int32_t p_i32RasterOperation) override;
  void PaintLine(int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32X1, int32_t p_i32Y1) override;
  void PaintPolygon(const KTX_GraphicsPoint *p_poPoints, int32_t p_i32Count) override;
  void PaintRect(const KTX_GraphicsRect &p_roRect) override;
  void PaintText(const char *p_szText, int32_t p_i32X, int32_t p_i32Y) override;

private:
  QPainter &c_roPainter;
};
