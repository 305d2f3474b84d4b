#pragma once
// An image viewer that hosts a draw tool: the tool learns the rectangle in
// which the viewer shows its selected image (in view coordinates: the
// viewer's content, before scrolling), may draw the image area itself, paints
// after the viewer (not while the busy indicator of an image being fetched
// is up) and receives the mouse events that fall inside that rectangle, in
// view coordinates, with the tool's own modifier and button bits.

#include "viewers/ImageViewerAsync.h"

class KTX_DrawTool;

class KTX_WizardDrawToolWnd : public KTX_ImageViewerAsync {
public:
  explicit KTX_WizardDrawToolWnd(QWidget *p_poParent = nullptr, int32_t p_i32ControlId = 0);

  void SetDrawTool(KTX_DrawTool *p_poTool);
  KTX_DrawTool *GetDrawTool() const { return c_poTool; }
  // Where the selected image stands, in view coordinates.
  QRect GetViewRect();
  // A view position as a position in the viewport (where the mouse events go).
  QPoint ViewToViewport(QPoint p_oView) const { return p_oView - GetScrollPosition(); }
  // The tool's bits for Qt's modifiers and buttons.
  static uint32_t ToolFlags(Qt::KeyboardModifiers p_oModifiers, Qt::MouseButtons p_oButtons);

protected:
  void DrawCells(QPainter &p_roPainter) override;
  void DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) override;
  void OnLayoutChanged() override;
  void mousePressEvent(QMouseEvent *p_poEvent) override;
  void mouseReleaseEvent(QMouseEvent *p_poEvent) override;
  void mouseMoveEvent(QMouseEvent *p_poEvent) override;

private:
  void UpdateViewRect();
  // The event's position in view coordinates when it lies inside the view rectangle.
  bool ToView(QMouseEvent *p_poEvent, QPoint &p_roView);

  KTX_DrawTool *c_poTool;
};
