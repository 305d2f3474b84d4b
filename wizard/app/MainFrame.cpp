#include "app/MainFrame.h"

#include "app/WindowPlacement.h"
#include "app/WizardView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

CMainFrame::CMainFrame() : c_poView(nullptr), c_bPlacementSaved(false) {
  setObjectName("MainFrame");
  auto *status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  setStatusBar(status);
  // The lock-key indicators keep their place; Qt cannot tell the lock states, so they stay blank.
  for (const char *indicator : {"CAP", "NUM", "SCRL"}) {
    auto *pane = new QLabel(this);
    pane->setObjectName(indicator);
    pane->setMinimumWidth(QFontMetrics(pane->font()).horizontalAdvance(indicator) + 8);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    status->addPermanentWidget(pane);
  }
  status->showMessage(c_szReady);
  setMenuBar(nullptr);
}

CMainFrame::~CMainFrame() {
  if (!c_bPlacementSaved) {
    SaveWindowPlacement(this);
  }
}

void CMainFrame::SetView(CWizardView *p_poView) {
  c_poView = p_poView;
  setCentralWidget(p_poView);
}

void CMainFrame::SetMessageText(const QString &p_strText) {
  statusBar()->showMessage(p_strText.isEmpty() ? QString(c_szReady) : p_strText);
}

void CMainFrame::closeEvent(QCloseEvent *p_poEvent) {
  SaveWindowPlacement(this);
  c_bPlacementSaved = true;
  QMainWindow::closeEvent(p_poEvent);
}
