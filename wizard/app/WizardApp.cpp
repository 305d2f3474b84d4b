#include "app/WizardApp.h"

#include "app/AboutDialog.h"
#include "app/MainFrame.h"
#include "app/ProgramSettingsWizard.h"
#include "app/WindowPlacement.h"
#include "app/WizardDoc.h"
#include "app/WizardView.h"
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"
#include "host/OperationKeeper.h"
#include "model/WizardModel.h"
#include "runtime/ReturnCode.h"

#include <QApplication>
#include <QMessageBox>

KTX_RuntimeDriver::Hooks CWizardApp::MakeHooks(const std::string &p_strSettingsPath) {
  KTX_RuntimeDriver::Hooks hooks;
  hooks.makeSerializer = [p_strSettingsPath]() -> KTX_ProgramSettingsSerializer * {
    return new KTX_ProgramSettingsSerializerRegistry("Settings",
                                                     p_strSettingsPath.empty() ? nullptr : p_strSettingsPath.c_str());
  };
  hooks.createModel = [this] { c_poModel = new KTX_WizardModel(); };
  hooks.deleteModel = [this] {
    delete c_poModel;
    c_poModel = nullptr;
  };
  // The window steps run inside the driver's sequence, between reading the
  // settings and starting the reactor.
  hooks.createWindows = [this] { return CreateWindows(); };
  return hooks;
}

CWizardApp::CWizardApp(std::string p_strSettingsPath)
    : c_poModel(nullptr), c_oDriver(MakeHooks(p_strSettingsPath)), c_poMainFrame(nullptr),
      c_bExited(false) {}

CWizardApp::~CWizardApp() { ExitInstance(); }

bool CWizardApp::InitInstance() {
  // A saved rectangle is put back onto the screens Qt knows when the settings are read.
  KTX_ProgramSettingsSupervisor::SetMonitorProvider(GetMonitorRects);
  const int32_t rc = c_oDriver.StartUp();
  if (rc != KTX_RC_OK) {
    const std::string &text = c_oDriver.GetErrorText();
    QMessageBox::critical(nullptr, KTX_RuntimeDriver::c_szApplicationTitle,
                          QString::fromStdString(text.empty() ? GetReturnCodeText(rc) : text));
    return false;
  }
  c_poMainFrame->setWindowTitle(QString::fromStdString(KTX_RuntimeDriver::GetMainWindowTitle()));
  RestoreWindowPlacement(c_poMainFrame);
  c_poMainFrame->update();
  return true;
}

int32_t CWizardApp::CreateWindows() {
  c_poKeeper = std::make_unique<KTX_OperationKeeper>();
  KTX_OperationKeeper::SetInstance(c_poKeeper.get());
  c_poDocument = std::make_unique<CWizardDoc>();
  c_poDocument->OnNewDocument();
  c_poMainFrame = new CMainFrame();
  c_poMainFrame->setWindowIcon(QApplication::windowIcon());
  auto *view = new CWizardView(c_poMainFrame);
  c_poMainFrame->SetView(view);
  // The frame stays hidden until its placement is restored.
  c_poMainFrame->resize(800, 600);
  view->OnInitialUpdate(c_poModel);
  return KTX_RC_OK;
}

CWizardView *CWizardApp::GetView() const { return c_poMainFrame != nullptr ? c_poMainFrame->GetView() : nullptr; }

void CWizardApp::ExitInstance() {
  if (c_bExited) {
    return;
  }
  c_bExited = true;
  // The frame saves its placement and the view destroys the pages while the
  // settings and the model still exist.
  delete c_poMainFrame;
  c_poMainFrame = nullptr;
  // The operations stopped with the pages end on the reactor, which must still run for that.
  if (c_poKeeper) {
    c_poKeeper->WaitForAll(c_iOperationsEndMs);
    KTX_OperationKeeper::SetInstance(nullptr);
    c_poKeeper.reset();
  }
  c_poDocument.reset();
  c_oDriver.ShutDown();
  KTX_ProgramSettingsSupervisor::SetMonitorProvider(nullptr);
}

void CWizardApp::OnAppAbout() {
  CAboutDlg about(c_poMainFrame);
  about.exec();
}
