/*
 * Shows the selected sensor's calibration overlay in a viewer with a detection draw tool,
 * downloads the sensor's configuration to the sensor with the progress drawn in that viewer, and
 * saves the configuration to a file. The constructor wires the viewer to the member image pool and
 * draw tool and filters its viewport's events. Activate loads the overlay, and model changes keep
 * the tool and overlay current. OnDownload validates and starts the write on the page's state
 * machine, whose notifications drive the progress text and c_i32DownloadState. eventFilter uses
 * that state to block the mouse while running and to dismiss the progress afterwards.
 */
#include "pages/WizardPageVerifyConfig.h"

#include "app/ProgramSettingsWizard.h"
#include "app/WizardStrings.h"
#include "buffers/BufferHeap.h"
#include "config/ConfigValidator.h"
#include "imaging/ImageBitmap.h"
#include "host/PageDialogs.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/StateMachineGUI.h"
#include "runtime/BaseClass.h"
#include "runtime/FileReplace.h"
#include "runtime/ReturnCode.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <new>
#include <vector>

namespace {

const char *const c_szDownload = "&Download...";
const char *const c_szSave = "&Save...";
const char *const c_szDownloadFailed = "Config download failed: %s";
const char *const c_szBringingBack = "Bringing the sensor back to its normal program...";
const char *const c_szRebootHint = "Reboot on the Front Panel page";
const char *const c_szDownloadStopped = "Download stopped. Click to continue.";
const char *const c_szDefaultName = "NewConfiguration";
const char *const c_szFilter = "Configuration (.ktxcfg)|*.ktxcfg|.ktxcfg||";
constexpr uint32_t c_u32NotifyMessage = 1025;
// These ids go to GetWizardString or to the viewer's progress calls, one per download stage and
// per failure.
constexpr int32_t c_i32StringInitializing = 112;
constexpr int32_t c_i32StringDownloading = 113;
constexpr int32_t c_i32StringWritingFlash = 124;
constexpr int32_t c_i32StringRebooting = 138;
constexpr int32_t c_i32StringComplete = 140;
constexpr int32_t c_i32StringDownloadError = 141;
constexpr int32_t c_i32StringSaveFailed = 160;

// The configuration of p_poSensor as a token file replacing p_strPath whole:
// a save that fails anywhere leaves the file that was there.
int32_t WriteConfigurationFile(KTX_Sensor *p_poSensor, const std::string &p_strPath, bool p_bAscii) {
  // With nothrow, a failed allocation becomes a return code instead of an exception.
  auto *heap = new (std::nothrow) KTX_BufferHeap();
  if (heap == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  // SaveTo passes p_bAscii false for the main file and true for the text copy.
  int32_t rc = p_poSensor->SerializeConfiguration(heap, p_bAscii);
  uint32_t remaining = 0;
  if (rc == KTX_RC_OK) {
    // If serialization failed, this is skipped and remaining stays 0, so the vector below is
    // empty.
    rc = heap->GetByteCount(&remaining, nullptr);
  }
  std::vector<uint8_t> bytes(remaining);
  uint32_t count = remaining;
  // An empty heap is not read. Whatever Read leaves in count is the length handed to the file
  // write.
  if (rc == KTX_RC_OK && remaining > 0) {
    rc = heap->Read(bytes.data(), &count);
  }
  // The heap is released on every path once it exists, before the file is touched, and through
  // Delete rather than delete.
  heap->Delete();
  if (rc == KTX_RC_OK) {
    rc = KTX_FileReplace::Write(p_strPath, bytes.data(), count);
  }
  return rc;
}

} // namespace

// The viewer borrows the member pool and tool. Its viewport's events go through eventFilter. The
// model view window is registered with the model later, in SetModel.
KTX_WizardPageVerifyConfig::KTX_WizardPageVerifyConfig()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 204)), c_poViewer(nullptr), c_poViewerView(nullptr),
      c_poDownload(nullptr), c_poSave(nullptr), c_i32DownloadState(KTX_DOWNLOAD_IDLE) {
  c_poViewer = new KTX_WizardDrawToolWnd(this, IDC_VIEWER);
  c_poViewer->SetImagePool(&c_oPool);
  c_poViewer->SetHorizontalScale(1, false);
  c_poViewer->SetVerticalScale(2, false);
  c_poViewer->SetDrawTool(&c_oTool);
  c_poViewer->viewport()->installEventFilter(this);
  c_poViewerView = new KTX_WizardModelViewWindow(c_poViewer->viewport());
}

// The model is told to drop the tool only while it still points at this page's member tool, which
// dies with the page. The viewer is then detached from the filter, tool and pool before those
// members go.
KTX_WizardPageVerifyConfig::~KTX_WizardPageVerifyConfig() {
  if (GetModel() != nullptr && GetModel()->GetDrawTool() == &c_oTool) {
    GetModel()->SetDrawTool(nullptr);
  }
  c_poViewer->viewport()->removeEventFilter(this);
  c_poViewer->SetDrawTool(nullptr);
  // The pool only borrows the sensor's overlay.
  c_poViewer->SetImagePool(nullptr);
  delete c_poViewerView;
}

// More than 3 calibration points means at least 4: a sensor with 3 points cannot enter, even with
// an image and a detector.
bool KTX_WizardPageVerifyConfig::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent() && sensor->GetCalibrationPointCount() > 3 &&
         sensor->HasSelectedImage() && sensor->GetDetectorCount() >= 1;
}

// The view is added to each model set. A null model only clears the base page's model.
void KTX_WizardPageVerifyConfig::SetModel(KTX_WizardModel *p_poModel) {
  KTX_WizardPage::SetModel(p_poModel);
  if (p_poModel != nullptr) {
    p_poModel->AddView(c_poViewerView);
  }
}

void KTX_WizardPageVerifyConfig::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics metrics(font());
  // One horizontal dialog unit is a quarter of the average character width, and one vertical unit
  // an eighth of the line height. With an average width of 8 px, dx(60) gives 120 px.
  const auto dx = [&](int p_iUnits) { return p_iUnits * metrics.averageCharWidth() / 4; };
  const auto dy = [&](int p_iUnits) { return p_iUnits * metrics.height() / 8; };
  c_poViewer->setProperty("controlId", IDC_VIEWER);
  c_poViewer->setGeometry(dx(7), dy(7), dx(213), dy(168));
  c_poViewer->setFont(font());
  c_poViewer->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  c_poViewer->AddStyle(KTX_ImageViewer::c_u32StyleSingleImage);
  c_poDownload = new QPushButton(c_szDownload, this);
  c_poDownload->setProperty("controlId", IDC_DOWNLOAD);
  c_poDownload->setGeometry(dx(7), dy(182), dx(60), dy(14));
  c_poSave = new QPushButton(c_szSave, this);
  c_poSave->setProperty("controlId", IDC_SAVE);
  c_poSave->setGeometry(dx(72), dy(182), dx(60), dy(14));
  BindExpression(IDC_VIEWER, "CX+CY", c_poViewer);
  BindExpression(IDC_SAVE, "Y", c_poSave);
  BindExpression(IDC_DOWNLOAD, "Y", c_poDownload);
  CreateStopButton(c_poSave, IDC_STOP, "Y");
  connect(c_poDownload, &QPushButton::clicked, this, [this] { OnDownload(); });
  connect(c_poSave, &QPushButton::clicked, this, [this] { OnSave(); });
  // Notifications from the COM file writer are posted with this message number, which must be in
  // place before any download starts.
  GetStateMachine()->SetMessage(KTX_BASE_CLASS_COM_FILE_WRITER_GUI, c_u32NotifyMessage);
}

void KTX_WizardPageVerifyConfig::Activate() {
  // No return lies between this and the restore below, so the wait cursor is always restored.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  KTX_WizardPage::Activate();
  // Clearing first leaves the viewer empty when there is no sensor or it has no selected image.
  c_poViewer->SetSelection(-1);
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor != nullptr && sensor->HasSelectedImage()) {
    // Slot 0 takes the sensor's overlay, which the pool only borrows.
    c_oPool.Replace(sensor->GetCalibrationOverlay(), 0, false);
    c_poViewer->SetSelection(0);
    c_poViewer->RecalcLayout();
    c_poViewer->viewport()->update();
  }
  if (GetModel() != nullptr) {
    GetModel()->SetDrawTool(&c_oTool);
  }
  QApplication::restoreOverrideCursor();
}

void KTX_WizardPageVerifyConfig::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                              int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  // An added or changed sensor gives the tool its detection settings. A content change also
  // invalidates the overlay so that it is rebuilt.
  if (p_i32Kind == KTX_MODEL_KIND_SENSOR &&
      (p_i32Type == KTX_MODEL_ADDED || p_i32Type == KTX_MODEL_CONTENT_CHANGED || p_i32Type == KTX_MODEL_CHANGED)) {
    auto *sensor = static_cast<KTX_Sensor *>(p_poObject);
    if (sensor != nullptr) {
      c_oTool.SetDetection(sensor->GetDetectionSettings());
      if (p_i32Type == KTX_MODEL_CONTENT_CHANGED) {
        sensor->InvalidateCalibrationOverlay();
      }
    } else if (p_i32Type == KTX_MODEL_CHANGED) {
      // The overlay and the detection settings belonged to the sensor that was selected.
      c_oTool.SetDetection(nullptr);
      c_poViewer->SetSelection(-1);
      c_oPool.Replace(nullptr, 0, false);
    }
  } else if (p_i32Kind == KTX_MODEL_KIND_DETECTOR && p_i32Type == KTX_MODEL_CONTENT_CHANGED) {
    // A detector edit changes what the selected sensor's overlay shows.
    if (KTX_Sensor *sensor = GetSelectedSensor()) {
      sensor->InvalidateCalibrationOverlay();
    }
  }
}

void KTX_WizardPageVerifyConfig::ShowMessage(const QString &p_strText) {
  CPageDialogs::Message(this, p_strText, QMessageBox::Warning);
}

bool KTX_WizardPageVerifyConfig::OnValidationError(int32_t p_i32Code, int32_t p_i32ReturnCode) {
  char text[512];
  // The buffer size is passed, so the formatted text is bounded to 512 bytes including its end.
  KTX_ConfigValidator::FormatMessage(p_i32Code, p_i32ReturnCode, text, sizeof text);
  ShowMessage(QString::fromUtf8(text));
  return false;
}

// KTX_RC_OK comes back when there is nothing to do, when validation fails and the problem has been
// shown, and on success. Only a real failure code makes OnDownload report.
int32_t KTX_WizardPageVerifyConfig::StartDownload() {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr || IsRunning()) {
    return KTX_RC_OK;
  }
  // Validate with this page as the handler: a problem has been shown then,
  // the download ends and nothing else is said.
  int32_t rc = sensor->StoreToConfiguration();
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_ValidationContext context;
  context.poConfiguration = sensor->GetConfiguration();
  KTX_ConfigValidator validator(this, &context);
  if (validator.Validate() != KTX_RC_OK) {
    return KTX_RC_OK;
  }
  rc = sensor->WriteConfiguration(GetStateMachine(), nullptr);
  // This runs even when the write failed at once, so the Download button follows the state machine
  // either way.
  UpdateRunning();
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    return rc;
  }
  // Progress starts at 1 of 0..100. The RUNNING state makes eventFilter swallow mouse input over
  // the viewer.
  c_poViewer->ShowProgress(c_i32StringInitializing, 0, 100);
  c_poViewer->SetProgress(1);
  c_i32DownloadState = KTX_DOWNLOAD_RUNNING;
  c_poViewer->viewport()->update();
  return rc;
}

void KTX_WizardPageVerifyConfig::OnDownload() {
  const int32_t rc = StartDownload();
  // KTX_RC_IN_PROGRESS means the transfer started, so it is not reported.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    ShowMessage(WithCode(c_szDownloadFailed, rc));
  }
}

void KTX_WizardPageVerifyConfig::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  if (c_poDownload != nullptr) {
    c_poDownload->setEnabled(!IsRunning());
  }
}

void KTX_WizardPageVerifyConfig::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                           int32_t p_i32Result) {
  // Only the COM file writer's notifications are handled. Other children are ignored.
  auto *writer = dynamic_cast<KTX_ComFileWriterGUI *>(p_poChild);
  if (writer == nullptr) {
    return;
  }
  // The sensor the transfer was started for clears its modified flag when the
  // transfer completed, whichever sensor is selected by then (and none when
  // that sensor is gone from the model).
  if (GetModel() != nullptr) {
    // Sensors are matched by pointer against the writer's context.
    for (KTX_Sensor *sensor : GetModel()->GetSensors()) {
      if (sensor == writer->GetContext()) {
        sensor->OnConfigurationWritten(p_poChild, p_i32State, p_i32Result);
      }
    }
  }
  const int32_t progress = p_poChild->GetProgress();
  // This stage only updates the text and returns before any result check.
  if (p_i32State == KTX_CFWG_STATE_BRINGING_BACK) {
    c_poViewer->SetProgressText(progress, c_szBringingBack);
    return;
  }
  if (p_i32Result == KTX_RC_ABORTED) {
    // A stop the user asked for is no error: the page says it stopped, and
    // warns only when the sensor may not be back in its normal program.
    c_poViewer->SetProgressText(progress, c_szDownloadStopped);
    c_i32DownloadState = KTX_DOWNLOAD_ENDED;
    const KTX_OperationOutcome &outcome = p_poChild->GetOutcome();
    if (outcome.i32Place == KTX_SENSOR_PLACE_OUT_OF_NORMAL_PROGRAM || outcome.bFlashCommitSent) {
      ShowMessage(QString::fromStdString(KTX_DescribeOutcome(outcome, c_szRebootHint)));
    }
    return;
  }
  // A still-running state machine is not a failure. Otherwise the error text with its code is
  // shown, followed by the outcome description on a new line when there is one, and the progress
  // is hidden.
  if (p_i32Result != KTX_RC_OK && p_i32Result != KTX_RC_STATE_MACHINE_IN_PROGRESS) {
    QString text = WithCode(GetWizardString(c_i32StringDownloadError), p_i32Result);
    const std::string outcome = KTX_DescribeOutcome(p_poChild->GetOutcome(), c_szRebootHint);
    if (!outcome.empty()) {
      text += QStringLiteral("\n") + QString::fromStdString(outcome);
    }
    ShowMessage(text);
    c_poViewer->HideProgress();
    c_i32DownloadState = KTX_DOWNLOAD_ENDED;
    return;
  }
  // Each stage sets its string with the machine's progress. DONE also ends the download, so the
  // next click dismisses the progress.
  switch (p_i32State) {
  case KTX_CFWG_STATE_SENDING:
    c_poViewer->SetProgress(progress, c_i32StringDownloading);
    break;
  case KTX_CFWG_STATE_WRITING_FLASH:
    c_poViewer->SetProgress(progress, c_i32StringWritingFlash);
    break;
  case KTX_CFWG_STATE_REBOOTING:
    c_poViewer->SetProgress(progress, c_i32StringRebooting);
    break;
  case KTX_CFWG_STATE_DONE:
    c_poViewer->SetProgress(progress, c_i32StringComplete);
    c_i32DownloadState = KTX_DOWNLOAD_ENDED;
    break;
  default:
    break; // closing and the rest leave text and position as they are
  }
}

// While running, presses, releases, double clicks, wheel and moves over the viewport are
// swallowed. After the end, the first press, release, double click or wheel hides the progress and
// returns to idle, and that event still goes on to the base class. Moves alone never dismiss it.
bool KTX_WizardPageVerifyConfig::eventFilter(QObject *p_poObject, QEvent *p_poEvent) {
  if (p_poObject == c_poViewer->viewport()) {
    const QEvent::Type type = p_poEvent->type();
    const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                        type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
    if (c_i32DownloadState == KTX_DOWNLOAD_RUNNING && (button || type == QEvent::MouseMove)) {
      return true;
    }
    if (c_i32DownloadState == KTX_DOWNLOAD_ENDED && button) {
      c_i32DownloadState = KTX_DOWNLOAD_IDLE;
      c_poViewer->HideProgress();
    }
  }
  return KTX_WizardPage::eventFilter(p_poObject, p_poEvent);
}

void KTX_WizardPageVerifyConfig::OnSave() {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr) {
    return;
  }
  // The sensor's last configuration file is proposed, or the default name when it has none.
  QString proposed = QString::fromStdU16String(sensor->GetConfigurationFile());
  if (proposed.isEmpty()) {
    proposed = c_szDefaultName;
  }
  // An empty path means the dialog was cancelled.
  const QString path = CPageDialogs::AskSaveFile(this, c_szFilter, "ktxcfg", proposed);
  if (!path.isEmpty()) {
    SaveTo(path);
  }
}

void KTX_WizardPageVerifyConfig::SaveTo(const QString &p_strPath) {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr) {
    return;
  }
  const std::string path = p_strPath.toStdString();
  const int32_t rc = WriteConfigurationFile(sensor, path, false);
  if (rc == KTX_RC_OK) {
    // The file name is recorded only after a successful write.
    sensor->SetConfigurationFile(p_strPath.toStdU16String());
    // Only a file that now holds the configuration makes the work safe to lose.
    sensor->SetConfigurationModified(false);
  } else {
    ShowMessage(WithCode(GetWizardString(c_i32StringSaveFailed), rc));
  }
  // The text copy is attempted even when the main save failed, and its return code is not checked
  // here.
  if (GetProgramSettings()->c_bTextCopy) {
    // The text copy is a convenience beside the file: its failure is logged, not shown.
    WriteConfigurationFile(sensor, MakeTextCopyName(path), true);
  }
}
