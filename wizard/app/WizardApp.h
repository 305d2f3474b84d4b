#pragma once
// The desktop program's application object: start-up and shutdown around the
// headless driver's steps, the main window's title and placement, and the
// About box. Runs on the thread that owns the QApplication.

#include "app/RuntimeDriver.h"

#include <memory>
#include <string>

class CMainFrame;
class CWizardDoc;
class CWizardView;
class KTX_OperationKeeper;
class KTX_WizardModel;

class CWizardApp {
public:
  static constexpr int c_iOperationsEndMs = 30000;
  // p_strSettingsPath: the settings file; empty for the per-user default.
  explicit CWizardApp(std::string p_strSettingsPath = std::string());
  ~CWizardApp();
  CWizardApp(const CWizardApp &) = delete;
  CWizardApp &operator=(const CWizardApp &) = delete;

  // Start-up: runtime, settings, windows, communication engine; then the title
  // and the saved placement, which shows the main window. False on failure
  // (the reason is in GetErrorText() and was shown to the user).
  bool InitInstance();
  // Shutdown: the main window (saving its placement), the end of the
  // operations its pages stopped (awaited at most c_iOperationsEndMs), then
  // the driver's steps. Once only.
  void ExitInstance();
  // Shows the About box (modal).
  void OnAppAbout();

  CMainFrame *GetMainFrame() const { return c_poMainFrame; }
  CWizardView *GetView() const;
  KTX_WizardModel *GetModel() const { return c_poModel; }
  const std::string &GetErrorText() const { return c_oDriver.GetErrorText(); }
  bool IsReactorRunning() const { return c_oDriver.IsReactorRunning(); }

private:
  KTX_RuntimeDriver::Hooks MakeHooks(const std::string &p_strSettingsPath);
  int32_t CreateWindows();

  KTX_WizardModel *c_poModel;
  KTX_RuntimeDriver c_oDriver;
  std::unique_ptr<CWizardDoc> c_poDocument;
  CMainFrame *c_poMainFrame;
  // Holds the operations of the pages closed with the window until they end.
  std::unique_ptr<KTX_OperationKeeper> c_poKeeper;
  bool c_bExited;
};
