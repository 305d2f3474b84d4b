#pragma once
// A draw tool paints over a camera image shown in a viewer and turns the
// mouse actions on that image into edits of the configuration. It knows two
// coordinate systems: image coordinates (the sensor's working pixels of one
// camera, 0..W by 0..H) and view coordinates (pixels of the viewer's content),
// related through the view rectangle in which the viewer shows the image.
// The base draws the detectors' regions: green, yellow when excluded.

#include "config/Detector.h"

#include <QPointF>

#include <cstdint>

class KTX_ConfigDetection;
class QPainter;

// Mouse flags of the tool's events.
enum KTX_DrawToolFlag : uint32_t {
  KTX_DT_CONTROL = 1u << 0,
  KTX_DT_SHIFT = 1u << 1,
  KTX_DT_LBUTTON = 1u << 2,
  KTX_DT_RBUTTON = 1u << 3,
  KTX_DT_MBUTTON = 1u << 4,
};

class KTX_DrawTool {
public:
  using Corners = KTX_RegionPoint[KTX_Detector::c_u32CornerCount];

  KTX_DrawTool();
  virtual ~KTX_DrawTool();
  KTX_DrawTool(const KTX_DrawTool &) = delete;
  KTX_DrawTool &operator=(const KTX_DrawTool &) = delete;

  virtual void SetDetection(KTX_ConfigDetection *p_poDetection);
  virtual void Draw(QPainter &p_roPainter);
  // True when the tool drew the image area itself; the viewer then leaves it.
  virtual bool DrawBackground(QPainter &p_roPainter, int32_t p_i32Left, int32_t p_i32Top, int32_t p_i32Right,
                              int32_t p_i32Bottom);
  virtual void OnLButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnLButtonUp(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnRButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnRButtonUp(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnMButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnMButtonUp(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void OnMouseMove(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  virtual void SetViewRect(int32_t p_i32Left, int32_t p_i32Top, int32_t p_i32Right, int32_t p_i32Bottom);
  virtual void OnImageSizeChanged();
  virtual void DrawRegionDecoration(QPainter &p_roPainter, KTX_Detector *p_poDetector, uint32_t p_u32Region,
                                    const QPointF (&p_raoView)[4]);
  virtual void DrawRegionFinish(QPainter &p_roPainter, KTX_Detector *p_poDetector, uint32_t p_u32Region,
                                const QPointF (&p_raoView)[4]);

  KTX_ConfigDetection *GetDetection() const { return c_poDetection; }
  // Each size stored apart; a change calls OnImageSizeChanged.
  void SetImageWidth(int32_t p_i32Width);
  void SetImageHeight(int32_t p_i32Height);
  int32_t GetImageWidth() const { return c_i32ImageWidth; }
  int32_t GetImageHeight() const { return c_i32ImageHeight; }
  int32_t GetViewLeft() const { return c_i32ViewLeft; }
  int32_t GetViewTop() const { return c_i32ViewTop; }
  int32_t GetViewRight() const { return c_i32ViewRight; }
  int32_t GetViewBottom() const { return c_i32ViewBottom; }

  // Image to view and back; a zero size or an empty view rectangle leaves the coordinate as it is.
  int32_t ImageToViewX(double p_f64X) const;
  int32_t ImageToViewY(double p_f64Y) const;
  int32_t ViewToImageX(double p_f64X) const;
  int32_t ViewToImageY(double p_f64Y) const;

  // Vector helpers of the tools (double precision).
  static double Length(QPointF p_oVector);
  static QPointF Normalise(QPointF p_oVector);
  // Turns by p_f64Degrees (x' = x cos a - y sin a, y' = y cos a + x sin a).
  static QPointF Turn(QPointF p_oVector, double p_f64Degrees);
  static double DistanceToLine(QPointF p_oPoint, QPointF p_oA, QPointF p_oB);
  // Non-zero when the point lies inside the closed polygon.
  static int32_t WindingNumber(QPointF p_oPoint, const QPointF *p_poPolygon, int32_t p_i32Count);
  // A line from S to S + L u, and two head strokes of L / 2 from its tip, -u turned by 45 degrees either way.
  static void DrawArrow(QPainter &p_roPainter, QPointF p_oStart, QPointF p_oDirection, double p_f64Length);

protected:
  KTX_ConfigDetection *c_poDetection;
  int32_t c_i32ViewLeft;
  int32_t c_i32ViewTop;
  int32_t c_i32ViewRight;
  int32_t c_i32ViewBottom;
  int32_t c_i32ImageWidth;
  int32_t c_i32ImageHeight;
};
