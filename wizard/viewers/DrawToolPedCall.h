#pragma once
// The region tool of the Layout page: corners are clicked or dragged to where
// they belong, a click near the middle of a side switches that side's output,
// one near the middle of the region its presence output. An excluded region
// only lets outputs be switched off. Refused edits beep and change nothing.

#include "viewers/DrawToolWizard.h"

class KTX_DrawToolPedCall : public KTX_DrawToolWizard {
public:
  enum HoverKind : int32_t {
    KTX_HOVER_NONE = 0,
    KTX_HOVER_INSIDE = 1,
    KTX_HOVER_CORNER = 2,
    KTX_HOVER_SIDE = 3, // a side, or the centre when both indices are -1
  };

  // What lies under the mouse.
  struct Hover {
    KTX_Detector *poDetector = nullptr;
    uint32_t u32Region = 0;
    int32_t i32Kind = KTX_HOVER_NONE;
    int32_t i32First = -1;  // the corner, or the side's first corner
    int32_t i32Second = -1; // the side's second corner
  };

  KTX_DrawToolPedCall();

  // Corners first, then sides and centres.
  Hover HitTest(int32_t p_i32X, int32_t p_i32Y) const;
  // The first region, in detector and region order, that contains the view point.
  Hover HitTestInside(int32_t p_i32X, int32_t p_i32Y) const;
  // The output a side or centre hover addresses (4 for the centre).
  static uint32_t HoverOutput(const Hover &p_roHover);

  const Hover &GetHover() const { return c_oHover; }

  // Other detection settings (a configuration loaded or a sensor changed):
  // the hover and a corner drag in progress belonged to the old ones, whose
  // detectors may be gone, so they are dropped.
  void SetDetection(KTX_ConfigDetection *p_poDetection) override;

  void OnLButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) override;
  void OnLButtonUp(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) override;
  void OnMouseMove(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) override;
  void DrawRegionDecoration(QPainter &p_roPainter, KTX_Detector *p_poDetector, uint32_t p_u32Region,
                            const QPointF (&p_raoView)[4]) override;

private:
  Hover HitTestCorner(int32_t p_i32X, int32_t p_i32Y) const;
  Hover HitTestSide(int32_t p_i32X, int32_t p_i32Y) const;

  int32_t c_i32MouseX;
  int32_t c_i32MouseY;
  Hover c_oHover;
};
