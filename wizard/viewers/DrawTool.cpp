/*
 * Base drawing tool of the viewers. It stores the view rectangle and the image size, and maps
 * coordinates between image and view by linear scaling with rounding. It paints each region of the
 * attached detection settings as a polygon, then calls two per-region hooks that subclasses
 * override to draw on top. Mouse handlers and DrawBackground do nothing here, so a subclass
 * overrides only what it uses. Static vector helpers (length, rotation, line distance, winding
 * number, arrow) serve the subclasses' hit tests and decorations.
 */
#include "viewers/DrawTool.h"

#include "config/ConfigDetection.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr double c_f64DegreesToRadians = 0.017453292519943295;

// Rounds by adding a half and truncating toward zero: (2.5, 2.4) becomes (3, 2), while a negative
// coordinate such as −1.7 becomes −1.
QPoint Rounded(QPointF p_oPoint) {
  return QPoint(static_cast<int>(std::trunc(p_oPoint.x() + 0.5)), static_cast<int>(std::trunc(p_oPoint.y() + 0.5)));
}

} // namespace

// Everything starts at zero, so until SetViewRect and the size setters are called each mapping
// below returns its input unchanged through its zero check.
KTX_DrawTool::KTX_DrawTool()
    : c_poDetection(nullptr), c_i32ViewLeft(0), c_i32ViewTop(0), c_i32ViewRight(0), c_i32ViewBottom(0),
      c_i32ImageWidth(0), c_i32ImageHeight(0) {}

KTX_DrawTool::~KTX_DrawTool() = default;

// Only stores the pointer; Draw does nothing while it is null.
void KTX_DrawTool::SetDetection(KTX_ConfigDetection *p_poDetection) {
  c_poDetection = p_poDetection;
}

// Returning false lets the viewer paint the image itself; tools with their own picture override
// this.
bool KTX_DrawTool::DrawBackground(QPainter &, int32_t, int32_t, int32_t, int32_t) {
  return false;
}

// Default handlers ignore the event, so a tool overrides only the buttons it reacts to.
void KTX_DrawTool::OnLButtonDown(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnLButtonUp(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnRButtonDown(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnRButtonUp(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnMButtonDown(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnMButtonUp(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnMouseMove(int32_t, int32_t, uint32_t) {}
void KTX_DrawTool::OnImageSizeChanged() {}
void KTX_DrawTool::DrawRegionDecoration(QPainter &, KTX_Detector *, uint32_t, const QPointF (&)[4]) {}
void KTX_DrawTool::DrawRegionFinish(QPainter &, KTX_Detector *, uint32_t, const QPointF (&)[4]) {}

void KTX_DrawTool::SetViewRect(int32_t p_i32Left, int32_t p_i32Top, int32_t p_i32Right, int32_t p_i32Bottom) {
  c_i32ViewLeft = p_i32Left;
  c_i32ViewTop = p_i32Top;
  c_i32ViewRight = p_i32Right;
  c_i32ViewBottom = p_i32Bottom;
}

// OnImageSizeChanged runs only on a real change. Setting a new width and then a new height calls
// it twice, the first time with the new width and the old height.
void KTX_DrawTool::SetImageWidth(int32_t p_i32Width) {
  if (p_i32Width != c_i32ImageWidth) {
    c_i32ImageWidth = p_i32Width;
    OnImageSizeChanged();
  }
}

void KTX_DrawTool::SetImageHeight(int32_t p_i32Height) {
  if (p_i32Height != c_i32ImageHeight) {
    c_i32ImageHeight = p_i32Height;
    OnImageSizeChanged();
  }
}

// Scales by view width over image width, rounds by +0.5 and truncation, then adds the left edge.
// With a view of 10..410 and an image width of 800, x = 200 gives 400·200/800 = 100, plus 10, so
// 110.
int32_t KTX_DrawTool::ImageToViewX(double p_f64X) const {
  if (c_i32ImageWidth == 0) {
    return static_cast<int32_t>(p_f64X);
  }
  return static_cast<int32_t>(
             std::trunc(static_cast<double>(c_i32ViewRight - c_i32ViewLeft) * p_f64X / c_i32ImageWidth + 0.5)) +
         c_i32ViewLeft;
}

int32_t KTX_DrawTool::ImageToViewY(double p_f64Y) const {
  if (c_i32ImageHeight == 0) {
    return static_cast<int32_t>(p_f64Y);
  }
  return static_cast<int32_t>(
             std::trunc(static_cast<double>(c_i32ViewBottom - c_i32ViewTop) * p_f64Y / c_i32ImageHeight + 0.5)) +
         c_i32ViewTop;
}

// Inverse of ImageToViewX: view x = 110 with the same rectangle gives (110 − 10)·800/400 = 200. A
// view point outside the rectangle maps outside 0..W.
int32_t KTX_DrawTool::ViewToImageX(double p_f64X) const {
  if (c_i32ViewRight == c_i32ViewLeft) {
    return static_cast<int32_t>(p_f64X);
  }
  return static_cast<int32_t>(
      std::trunc((p_f64X - c_i32ViewLeft) * c_i32ImageWidth / static_cast<double>(c_i32ViewRight - c_i32ViewLeft) + 0.5));
}

int32_t KTX_DrawTool::ViewToImageY(double p_f64Y) const {
  if (c_i32ViewBottom == c_i32ViewTop) {
    return static_cast<int32_t>(p_f64Y);
  }
  return static_cast<int32_t>(
      std::trunc((p_f64Y - c_i32ViewTop) * c_i32ImageHeight / static_cast<double>(c_i32ViewBottom - c_i32ViewTop) + 0.5));
}

// The painter state is saved so the pen set here is gone after restore. Both hooks receive the
// painter with this width-2 pen already set.
void KTX_DrawTool::Draw(QPainter &p_roPainter) {
  if (c_poDetection == nullptr) {
    return;
  }
  p_roPainter.save();
  QPen pen(Qt::green);
  pen.setWidth(2);
  // Null detectors are skipped. Each region's four corners are mapped to view coordinates, and the
  // same view points are handed to both hooks.
  for (uint32_t d = 0; d < c_poDetection->GetDetectorCount(); ++d) {
    KTX_Detector *detector = c_poDetection->GetDetector(d);
    if (detector == nullptr) {
      continue;
    }
    for (uint32_t r = 0; r < detector->GetRegionCount(); ++r) {
      Corners corners;
      detector->GetCorners(r, corners);
      QPointF view[4];
      QPolygon outline;
      for (int k = 0; k < 4; ++k) {
        view[k] = QPointF(ImageToViewX(corners[k].i32X), ImageToViewY(corners[k].i32Y));
        outline << view[k].toPoint();
      }
      pen.setColor(detector->HasOutput(r, KTX_OUTPUT_EXCLUDED) ? QColor(255, 255, 0) : QColor(0, 255, 0));
      p_roPainter.setPen(pen);
      p_roPainter.setBrush(Qt::NoBrush);
      // The outline is drawn first, then the decoration, then the finish, so each later layer lies
      // over the earlier ones.
      p_roPainter.drawPolygon(outline);
      DrawRegionDecoration(p_roPainter, detector, r, view);
      DrawRegionFinish(p_roPainter, detector, r, view);
    }
  }
  p_roPainter.restore();
}

double KTX_DrawTool::Length(QPointF p_oVector) {
  return std::hypot(p_oVector.x(), p_oVector.y());
}

// A zero vector stays zero instead of being divided by a zero length.
QPointF KTX_DrawTool::Normalise(QPointF p_oVector) {
  const double length = Length(p_oVector);
  return length > 0.0 ? p_oVector / length : QPointF(0.0, 0.0);
}

// Positive angles turn from +x toward +y: Turn((1, 0), 90) gives about (0, 1), which is clockwise
// on a y-down screen.
QPointF KTX_DrawTool::Turn(QPointF p_oVector, double p_f64Degrees) {
  const double a = p_f64Degrees * c_f64DegreesToRadians;
  return QPointF(p_oVector.x() * std::cos(a) - p_oVector.y() * std::sin(a),
                 p_oVector.y() * std::cos(a) + p_oVector.x() * std::sin(a));
}

// Measures the distance to the infinite line through A and B, not to the segment, as the cross
// product of B − A and P − A over |B − A|. A (0, 0), B (10, 0), P (3, 4) gives |10·4 − 0·3| / 10 =
// 4; when A and B coincide it falls back to the distance to A.
double KTX_DrawTool::DistanceToLine(QPointF p_oPoint, QPointF p_oA, QPointF p_oB) {
  const QPointF d = p_oB - p_oA;
  const double length = Length(d);
  if (length == 0.0) {
    return Length(p_oPoint - p_oA);
  }
  const QPointF v = p_oPoint - p_oA;
  return std::fabs(d.x() * v.y() - d.y() * v.x()) / length;
}

// An upward edge crossing with the point left of the edge (side > 0) counts +1, and a downward one
// with the point right of it (side < 0) counts −1. The half-open test a.y ≤ p.y < b.y keeps a
// vertex shared by two edges from counting twice. The count must be positive, since the modulo
// wraps the last edge back to the first.
int32_t KTX_DrawTool::WindingNumber(QPointF p_oPoint, const QPointF *p_poPolygon, int32_t p_i32Count) {
  int32_t winding = 0;
  for (int32_t i = 0; i < p_i32Count; ++i) {
    const QPointF a = p_poPolygon[i];
    const QPointF b = p_poPolygon[(i + 1) % p_i32Count];
    const double side = (b.x() - a.x()) * (p_oPoint.y() - a.y()) - (p_oPoint.x() - a.x()) * (b.y() - a.y());
    if (a.y() <= p_oPoint.y()) {
      if (b.y() > p_oPoint.y() && side > 0) {
        ++winding;
      }
    } else if (b.y() <= p_oPoint.y() && side < 0) {
      --winding;
    }
  }
  return winding;
}

// The head strokes are the back vector, half the length against the direction, turned ±45 degrees.
// With direction (1, 0) and length 40, the tip is at S + (40, 0) and the strokes end at tip +
// (−14.1, −14.1) and tip + (−14.1, 14.1). The direction is not normalised here, so the stated
// length holds only for a unit vector.
void KTX_DrawTool::DrawArrow(QPainter &p_roPainter, QPointF p_oStart, QPointF p_oDirection, double p_f64Length) {
  const QPointF tip = p_oStart + p_oDirection * p_f64Length;
  const QPointF back = -p_oDirection * (p_f64Length / 2.0);
  p_roPainter.drawLine(Rounded(p_oStart), Rounded(tip));
  p_roPainter.drawLine(Rounded(tip), Rounded(tip + Turn(back, 45.0)));
  p_roPainter.drawLine(Rounded(tip), Rounded(tip + Turn(back, -45.0)));
}
