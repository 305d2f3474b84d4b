#include "app/MainFrame.h"

#include "app/WindowPlacement.h"
#include "app/WizardView.h"
#include "host/PageDialogs.h"
#include "host/WizardPage.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "pages/WizardPageVerifyConfig.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Pages with a "Stop" button run operations worth asking about; the short
// reads of the others end on their own after the window.
bool RunsLongOperation(KTX_WizardPage *p_poPage) {
  return p_poPage->GetStopButton() != nullptr && p_poPage->IsRunning();
}

} // namespace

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
  if (!MayClose()) {
    p_poEvent->ignore();
    return;
  }
  SaveWindowPlacement(this);
  c_bPlacementSaved = true;
  QMainWindow::closeEvent(p_poEvent);
}

bool CMainFrame::MayClose() {
  if (c_poView == nullptr || c_poView->GetPages().empty()) {
    return true;
  }
  const std::deque<KTX_WizardPage *> &pages = c_poView->GetPages();
  const bool running = std::any_of(pages.begin(), pages.end(), RunsLongOperation);
  // Asked again while stopping, the window closes: what still runs then ends
  // after it (the program awaits that before it stops the links).
  if (running && !c_bStopping) {
    if (CPageDialogs::Message(this, c_szStopFirst, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
      return false;
    }
    // An install stops by bringing its sensor back to its normal program first.
    c_bStopping = true;
    SetMessageText(c_szStopping);
    for (KTX_WizardPage *page : pages) {
      page->SetRunningObserver([this] { OnRunningChanged(); });
      page->StopOperations();
    }
    return false;
  }
  KTX_WizardModel *model = pages.front()->GetModel();
  if (model == nullptr) {
    return true;
  }
  for (KTX_Sensor *sensor : std::vector<KTX_Sensor *>(model->GetSensors().begin(), model->GetSensors().end())) {
    if (!sensor->IsConfigurationModified()) {
      continue;
    }
    char text[512];
    std::snprintf(text, sizeof text, c_szSaveFirst, sensor->GetDisplayName().c_str());
    const QMessageBox::StandardButton answer =
        CPageDialogs::Message(this, QString::fromUtf8(text), QMessageBox::Warning,
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) {
      return false;
    }
    if (answer == QMessageBox::Save) {
      // Saved as Verify Configuration saves the selected sensor's configuration.
      auto *verify = dynamic_cast<KTX_WizardPageVerifyConfig *>(c_poView->FindPage("Verify Configuration"));
      if (verify == nullptr || verify->GetSaveButton() == nullptr) {
        return false;
      }
      if (model->GetSelectedSensor() != sensor) {
        model->SelectSensor(sensor);
      }
      verify->GetSaveButton()->click();
      if (sensor->IsConfigurationModified()) {
        return false; // not saved: the user stays
      }
    }
  }
  return true;
}

void CMainFrame::OnRunningChanged() {
  if (!c_bStopping || c_poView == nullptr) {
    return;
  }
  const std::deque<KTX_WizardPage *> &pages = c_poView->GetPages();
  if (std::any_of(pages.begin(), pages.end(), RunsLongOperation)) {
    return;
  }
  c_bStopping = false;
  for (KTX_WizardPage *page : c_poView->GetPages()) {
    page->SetRunningObserver(nullptr);
  }
  SetMessageText(QString());
  // Not from inside the page's notification handler.
  QTimer::singleShot(0, this, [this] { close(); });
}
