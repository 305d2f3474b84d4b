/*
 * Draws the graphics layer's primitives with a QPainter that the caller supplies and must keep
 * alive for this object's lifetime, since only a reference is stored. Colours arrive packed with
 * red in the low byte and are unpacked on each call. Each primitive sets its own pen or brush
 * inside save and restore, so no setting is left on the caller's painter. Bottom-up image rows are
 * drawn by mirroring the painter rather than by reordering the data.
 */
#include "viewers/GraphicsPainter.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace {

// 0x00BBGGRR as the painter's colour.
QColor ToColor(uint32_t p_u32Color) {
  return QColor(static_cast<int>(p_u32Color & 0xFF), static_cast<int>((p_u32Color >> 8) & 0xFF),
                static_cast<int>((p_u32Color >> 16) & 0xFF));
}

} // namespace

KTX_GraphicsPainter::KTX_GraphicsPainter(QPainter &p_roPainter) : c_roPainter(p_roPainter) {}

KTX_GraphicsPainter::~KTX_GraphicsPainter() = default;

void KTX_GraphicsPainter::PaintBits(const uint8_t *p_pu8Bits, int32_t p_i32Width, int32_t p_i32Height,
                                    int32_t p_i32BitCount, int32_t p_i32Stride, int32_t p_i32DstX, int32_t p_i32DstY,
                                    int32_t p_i32DstWidth, int32_t p_i32DstHeight, int32_t p_i32SrcX,
                                    int32_t p_i32SrcY, int32_t p_i32SrcWidth, int32_t p_i32SrcHeight,
                                    int32_t p_i32RasterOperation) {
  (void)p_i32RasterOperation;
  // A missing buffer or any empty size draws nothing.
  if (p_pu8Bits == nullptr || p_i32Width <= 0 || p_i32Height <= 0 || p_i32DstWidth <= 0 || p_i32DstHeight <= 0 ||
      p_i32SrcWidth <= 0 || p_i32SrcHeight <= 0) {
    return;
  }
  // The rows stay where they are: the image is read as it lies in memory
  // (bottom line first) and the painter mirrors it while it scales.
  const QImage::Format eFormat = p_i32BitCount == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888;
  // The QImage wraps the caller's buffer without copying it, so the bits must stay valid until
  // drawImage returns.
  const QImage oRows(p_pu8Bits, p_i32Width, p_i32Height, p_i32Stride, eFormat);
  // The source rectangle arrives in top-down rows and is converted to memory rows. For example,
  // height 480 with source y 100 and height 50 reads memory rows 330 to 379.
  const QRectF oSource(p_i32SrcX, p_i32Height - (p_i32SrcY + p_i32SrcHeight), p_i32SrcWidth, p_i32SrcHeight);
  c_roPainter.save();
  c_roPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Translating by 2*dstY+dstH and then scaling y by -1 maps y to 2*dstY+dstH-y, which mirrors the
  // destination rectangle onto itself. For example, with dstY 10 and dstH 100, y 10 becomes 110
  // and y 110 becomes 10.
  c_roPainter.translate(0, 2.0 * p_i32DstY + p_i32DstHeight);
  c_roPainter.scale(1, -1);
  c_roPainter.drawImage(QRectF(p_i32DstX, p_i32DstY, p_i32DstWidth, p_i32DstHeight), oRows, oSource);
  c_roPainter.restore();
}

void KTX_GraphicsPainter::PaintLine(int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32X1, int32_t p_i32Y1) {
  c_roPainter.save();
  c_roPainter.setPen(QPen(ToColor(GetPenColor()), GetPenWidth()));
  c_roPainter.drawLine(p_i32X0, p_i32Y0, p_i32X1, p_i32Y1);
  c_roPainter.restore();
}

void KTX_GraphicsPainter::PaintPolygon(const KTX_GraphicsPoint *p_poPoints, int32_t p_i32Count) {
  QPolygon oPolygon;
  oPolygon.reserve(p_i32Count);
  for (int32_t i = 0; i < p_i32Count; ++i) {
    oPolygon.append(QPoint(p_poPoints[i].i32X, p_poPoints[i].i32Y));
  }
  c_roPainter.save();
  c_roPainter.setPen(QPen(ToColor(GetPenColor()), GetPenWidth()));
  c_roPainter.setBrush(IsBrushHollow() ? QBrush(Qt::NoBrush) : QBrush(ToColor(GetBrushColor())));
  c_roPainter.drawPolygon(oPolygon);
  c_roPainter.restore();
}

void KTX_GraphicsPainter::PaintRect(const KTX_GraphicsRect &p_roRect) {
  // A hollow brush fills nothing, and no outline is drawn either.
  if (IsBrushHollow()) {
    return;
  }
  // The graphics rectangle excludes its right and bottom edges, while QRect built from two points
  // includes them. Subtracting 1 keeps the size, so left 0 and right 10 fills 10 pixels.
  c_roPainter.fillRect(QRect(QPoint(p_roRect.i32Left, p_roRect.i32Top), QPoint(p_roRect.i32Right - 1, p_roRect.i32Bottom - 1)),
                       ToColor(GetBrushColor()));
}

void KTX_GraphicsPainter::PaintText(const char *p_szText, int32_t p_i32X, int32_t p_i32Y) {
  c_roPainter.save();
  c_roPainter.setPen(ToColor(GetPenColor()));
  const QFontMetrics oMetrics(c_roPainter.font());
  // The given y is the top of the text; drawText places its point on the baseline, so the font's
  // ascent is added.
  c_roPainter.drawText(QPoint(p_i32X, p_i32Y + oMetrics.ascent()), QString::fromLocal8Bit(p_szText));
  c_roPainter.restore();
}
