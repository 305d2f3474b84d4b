/*
 * A page toolbar whose buttons carry their command ids in the action data. While the bar is
 * visible, a 100 ms timer hands each action's current enabled and checked states to the page's
 * handler and applies what comes back. Showing the bar updates the buttons at once and starts the
 * timer; hiding it stops the timer.
 */
#include "host/WizardPageToolBar.h"

#include <QAction>
#include <QTimer>

KTX_WizardPageToolBar::KTX_WizardPageToolBar(QWidget *p_poPage, UpdateHandler p_oHandler)
    : QToolBar(p_poPage), c_oHandler(std::move(p_oHandler)), c_poIdle(new QTimer(this)) {
  // Qt has no idle-time update of command states; a light timer stands for it while the bar is shown.
  c_poIdle->setInterval(100);
  connect(c_poIdle, &QTimer::timeout, this, [this] { UpdateButtons(); });
}

QAction *KTX_WizardPageToolBar::AddCommand(int p_iCommandId, const QString &p_strText, const QIcon &p_roIcon) {
  // Example: "Save\nSave the file" gives status "Save" and tooltip "Save the file"; with no "\n"
  // the whole text is the status, the tooltip is empty and the button label falls back to the
  // status.
  const qsizetype split = p_strText.indexOf('\n');
  const QString status = split < 0 ? p_strText : p_strText.left(split);
  const QString tip = split < 0 ? QString() : p_strText.mid(split + 1);
  QAction *action = addAction(p_roIcon, tip.isEmpty() ? status : tip);
  action->setData(p_iCommandId);
  action->setToolTip(tip);
  action->setStatusTip(status);
  return action;
}

void KTX_WizardPageToolBar::UpdateButtons() {
  if (!c_oHandler) {
    return;
  }
  for (QAction *action : actions()) {
    bool enabled = action->isEnabled();
    bool checked = action->isChecked();
    c_oHandler(action->data().toInt(), enabled, checked);
    action->setEnabled(enabled);
    if (action->isCheckable()) {
      action->setChecked(checked);
    }
  }
}

void KTX_WizardPageToolBar::showEvent(QShowEvent *p_poEvent) {
  QToolBar::showEvent(p_poEvent);
  UpdateButtons();
  c_poIdle->start();
}

void KTX_WizardPageToolBar::hideEvent(QHideEvent *p_poEvent) {
  c_poIdle->stop();
  QToolBar::hideEvent(p_poEvent);
}
