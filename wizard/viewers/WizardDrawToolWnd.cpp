#include "viewers/WizardDrawToolWnd.h"

#include "viewers/DrawTool.h"

#include <QMouseEvent>
#include <QPainter>

KTX_WizardDrawToolWnd::KTX_WizardDrawToolWnd(QWidget *p_poParent)
    : QWidget(p_poParent), c_poTool(nullptr), c_iRowScale(1) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void KTX_WizardDrawToolWnd::SetDrawTool(KTX_DrawTool *p_poTool) {
  c_poTool = p_poTool;
  UpdateViewRect();
  update();
}

void KTX_WizardDrawToolWnd::SetImage(const QImage &p_roImage, int p_iRowScale) {
  c_oImage = p_roImage;
  c_iRowScale = p_iRowScale < 1 ? 1 : p_iRowScale;
  UpdateViewRect();
  update();
}

QRect KTX_WizardDrawToolWnd::GetViewRect() const {
  if (c_oImage.isNull()) {
    return rect();
  }
  return QRect(0, 0, c_oImage.width(), c_oImage.height() * c_iRowScale);
}

void KTX_WizardDrawToolWnd::UpdateViewRect() {
  if (c_poTool != nullptr) {
    const QRect view = GetViewRect();
    c_poTool->SetViewRect(view.left(), view.top(), view.left() + view.width(), view.top() + view.height());
  }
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

void KTX_WizardDrawToolWnd::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  const QRect view = GetViewRect();
  if (c_poTool == nullptr || !c_poTool->DrawBackground(painter, view.left(), view.top(), view.right() + 1, view.bottom() + 1)) {
    if (!c_oImage.isNull()) {
      painter.drawImage(view, c_oImage);
    }
  }
  if (c_poTool != nullptr) {
    c_poTool->Draw(painter);
  }
}

void KTX_WizardDrawToolWnd::resizeEvent(QResizeEvent *p_poEvent) {
  QWidget::resizeEvent(p_poEvent);
  UpdateViewRect();
}

void KTX_WizardDrawToolWnd::mousePressEvent(QMouseEvent *p_poEvent) {
  const QPoint at = p_poEvent->position().toPoint();
  if (c_poTool == nullptr || !GetViewRect().contains(at)) {
    return;
  }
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
  update();
}

void KTX_WizardDrawToolWnd::mouseReleaseEvent(QMouseEvent *p_poEvent) {
  const QPoint at = p_poEvent->position().toPoint();
  if (c_poTool == nullptr || !GetViewRect().contains(at)) {
    return;
  }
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
  update();
}

void KTX_WizardDrawToolWnd::mouseMoveEvent(QMouseEvent *p_poEvent) {
  const QPoint at = p_poEvent->position().toPoint();
  if (c_poTool != nullptr && GetViewRect().contains(at)) {
    c_poTool->OnMouseMove(at.x(), at.y(), ToolFlags(p_poEvent->modifiers(), p_poEvent->buttons()));
  }
}
