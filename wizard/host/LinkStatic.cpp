/*
 * Makes a label into a link that works by mouse and keyboard: the constructor styles it and makes
 * it a tab stop, and the event handlers run the activation callback on a left-button release
 * inside it or on Return, Enter or Space.
 */
#include "host/LinkStatic.h"

#include <QKeyEvent>
#include <QMouseEvent>

KTX_LinkStatic::KTX_LinkStatic(const QString &p_strText, QWidget *p_poParent) : QLabel(p_strText, p_poParent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 192));
  setPalette(palette);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Its own buddy: the "&" marks the mnemonic that focuses the link.
  setBuddy(this);
}

void KTX_LinkStatic::mouseReleaseEvent(QMouseEvent *p_poEvent) {
  // Activation needs the release inside the label, so pressing and dragging off cancels it; a
  // click also takes the focus.
  if (p_poEvent->button() == Qt::LeftButton && rect().contains(p_poEvent->position().toPoint())) {
    setFocus(Qt::MouseFocusReason);
    if (c_oOnActivated) {
      c_oOnActivated();
    }
    p_poEvent->accept();
    return;
  }
  QLabel::mouseReleaseEvent(p_poEvent);
}

void KTX_LinkStatic::keyPressEvent(QKeyEvent *p_poEvent) {
  if (p_poEvent->key() == Qt::Key_Return || p_poEvent->key() == Qt::Key_Enter || p_poEvent->key() == Qt::Key_Space) {
    if (c_oOnActivated) {
      c_oOnActivated();
    }
    p_poEvent->accept();
    return;
  }
  QLabel::keyPressEvent(p_poEvent);
}

bool KTX_LinkStatic::event(QEvent *p_poEvent) {
  // Enter would otherwise be taken as the shortcut of the default button.
  if (p_poEvent->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent *>(p_poEvent)->key();
    // Accepting the override claims these keys for the link, so they arrive in keyPressEvent
    // instead of triggering a shortcut.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      p_poEvent->accept();
      return true;
    }
  }
  return QLabel::event(p_poEvent);
}
