/*
 * Draws each toolbar command icon of the video page at run time into a 24 by 24 transparent
 * pixmap. ForCommand picks one anonymous drawing helper by command id, and each helper paints in
 * the pixmap's own coordinates with antialiasing already on. The helpers share one ink, lens and
 * off colour. Some build on others: the camera buttons draw two cameras, and the details picture
 * draws the detector region before adding its glass.
 */
#include "pages/VideoCommandIcons.h"

#include "pages/WizardPageVideo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace {

// Edge length in pixels of every icon pixmap; all drawing coordinates below assume this 24 by 24
// square.
constexpr int c_iSize = 24;
// Outline and dark-fill colour shared by most icons.
const QColor c_oInk(40, 48, 64);
// Accent colour: camera lenses, monitor scan lines, chart bars and resolution arrows.
const QColor c_oLens(40, 96, 200);
// Red marking something off: the stroke through a dark monitor and the stop square.
const QColor c_oOff(200, 40, 40);

// One camera as the toolbar shows it: a body with its lens, filled when the
// camera is shown, an outline when it is not.
void DrawCamera(QPainter &p_roPainter, const QRectF &p_roBody, bool p_bShown) {
  p_roPainter.setPen(QPen(c_oInk, 1.5));
  p_roPainter.setBrush(p_bShown ? QBrush(c_oInk) : QBrush(Qt::white));
  p_roPainter.drawRoundedRect(p_roBody, 1.5, 1.5);
  const QPointF centre = p_roBody.center();
  // The lens radius is 30 % of the body's shorter side; for the 10 by 9 bodies below, that is 9 ×
  // 0.3 = 2.7.
  const double r = std::min(p_roBody.width(), p_roBody.height()) * 0.3;
  p_roPainter.setBrush(p_bShown ? QBrush(c_oLens) : QBrush(Qt::white));
  p_roPainter.drawEllipse(centre, r, r);
}

// The two bodies sit side by side with a 1-pixel gap (1.5 to 11.5, then 12.5 to 22.5). Each flag
// decides whether its camera is drawn filled.
void DrawCameras(QPainter &p_roPainter, bool p_bLeft, bool p_bRight) {
  DrawCamera(p_roPainter, QRectF(1.5, 7.5, 10, 9), p_bLeft);
  DrawCamera(p_roPainter, QRectF(12.5, 7.5, 10, 9), p_bRight);
}

// A small video monitor with p_iLines scan lines on its screen (none: the
// screen is dark and struck through).
void DrawMonitor(QPainter &p_roPainter, int p_iLines) {
  const QRectF screen(3.5, 4.5, 17, 12);
  p_roPainter.setPen(QPen(c_oInk, 1.5));
  // A lit, pale screen when there are lines; a dark grey one when the output is off.
  p_roPainter.setBrush(p_iLines > 0 ? QColor(220, 232, 250) : QColor(90, 90, 90));
  p_roPainter.drawRoundedRect(screen, 1.5, 1.5);
  // Stand of the monitor: a short neck under the screen, then a foot.
  p_roPainter.drawLine(QPointF(12, 16.5), QPointF(12, 19.5));
  p_roPainter.drawLine(QPointF(7.5, 20), QPointF(16.5, 20));
  if (p_iLines > 0) {
    p_roPainter.setPen(QPen(c_oLens, 1.0));
    // The screen height minus a 3-pixel margin is split into p_iLines equal bands, and one line is
    // drawn at the middle of each. For 3 lines the step is (12 − 3) / 3 = 3, giving y = 8, 11 and
    // 14. The division only runs when p_iLines is positive.
    const double step = (screen.height() - 3) / p_iLines;
    for (int i = 0; i < p_iLines; ++i) {
      const double y = screen.top() + 2 + step * (i + 0.5);
      p_roPainter.drawLine(QPointF(screen.left() + 2.5, y), QPointF(screen.right() - 2.5, y));
    }
  } else {
    p_roPainter.setPen(QPen(c_oOff, 2.0));
    // The diagonal runs corner to corner past the screen's edges, striking through the whole
    // monitor.
    p_roPainter.drawLine(QPointF(2, 21), QPointF(22, 3));
  }
}

void DrawPlay(QPainter &p_roPainter) {
  // A right-pointing triangle in green, filled and outlined.
  QPainterPath path;
  path.moveTo(7, 4);
  path.lineTo(20, 12);
  path.lineTo(7, 20);
  path.closeSubpath();
  p_roPainter.setPen(QPen(QColor(20, 110, 40), 1.0));
  p_roPainter.setBrush(QColor(40, 160, 60));
  p_roPainter.drawPath(path);
}

void DrawStop(QPainter &p_roPainter) {
  p_roPainter.setPen(QPen(QColor(140, 20, 20), 1.0));
  p_roPainter.setBrush(c_oOff);
  p_roPainter.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
}

// Two arrows chasing each other round a circle: images keep coming.
void DrawContinuous(QPainter &p_roPainter) {
  p_roPainter.setPen(QPen(c_oInk, 2.0, Qt::SolidLine, Qt::RoundCap));
  p_roPainter.setBrush(Qt::NoBrush);
  const QRectF circle(5, 5, 14, 14);
  // Qt measures arcs in sixteenths of a degree. The two arcs each span 140 degrees, starting at 20
  // and 200 degrees, which leaves two 40-degree gaps where the heads go.
  p_roPainter.drawArc(circle, 20 * 16, 140 * 16);
  p_roPainter.drawArc(circle, 200 * 16, 140 * 16);
  p_roPainter.setBrush(c_oInk);
  // The heads are filled only, so they show no outline over the arc ends.
  p_roPainter.setPen(Qt::NoPen);
  // Arrow heads at the ends of the arcs (at 160 and 340 degrees).
  QPainterPath heads;
  heads.moveTo(3, 9);
  heads.lineTo(9, 9);
  heads.lineTo(5, 14);
  heads.closeSubpath();
  heads.moveTo(21, 15);
  heads.lineTo(15, 15);
  heads.lineTo(19, 10);
  heads.closeSubpath();
  p_roPainter.drawPath(heads);
}

// A detection region on the ground: a quadrilateral drawn in perspective.
void DrawDetector(QPainter &p_roPainter) {
  QPolygonF region;
  // The top edge is narrower than the bottom edge, which makes the quadrilateral look like a
  // ground area seen from above at an angle.
  region << QPointF(8, 5) << QPointF(16, 5) << QPointF(21, 19) << QPointF(3, 19);
  p_roPainter.setPen(QPen(QColor(20, 140, 40), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The alpha of 70 keeps the fill light, so the outline stands out.
  p_roPainter.setBrush(QColor(40, 180, 60, 70));
  p_roPainter.drawPolygon(region);
}

// A magnifying glass over a region: the detail of each detection.
void DrawDetails(QPainter &p_roPainter) {
  // The detector region is drawn first so the half-transparent lens covers part of it.
  DrawDetector(p_roPainter);
  p_roPainter.setPen(QPen(c_oInk, 2.0, Qt::SolidLine, Qt::RoundCap));
  p_roPainter.setBrush(QColor(255, 255, 255, 200));
  p_roPainter.drawEllipse(QPointF(10, 10), 5.5, 5.5);
  p_roPainter.setPen(QPen(c_oInk, 3.0, Qt::SolidLine, Qt::RoundCap));
  // The handle starts at the lens rim, about 5.5 / √2 ≈ 3.9 pixels from the centre along the
  // diagonal, and runs to the lower right.
  p_roPainter.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
}

// A bar chart: the processing statistics.
void DrawStatistics(QPainter &p_roPainter) {
  p_roPainter.setPen(Qt::NoPen);
  p_roPainter.setBrush(c_oLens);
  // Three bars of equal width stand on a common base at y = 20 with different heights; the axes
  // drawn after them overlap their feet.
  p_roPainter.drawRect(QRectF(5, 12, 3.5, 8));
  p_roPainter.drawRect(QRectF(10.25, 6, 3.5, 14));
  p_roPainter.drawRect(QRectF(15.5, 9, 3.5, 11));
  p_roPainter.setPen(QPen(c_oInk, 1.5));
  p_roPainter.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
  p_roPainter.drawLine(QPointF(3.5, 4), QPointF(3.5, 20.5));
}

// A frame with arrows out of two corners: the size of the streamed picture.
void DrawResolution(QPainter &p_roPainter) {
  p_roPainter.setPen(QPen(c_oInk, 1.5));
  p_roPainter.setBrush(Qt::NoBrush);
  p_roPainter.drawRect(QRectF(3.5, 5.5, 17, 13));
  p_roPainter.setPen(QPen(c_oLens, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p_roPainter.drawLine(QPointF(7, 15), QPointF(17, 9));
  // Each polyline is an arrowhead: it bends at one end of the diagonal line, (17, 9) or (7, 15).
  p_roPainter.drawPolyline(QPolygonF() << QPointF(13, 8.5) << QPointF(17, 9) << QPointF(15.5, 12.5));
  p_roPainter.drawPolyline(QPolygonF() << QPointF(8.5, 11.5) << QPointF(7, 15) << QPointF(11, 15.5));
}

} // namespace

QIcon KTX_VideoCommandIcons::ForCommand(int p_iCommandId) {
  QPixmap pixmap(c_iSize, c_iSize);
  // The pixmap starts transparent so only the drawn shapes show on the button.
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (p_iCommandId) {
    case KTX_WizardPageVideo::c_iPlay:
      DrawPlay(painter);
      break;
    case KTX_WizardPageVideo::c_iStop:
      DrawStop(painter);
      break;
    case KTX_WizardPageVideo::c_iContinuous:
      DrawContinuous(painter);
      break;
    case KTX_WizardPageVideo::c_iLeftCamera:
      DrawCameras(painter, true, false);
      break;
    case KTX_WizardPageVideo::c_iRightCamera:
      DrawCameras(painter, false, true);
      break;
    case KTX_WizardPageVideo::c_iBothCameras:
      DrawCameras(painter, true, true);
      break;
    case KTX_WizardPageVideo::c_iDetector:
      DrawDetector(painter);
      break;
    case KTX_WizardPageVideo::c_iDetails:
      DrawDetails(painter);
      break;
    case KTX_WizardPageVideo::c_iStatistics:
      DrawStatistics(painter);
      break;
    // NTSC pictures have fewer lines than PAL pictures.
    case KTX_WizardPageVideo::c_iNtsc:
      DrawMonitor(painter, 3);
      break;
    case KTX_WizardPageVideo::c_iPal:
      DrawMonitor(painter, 4);
      break;
    case KTX_WizardPageVideo::c_iAnalogOff:
      DrawMonitor(painter, 0);
      break;
    case KTX_WizardPageVideo::c_iResolution:
      DrawResolution(painter);
      break;
    default:
      // An id with no case returns a null icon, and the pixmap is thrown away.
      return QIcon();
    }
  }
  return QIcon(pixmap);
}
