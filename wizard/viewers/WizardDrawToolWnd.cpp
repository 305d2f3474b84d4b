/*
 * Connects a draw tool to the async image viewer. UpdateViewRect tells the tool where the selected
 * image stands in content coordinates; it runs when a tool is set and after each layout. The tool
 * may paint the image area itself through DrawCellImage, and it paints its own content after the
 * cells in DrawCells. Mouse events inside that rectangle are converted to content coordinates and
 * tool flags, then passed to the tool before the viewer's own handling.
 */
#include "viewers/WizardDrawToolWnd.h"

#include "viewers/DrawTool.h"

#include <QMouseEvent>
#include <QPainter>

KTX_WizardDrawToolWnd::KTX_WizardDrawToolWnd(QWidget *p_poParent, int32_t p_i32ControlId)
    : KTX_ImageViewerAsync(p_poParent, p_i32ControlId), c_poTool(nullptr) {
  // Without mouse tracking, Qt sends move events only while a button is held, and the tool also
  // receives moves with no button down.
  viewport()->setMouseTracking(true);
}

void KTX_WizardDrawToolWnd::SetDrawTool(KTX_DrawTool *p_poTool) {
  c_poTool = p_poTool;
  UpdateViewRect();
  viewport()->update();
}

QRect KTX_WizardDrawToolWnd::GetViewRect() {
  const QRect shown = GetSelectedCellRect();
  // A null rectangle, when nothing is selected, stays empty rather than becoming an offset
  // rectangle. Otherwise adding the scroll position turns viewport coordinates into content
  // coordinates.
  return shown.isNull() ? QRect() : shown.translated(GetScrollPosition());
}

void KTX_WizardDrawToolWnd::UpdateViewRect() {
  if (c_poTool != nullptr) {
    const QRect view = GetViewRect();
    // The tool takes exclusive right and bottom edges: a rectangle at x 10 and 100 wide gives 10
    // and 110, not QRect::right()'s 109.
    c_poTool->SetViewRect(view.left(), view.top(), view.left() + view.width(), view.top() + view.height());
  }
}

void KTX_WizardDrawToolWnd::OnLayoutChanged() {
  // The base class places the progress bar first, then the tool learns the new rectangle.
  KTX_ImageViewerAsync::OnLayoutChanged();
  UpdateViewRect();
}

uint32_t KTX_WizardDrawToolWnd::ToolFlags(Qt::KeyboardModifiers p_oModifiers, Qt::MouseButtons p_oButtons) {
  uint32_t flags = 0;
  if (p_oModifiers & Qt::ControlModifier) {
    flags |= KTX_DT_CONTROL;
  }
  if (p_oModifiers & Qt::ShiftModifier) {
    flags |= KTX_DT_SHIFT;
  }
  if (p_oButtons & Qt::LeftButton) {
    flags |= KTX_DT_LBUTTON;
  }
  if (p_oButtons & Qt::RightButton) {
    flags |= KTX_DT_RBUTTON;
  }
  if (p_oButtons & Qt::MiddleButton) {
    flags |= KTX_DT_MBUTTON;
  }
  return flags;
}

void KTX_WizardDrawToolWnd::DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) {
  // When DrawBackground returns true the tool has filled the image area, so the image itself is
  // not drawn.
  if (c_poTool != nullptr &&
      c_poTool->DrawBackground(p_roPainter, p_roRect.left(), p_roRect.top(), p_roRect.left() + p_roRect.width(),
                               p_roRect.top() + p_roRect.height())) {
    return;
  }
  KTX_ImageViewerAsync::DrawCellImage(p_roPainter, p_roRect, p_poImage);
}

void KTX_WizardDrawToolWnd::DrawCells(QPainter &p_roPainter) {
  KTX_ImageViewerAsync::DrawCells(p_roPainter);
  // While the progress display is up, the tool draws nothing.
  if (c_poTool == nullptr || IsProgressShown()) {
    return;
  }
  p_roPainter.save();
  p_roPainter.setClipRect(viewport()->rect());
  // The tool draws in content coordinates, and shifting by the scroll position maps them onto the
  // viewport. save and restore keep this clip and shift out of the rest of the painting.
  p_roPainter.translate(-GetScrollPosition());
  c_poTool->Draw(p_roPainter);
  p_roPainter.restore();
}

bool KTX_WizardDrawToolWnd::ToView(QMouseEvent *p_poEvent, QPoint &p_roView) {
  // Viewport position plus scroll position gives content coordinates. The result is false when
  // there is no tool or the point lies outside the selected image.
  p_roView = p_poEvent->position().toPoint() + GetScrollPosition();
  return c_poTool != nullptr && GetViewRect().contains(p_roView);
}

void KTX_WizardDrawToolWnd::mousePressEvent(QMouseEvent *p_poEvent) {
  QPoint at;
  if (ToView(p_poEvent, at)) {
    // buttons() holds the buttons down after this press, including the one just pressed, while
    // button() names the one that caused the event.
    const uint32_t flags = ToolFlags(p_poEvent->modifiers(), p_poEvent->buttons());
    switch (p_poEvent->button()) {
    case Qt::LeftButton:
      c_poTool->OnLButtonDown(at.x(), at.y(), flags);
      break;
    case Qt::RightButton:
      c_poTool->OnRButtonDown(at.x(), at.y(), flags);
      break;
    case Qt::MiddleButton:
      c_poTool->OnMButtonDown(at.x(), at.y(), flags);
      break;
    default:
      break;
    }
    viewport()->update();
  }
  // The viewer's own handling (focus, selection) follows for every button.
  KTX_ImageViewerAsync::mousePressEvent(p_poEvent);
}

void KTX_WizardDrawToolWnd::mouseReleaseEvent(QMouseEvent *p_poEvent) {
  QPoint at;
  if (ToView(p_poEvent, at)) {
    // On release, buttons() no longer contains the released button, so the flags show only the
    // buttons still held.
    const uint32_t flags = ToolFlags(p_poEvent->modifiers(), p_poEvent->buttons());
    switch (p_poEvent->button()) {
    case Qt::LeftButton:
      c_poTool->OnLButtonUp(at.x(), at.y(), flags);
      break;
    case Qt::RightButton:
      c_poTool->OnRButtonUp(at.x(), at.y(), flags);
      break;
    case Qt::MiddleButton:
      c_poTool->OnMButtonUp(at.x(), at.y(), flags);
      break;
    default:
      break;
    }
    viewport()->update();
  }
  KTX_ImageViewerAsync::mouseReleaseEvent(p_poEvent);
}

void KTX_WizardDrawToolWnd::mouseMoveEvent(QMouseEvent *p_poEvent) {
  QPoint at;
  if (ToView(p_poEvent, at)) {
    // Moves inside the image reach the tool with the buttons currently held, and also when no
    // button is down.
    c_poTool->OnMouseMove(at.x(), at.y(), ToolFlags(p_poEvent->modifiers(), p_poEvent->buttons()));
  }
  KTX_ImageViewerAsync::mouseMoveEvent(p_poEvent);
}
