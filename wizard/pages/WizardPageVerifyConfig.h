#pragma once
// The last configuration page: the selected snapshot's calibration overlay
// with the region outlines over it, "&Download..." (validation, one message
// per problem, then the transfer with its progress over the image) and
// "&Save..." (a binary token file, optionally with a text copy beside it).

#include "config/ValidationHandler.h"
#include "host/WizardPage.h"
#include "imaging/ImagePool.h"
#include "model/WizardModelViewWindow.h"
#include "viewers/DrawToolWizard.h"

class KTX_WizardDrawToolWnd;
class QPushButton;

class KTX_WizardPageVerifyConfig : public KTX_WizardPage, public KTX_ValidationHandler {
public:
  static constexpr int32_t c_i32TemplateId = 137;
  static constexpr int32_t IDC_VIEWER = 1052;
  static constexpr int32_t IDC_DOWNLOAD = 1029;
  static constexpr int32_t IDC_SAVE = 1024;
  static constexpr int32_t IDC_STOP = 1096;

  enum DownloadState : int32_t {
    KTX_DOWNLOAD_IDLE = 0,
    KTX_DOWNLOAD_RUNNING = 1,
    KTX_DOWNLOAD_ENDED = 2, // the progress display waits for a click
  };

  KTX_WizardPageVerifyConfig();
  ~KTX_WizardPageVerifyConfig() override;

  // Entered when a sensor is selected with a configuration, more than three calibration points, a selected image and at least one detector.
  bool CanEnter() override;
  void Activate() override;
  void SetModel(KTX_WizardModel *p_poModel) override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  // Shows the problem's message and stops the validation.
  bool OnValidationError(int32_t p_i32Code, int32_t p_i32ReturnCode) override;

  // Validates and starts the transfer; the result of starting it.
  int32_t StartDownload();
  // Writes the configuration to p_strPath (and its text copy when the program setting asks for one).
  void SaveTo(const QString &p_strPath);

  KTX_WizardDrawToolWnd *GetViewer() const { return c_poViewer; }
  QPushButton *GetDownloadButton() const { return c_poDownload; }
  QPushButton *GetSaveButton() const { return c_poSave; }
  int32_t GetDownloadState() const { return c_i32DownloadState; }

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;
  bool eventFilter(QObject *p_poObject, QEvent *p_poEvent) override;

private:
  void OnDownload();
  void OnSave();
  void ShowMessage(const QString &p_strText);

  KTX_DrawToolWizard c_oTool;
  KTX_ImagePool c_oPool;
  KTX_WizardDrawToolWnd *c_poViewer;
  KTX_WizardModelViewWindow *c_poViewerView;
  QPushButton *c_poDownload;
  QPushButton *c_poSave;
  int32_t c_i32DownloadState;
};
