#pragma once
// The drawing surface images and overlays are put on. The core keeps the
// drawing state (pen and brush) and the image preparation; a toolkit draws: the
// desktop program implements the primitives over its painter, other users (an
// off-screen renderer, a test) over whatever surface they have.
//
// Colours are 0x00BBGGRR values. Each primitive draws with the state current at
// the call and leaves nothing selected behind, so a surface is left as found.

#include <cstdint>

class KTX_Image;

struct KTX_GraphicsPoint {
  int32_t i32X;
  int32_t i32Y;
};

struct KTX_GraphicsRect {
  int32_t i32Left;
  int32_t i32Top;
  int32_t i32Right;
  int32_t i32Bottom;
};

class KTX_Graphics {
public:
  KTX_Graphics();
  virtual ~KTX_Graphics();

  // Draws the source rectangle of the image's bitmap (rows counted from the
  // top of the picture) scaled into the destination rectangle. Nothing is drawn
  // when the image has no bitmap.
  virtual void DrawImage(KTX_Image *p_poImage, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                         int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                         int32_t p_i32SrcHeight, int32_t p_i32RasterOperation);

  // Each stores the new value and returns the previous one.
  uint32_t SetPenColor(uint32_t p_u32Color);
  int32_t SetPenWidth(int32_t p_i32Width);
  uint32_t SetBrushColor(uint32_t p_u32Color);
  // True: polygons and filled rectangles use a hollow brush. Returns the previous setting.
  bool SetBrushHollow(bool p_bHollow);

  uint32_t GetPenColor() const { return c_u32PenColor; }
  int32_t GetPenWidth() const { return c_i32PenWidth; }
  uint32_t GetBrushColor() const { return c_u32BrushColor; }
  bool IsBrushHollow() const { return c_bBrushHollow; }

  // One solid line with the current pen.
  void DrawLine(int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32X1, int32_t p_i32Y1);
  // The closed outline of p_i32Count points with the current pen and brush;
  // nothing for fewer than 2 points.
  void DrawPolygon(const KTX_GraphicsPoint *p_poPoints, int32_t p_i32Count);
  // Fills the rectangle with the current brush.
  void FillRect(const KTX_GraphicsRect &p_roRect);
  // Writes the text with its top left corner at the point.
  void DrawText(const char *p_szText, int32_t p_i32X, int32_t p_i32Y);

protected:
  // The surface's primitives. PaintBits gets bottom-up rows of p_i32BitCount
  // (24 or 32) bits, p_i32Stride bytes apart, p_i32Width x p_i32Height pixels.
  virtual void PaintBits(const uint8_t *p_pu8Bits, int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount,
                         int32_t p_i32Stride, int32_t p_i32DstX, int32_t p_i32DstY, int32_t p_i32DstWidth,
                         int32_t p_i32DstHeight, int32_t p_i32SrcX, int32_t p_i32SrcY, int32_t p_i32SrcWidth,
                         int32_t p_i32SrcHeight, int32_t p_i32RasterOperation) = 0;
  virtual void PaintLine(int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32X1, int32_t p_i32Y1) = 0;
  virtual void PaintPolygon(const KTX_GraphicsPoint *p_poPoints, int32_t p_i32Count) = 0;
  virtual void PaintRect(const KTX_GraphicsRect &p_roRect) = 0;
  virtual void PaintText(const char *p_szText, int32_t p_i32X, int32_t p_i32Y) = 0;

private:
  uint32_t c_u32PenColor;
  int32_t c_i32PenWidth;
  bool c_bBrushHollow;
  uint32_t c_u32BrushColor;
};
