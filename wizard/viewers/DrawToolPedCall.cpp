/*
 * Editor of detector regions. Hit tests find what lies under the mouse: first a corner, measured
 * in view pixels, then a side or the region centre, measured in image pixels, and the result is
 * kept as the hover. A left click moves a hovered corner to the click point or toggles the
 * addressed output. While the button is held on a corner hover, mouse moves redraw a rubber band,
 * and the release moves the corner to the release point. Each corner move or output toggle
 * notifies the model with its detector, and the hover also drives the arrows and rubber band drawn
 * in DrawRegionDecoration.
 */
#include "viewers/DrawToolPedCall.h"

#include "config/ConfigDetection.h"
#include "model/WizardModelListener.h"
#include "runtime/ReturnCode.h"

#include <QPainter>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

QPointF ToPoint(const KTX_RegionPoint &p_roPoint) {
  return QPointF(p_roPoint.i32X, p_roPoint.i32Y);
}

// The centre of four corners as the sensor computes it: integer means of the two halves.
template <typename T> QPointF IntegerCentre(T p_aoPoints[4], double (*p_pfnX)(const T &), double (*p_pfnY)(const T &)) {
  // Means use integer division, truncating toward zero. For x values 0, 3, 10 and 11 this gives (0
  // + 3) / 2 = 1 and (10 + 11) / 2 = 10, then 11 / 2 = 5, not the exact mean 6.
  const auto mean = [&](double (*p_pfn)(const T &)) {
    const long a = (static_cast<long>(p_pfn(p_aoPoints[0])) + static_cast<long>(p_pfn(p_aoPoints[1]))) / 2;
    const long b = (static_cast<long>(p_pfn(p_aoPoints[2])) + static_cast<long>(p_pfn(p_aoPoints[3]))) / 2;
    return static_cast<double>((a + b) / 2);
  };
  return QPointF(mean(p_pfnX), mean(p_pfnY));
}

double RegionX(const KTX_RegionPoint &p_roPoint) { return p_roPoint.i32X; }
double RegionY(const KTX_RegionPoint &p_roPoint) { return p_roPoint.i32Y; }
double ViewX(const QPointF &p_roPoint) { return p_roPoint.x(); }
double ViewY(const QPointF &p_roPoint) { return p_roPoint.y(); }

} // namespace

KTX_DrawToolPedCall::KTX_DrawToolPedCall() : c_i32MouseX(0), c_i32MouseY(0) {}

// A negative first index marks the centre hover and selects the presence output; otherwise the
// side's two corner indices select its output.
uint32_t KTX_DrawToolPedCall::HoverOutput(const Hover &p_roHover) {
  if (p_roHover.i32First < 0) {
    return KTX_OUTPUT_PRESENCE;
  }
  return static_cast<uint32_t>(KTX_Detector::SideOutput(static_cast<uint32_t>(p_roHover.i32First),
                                                        static_cast<uint32_t>(p_roHover.i32Second)));
}

// The nearest corner within reach, across all regions, wins, and ties keep the one found first.
// Reach is half of the shorter adjoining side minus min(side/3, 20): a side of 90 gives (90 −
// 20)/2 = 35, and a side of 30 gives (30 − 10)/2 = 10. The mouse distance is in view pixels, while
// the sides are measured between image-coordinate corners.
KTX_DrawToolPedCall::Hover KTX_DrawToolPedCall::HitTestCorner(int32_t p_i32X, int32_t p_i32Y) const {
  Hover best;
  double bestDistance = DBL_MAX;
  const QPointF mouse(p_i32X, p_i32Y);
  for (uint32_t d = 0; d < c_poDetection->GetDetectorCount(); ++d) {
    KTX_Detector *detector = c_poDetection->GetDetector(d);
    for (uint32_t r = 0; detector != nullptr && r < detector->GetRegionCount(); ++r) {
      Corners corners;
      detector->GetCorners(r, corners);
      for (int32_t k = 0; k < 4; ++k) {
        const QPointF view(ImageToViewX(corners[k].i32X), ImageToViewY(corners[k].i32Y));
        const double l = Length(mouse - view);
        const double h = std::min(Length(ToPoint(corners[k]) - ToPoint(corners[(k + 3) % 4])),
                                  Length(ToPoint(corners[k]) - ToPoint(corners[(k + 1) % 4])));
        if (l <= (h - std::min(h / 3.0, 20.0)) / 2.0 && l < bestDistance) {
          bestDistance = l;
          best = Hover{detector, r, KTX_HOVER_CORNER, k, -1};
        }
      }
    }
  }
  return best;
}

// A side qualifies when the mouse is closer to the side's midpoint than half the side's length,
// and within an eighth of the mean diagonal from its line. The side nearest its line wins, so a
// mean diagonal of 120 gives a band of 15.
KTX_DrawToolPedCall::Hover KTX_DrawToolPedCall::HitTestSide(int32_t p_i32X, int32_t p_i32Y) const {
  Hover best;
  double bestG = DBL_MAX;
  double toBeat = DBL_MAX;
  const QPointF mouse(ViewToImageX(p_i32X), ViewToImageY(p_i32Y));
  for (uint32_t d = 0; d < c_poDetection->GetDetectorCount(); ++d) {
    KTX_Detector *detector = c_poDetection->GetDetector(d);
    for (uint32_t r = 0; detector != nullptr && r < detector->GetRegionCount(); ++r) {
      Corners corners;
      detector->GetCorners(r, corners);
      const double diagonal = (Length(ToPoint(corners[0]) - ToPoint(corners[2])) +
                               Length(ToPoint(corners[1]) - ToPoint(corners[3]))) / 2.0;
      for (int32_t k = 0; k < 4; ++k) {
        const KTX_RegionPoint &a = corners[k];
        const KTX_RegionPoint &b = corners[(k + 1) % 4];
        const double g = DistanceToLine(mouse, ToPoint(a), ToPoint(b));
        const QPointF middle((a.i32X + b.i32X) / 2, (a.i32Y + b.i32Y) / 2);
        const double f = Length(mouse - middle);
        const double e = Length(ToPoint(b) - ToPoint(a)) / 2.0;
        if (f < e && g < diagonal / 8.0 && g < bestG) {
          bestG = g;
          toBeat = f;
          best = Hover{detector, r, KTX_HOVER_SIDE, k, (k + 1) % 4};
        }
      }
      // The centre then wins over the chosen side when it is closer than that side's midpoint and
      // within a sixth of the diagonal (20 for 120). A centre win leaves bestG unchanged, so a
      // later side, judged only by its line distance, can still replace it.
      const QPointF centre = IntegerCentre<KTX_RegionPoint>(corners, RegionX, RegionY);
      const double u = Length(mouse - centre);
      if (u < diagonal / 6.0 && u < toBeat) {
        toBeat = u;
        best = Hover{detector, r, KTX_HOVER_SIDE, -1, -1};
      }
    }
  }
  return best;
}

void KTX_DrawToolPedCall::SetDetection(KTX_ConfigDetection *p_poDetection) {
  c_oHover = Hover{};
  KTX_DrawToolWizard::SetDetection(p_poDetection);
}

KTX_DrawToolPedCall::Hover KTX_DrawToolPedCall::HitTest(int32_t p_i32X, int32_t p_i32Y) const {
  if (c_poDetection == nullptr) {
    return Hover{};
  }
  const Hover corner = HitTestCorner(p_i32X, p_i32Y);
  // Corners take precedence: sides and centres are searched only when no corner is in reach.
  return corner.i32Kind != KTX_HOVER_NONE ? corner : HitTestSide(p_i32X, p_i32Y);
}

KTX_DrawToolPedCall::Hover KTX_DrawToolPedCall::HitTestInside(int32_t p_i32X, int32_t p_i32Y) const {
  if (c_poDetection == nullptr) {
    return Hover{};
  }
  // Regions are tested in image coordinates with a non-zero winding number, so corners listed in
  // either turning order are found.
  const QPointF mouse(ViewToImageX(p_i32X), ViewToImageY(p_i32Y));
  for (uint32_t d = 0; d < c_poDetection->GetDetectorCount(); ++d) {
    KTX_Detector *detector = c_poDetection->GetDetector(d);
    for (uint32_t r = 0; detector != nullptr && r < detector->GetRegionCount(); ++r) {
      Corners corners;
      detector->GetCorners(r, corners);
      QPointF polygon[4];
      for (int k = 0; k < 4; ++k) {
        polygon[k] = ToPoint(corners[k]);
      }
      if (WindingNumber(mouse, polygon, 4) != 0) {
        return Hover{detector, r, KTX_HOVER_INSIDE, -1, -1};
      }
    }
  }
  return Hover{};
}

void KTX_DrawToolPedCall::OnMouseMove(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) {
  if ((p_u32Flags & KTX_DT_LBUTTON) != 0) {
    // A corner being dragged follows the mouse; the hover stays what it was when the button went down.
    if (c_oHover.i32Kind == KTX_HOVER_CORNER) {
      c_i32MouseX = p_i32X;
      c_i32MouseY = p_i32Y;
      RequestRedraw();
    }
    return;
  }
  // With no button held, the hover is recomputed. The comparison ignores i32Second, and the redraw
  // is skipped only when the mouse stays over nothing.
  const Hover hover = HitTest(p_i32X, p_i32Y);
  const bool same = hover.poDetector == c_oHover.poDetector && hover.u32Region == c_oHover.u32Region &&
                    hover.i32Kind == c_oHover.i32Kind && hover.i32First == c_oHover.i32First;
  c_oHover = hover;
  c_i32MouseX = p_i32X;
  c_i32MouseY = p_i32Y;
  if (!(same && hover.i32Kind == KTX_HOVER_NONE)) {
    RequestRedraw();
  }
}

// Uses a fresh hit test rather than the stored hover, so a click works without a preceding move.
void KTX_DrawToolPedCall::OnLButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t) {
  const Hover hit = HitTest(p_i32X, p_i32Y);
  bool edited = false;
  int32_t rc = KTX_RC_OK;
  if (hit.i32Kind == KTX_HOVER_CORNER) {
    rc = hit.poDetector->MoveCorner(hit.u32Region, static_cast<uint32_t>(hit.i32First), ViewToImageX(p_i32X),
                                    ViewToImageY(p_i32Y));
    edited = true;
  } else if (hit.i32Kind == KTX_HOVER_SIDE) {
    const uint32_t output = HoverOutput(hit);
    // An excluded region only lets outputs be switched off.
    if (!hit.poDetector->HasOutput(hit.u32Region, KTX_OUTPUT_EXCLUDED) || hit.poDetector->HasOutput(hit.u32Region, output)) {
      rc = hit.poDetector->ToggleOutput(hit.u32Region, output);
      edited = true;
    }
  }
  // A refused edit beeps instead of marking the configuration modified. The model is notified
  // either way, so listeners reread the detector.
  if (edited) {
    if (rc != KTX_RC_OK) {
      Warn();
    } else {
      MarkConfigurationModified();
    }
    Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, hit.poDetector);
  }
  // Re-testing at the click point after the edit makes a corner hover the state that OnMouseMove
  // and OnLButtonUp treat as a drag.
  c_oHover = HitTest(p_i32X, p_i32Y);
}

void KTX_DrawToolPedCall::OnLButtonUp(int32_t p_i32X, int32_t p_i32Y, uint32_t) {
  // Moves the corner once more, to the release point, without using the return code. The hover
  // stays as it is until the next move without a button.
  if (c_oHover.i32Kind == KTX_HOVER_CORNER && c_oHover.poDetector != nullptr) {
    c_oHover.poDetector->MoveCorner(c_oHover.u32Region, static_cast<uint32_t>(c_oHover.i32First), ViewToImageX(p_i32X),
                                    ViewToImageY(p_i32Y));
    Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, c_oHover.poDetector);
  }
}

void KTX_DrawToolPedCall::DrawRegionDecoration(QPainter &p_roPainter, KTX_Detector *p_poDetector, uint32_t p_u32Region,
                                               const QPointF (&p_raoView)[4]) {
  p_roPainter.save();
  // The copied pen keeps the width the base set and changes only its colour. Save and restore keep
  // this pen out of the base's later drawing.
  QPen pen = p_roPainter.pen();
  pen.setColor(QColor(255, 0, 0));
  p_roPainter.setPen(pen);
  const QPoint mouse(c_i32MouseX, c_i32MouseY);
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t j = (i + 1) % 4;
    // The rubber band shows whenever this corner is the hover, not only during a drag. It is drawn
    // in blue from both neighbouring corners to the last mouse position, in view pixels.
    if (c_oHover.i32Kind == KTX_HOVER_CORNER && c_oHover.poDetector == p_poDetector &&
        c_oHover.u32Region == p_u32Region && c_oHover.i32First == i) {
      // The rubber band of a corner being dragged.
      QPen blue = pen;
      blue.setColor(QColor(0, 0, 255));
      p_roPainter.setPen(blue);
      p_roPainter.drawLine(p_raoView[(i + 3) % 4].toPoint(), mouse);
      p_roPainter.drawLine(mouse, p_raoView[j].toPoint());
      p_roPainter.setPen(pen);
    }
    // Side i uses output number i. The arrow starts 20 pixels along the normal n (d turned a
    // quarter) from the rounded midpoint and runs 40 pixels along −n, so it crosses the side and
    // ends 20 pixels past it.
    if (p_poDetector->HasOutput(p_u32Region, static_cast<uint32_t>(i))) {
      const QPointF d = Normalise(p_raoView[j] - p_raoView[i]);
      const QPointF n(-d.y(), d.x());
      const QPointF middle = (p_raoView[i] + p_raoView[j]) / 2.0;
      const QPointF centre(std::trunc(middle.x() + 0.5), std::trunc(middle.y() + 0.5));
      DrawArrow(p_roPainter, centre + n * 20.0, -n, 40.0);
    }
  }
  if (p_poDetector->HasOutput(p_u32Region, KTX_OUTPUT_PRESENCE)) {
    // The copy is needed because IntegerCentre takes a non-const array. The arrow length is the
    // mean view diagonal over 24, truncated: diagonals of 240 and 250 give 245/24, so 10 pixels,
    // for four arrows pointing left, up, right and down from the centre.
    QPointF view[4] = {p_raoView[0], p_raoView[1], p_raoView[2], p_raoView[3]};
    const QPointF centre = IntegerCentre<QPointF>(view, ViewX, ViewY);
    const double length =
        std::trunc((Length(p_raoView[2] - p_raoView[0]) + Length(p_raoView[3] - p_raoView[1])) / 2.0 / 24.0);
    for (const QPointF direction : {QPointF(-1, 0), QPointF(0, -1), QPointF(1, 0), QPointF(0, 1)}) {
      DrawArrow(p_roPainter, centre, direction, length);
    }
  }
  p_roPainter.restore();
}
