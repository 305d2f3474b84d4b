/*
 * Builds the Configure page's four choice buttons, its status text and its progress bar, and runs
 * each choice against the selected sensor. Creating and loading from disk finish inside the click.
 * Reading and erasing are started on the page's state machine, which later calls
 * OnStateMachineNotification with the reader's or eraser's state and result. That handler turns
 * each report into status text and progress and, once a read is done, loads the received bytes
 * into the sensor. Every action first checks for a selected sensor and an idle machine, and
 * UpdateRunning disables all four buttons while one runs.
 */
#include "pages/WizardPageSelectConfigSource.h"

#include "app/WizardStrings.h"
#include "buffers/BufferDiskFile.h"
#include "buffers/BufferFixed.h"
#include "buffers/BufferHeap.h"
#include "host/PageDialogs.h"
#include "model/Sensor.h"
#include "model/WizardItem.h"
#include "model/WizardModel.h"
#include "operations/ComEraseConfig.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/StateMachineGUI.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr const char *c_szErrorReading = "Error reading configuration: %s";
constexpr const char *c_szReadingStopped = "Reading stopped.";
constexpr const char *c_szEraseStopped = "Erase stopped.";
constexpr const char *c_szErrorReadingFile = "Failed to read configuration file: %s";
constexpr const char *c_szConfirmLoss = "Your configuration will be lost.  Do you want to continue?";
// The message number the page's state machine uses for both the file reader and the configuration
// eraser (set at the end of OnInitDialog); the handler tells the two apart by the child's type.
constexpr uint32_t c_u32NotifyMessage = 1025;

// One row of the choice column: button caption, its one-line explanation, the button's id (used
// only to name the explanation label) and the id the explanation is bound under.
struct Choice {
  const char *szCaption;
  const char *szExplanation;
  int32_t i32ButtonId;
  int32_t i32ExplanationId;
};

// The order matters: OnInitDialog takes entries 0 to 3 as the Create, Read, Load and Erase
// buttons.
const Choice c_aoChoices[4] = {
    {"&Create New Configuration", "Start from the default settings for this sensor.",
     KTX_WizardPageSelectConfigSource::c_i32CreateId, KTX_WizardPageSelectConfigSource::c_i32CreateHintId},
    {"Read &Existing Configuration", "Fetch the configuration the sensor uses now.",
     KTX_WizardPageSelectConfigSource::c_i32ReadId, KTX_WizardPageSelectConfigSource::c_i32ReadHintId},
    {"&Load Configuration From Disk", "Open a configuration saved in a .ktxcfg file.",
     KTX_WizardPageSelectConfigSource::c_i32LoadId, KTX_WizardPageSelectConfigSource::c_i32LoadHintId},
    {"Erase &Device Configuration", "Clear the configuration stored on the sensor itself.",
     KTX_WizardPageSelectConfigSource::c_i32EraseId, KTX_WizardPageSelectConfigSource::c_i32EraseHintId},
};

} // namespace

KTX_WizardPageSelectConfigSource::KTX_WizardPageSelectConfigSource()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poPrompt(nullptr), c_poCreate(nullptr),
      c_poRead(nullptr), c_poLoad(nullptr), c_poErase(nullptr), c_poStatusLabel(nullptr), c_poStatus(nullptr),
      c_poProgress(nullptr) {}

void KTX_WizardPageSelectConfigSource::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics oMetrics(font());
  const int a = oMetrics.averageCharWidth();
  const int t = oMetrics.height();
  const int iMargin = 2 * a;
  const int iWidth = width() - 2 * iMargin;
  // y is the running top edge; every control placed below moves it down.
  int y = iMargin;

  c_poPrompt = new QLabel("Select a &configuration to start with:", this);
  c_poPrompt->setGeometry(iMargin, y, iWidth, t + 4);
  BindExpression(c_i32PromptId, "CX", c_poPrompt);
  y += t + t;

  // The four choices in a column, each button as wide as the longest caption
  // needs, with what it does in one line under it.
  const int iButtonWidth = std::min(iWidth, oMetrics.horizontalAdvance("Erase Device Configuration") + 6 * a);
  const int iButtonHeight = t * 7 / 4;
  // Captures y by reference, so each call places its button and label under the previous choice
  // and leaves y past both.
  auto makeChoice = [&](const Choice &p_roChoice) {
    auto *poButton = new QPushButton(p_roChoice.szCaption, this);
    poButton->setGeometry(iMargin + a, y, iButtonWidth, iButtonHeight);
    y += iButtonHeight + 2;
    auto *poExplanation = new QLabel(p_roChoice.szExplanation, this);
    poExplanation->setObjectName(QStringLiteral("Explanation%1").arg(p_roChoice.i32ButtonId));
    poExplanation->setGeometry(iMargin + a, y, iWidth - a, t + 4);
    BindExpression(p_roChoice.i32ExplanationId, "CX", poExplanation);
    // Label height plus two thirds of a line as the gap before the next choice.
    y += t + 4 + t * 2 / 3;
    return poButton;
  };
  c_poCreate = makeChoice(c_aoChoices[0]);
  c_poRead = makeChoice(c_aoChoices[1]);
  c_poLoad = makeChoice(c_aoChoices[2]);
  c_poErase = makeChoice(c_aoChoices[3]);
  // The prompt's mnemonic moves the focus to the first choice.
  c_poPrompt->setBuddy(c_poCreate);
  CreateStopButton(c_poRead, c_i32StopId, nullptr);
  QObject::connect(c_poCreate, &QPushButton::clicked, this, [this] { OnCreateNew(); });
  QObject::connect(c_poRead, &QPushButton::clicked, this, [this] { OnReadExisting(); });
  QObject::connect(c_poLoad, &QPushButton::clicked, this, [this] { OnLoadFromDisk(); });
  QObject::connect(c_poErase, &QPushButton::clicked, this, [this] { OnEraseDevice(); });

  y += t;
  c_poStatusLabel = new QLabel("Status:", this);
  c_poStatusLabel->setGeometry(iMargin, y, iWidth, t + 4);
  y += t + 4;
  c_poStatus = new QLabel(this);
  c_poStatus->setWordWrap(true);
  c_poStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for an error and what it left behind (where the sensor is after a failed erase).
  c_poStatus->setGeometry(iMargin, y, iWidth, 4 * t + 4);
  BindExpression(c_i32StatusId, "CX", c_poStatus);
  y += 4 * t + 8;
  c_poProgress = new QProgressBar(this);
  c_poProgress->setRange(0, 100);
  c_poProgress->setTextVisible(false);
  c_poProgress->setGeometry(iMargin, y, iWidth, t);
  BindExpression(c_i32ProgressId, "CX", c_poProgress);
  // An empty text hides the "Status:" label and the bar until an action reports something.
  SetStatus(QString(), 0);

  KTX_StateMachineGUI *poMachine = GetStateMachine();
  // Both long-running actions notify this page with the same message; OnStateMachineNotification
  // sorts them by type.
  poMachine->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, c_u32NotifyMessage);
  poMachine->SetMessage(KTX_BASE_CLASS_COM_ERASE_CONFIG, c_u32NotifyMessage);
}

QString KTX_WizardPageSelectConfigSource::GetStatusText() const {
  // Returns an empty text before OnInitDialog has built the label.
  return c_poStatus != nullptr ? c_poStatus->text() : QString();
}

int KTX_WizardPageSelectConfigSource::GetProgress() const {
  // Returns 0 before OnInitDialog has built the bar.
  return c_poProgress != nullptr ? c_poProgress->value() : 0;
}

void KTX_WizardPageSelectConfigSource::SetStatus(const QString &p_strText, int p_iProgress) {
  c_poStatus->setText(p_strText);
  // The label and the bar are shown only together with a non-empty text.
  const bool bShown = !p_strText.isEmpty();
  c_poStatusLabel->setVisible(bShown);
  c_poProgress->setVisible(bShown);
  // A hidden bar keeps its old value; it is set only when it becomes visible.
  if (bShown) {
    c_poProgress->setValue(p_iProgress);
  }
}

void KTX_WizardPageSelectConfigSource::SetStatus(int32_t p_i32StringId, int p_iProgress) {
  // String id 0 stands for no text, which hides the status; any other id is looked up in the
  // wizard's strings.
  SetStatus(p_i32StringId != 0 ? QString(GetWizardString(p_i32StringId)) : QString(), p_iProgress);
}

bool KTX_WizardPageSelectConfigSource::ConfirmReplace(KTX_Sensor *p_poSensor) {
  // An unmodified configuration is replaced without a question.
  if (!p_poSensor->IsConfigurationModified()) {
    return true;
  }
  return CPageDialogs::AskYesNo(this, c_szConfirmLoss, QMessageBox::Question);
}

void KTX_WizardPageSelectConfigSource::AnnounceAndMoveOn(KTX_Sensor *p_poSensor) {
  KTX_WizardModel *poModel = GetModel();
  // Without a model nothing is announced and the page stays.
  if (poModel == nullptr) {
    return;
  }
  poModel->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, p_poSensor);
  // The image is announced only when the sensor has one selected.
  if (p_poSensor->GetSelectedImage() != nullptr) {
    poModel->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_IMAGE, p_poSensor->GetSelectedImage());
  }
  // Only from this page: a read that ends while the user works on another
  // page leaves the user there.
  KTX_WizardItem *poCurrent = poModel->GetCurrentItem();
  if (isVisible() && poCurrent != nullptr && poCurrent->GetSuccessor() != nullptr) {
    poModel->SelectItem(poCurrent->GetSuccessor());
  }
}

void KTX_WizardPageSelectConfigSource::OnCreateNew() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  // Nothing happens without a selected sensor, while an operation runs, or when the user declines
  // to lose a modified configuration.
  if (poSensor == nullptr || IsRunning() || !ConfirmReplace(poSensor)) {
    return;
  }
  // Creating is finished within this call, so the model is told and the next page is selected at
  // once.
  poSensor->CreateNewConfiguration();
  KTX_WizardModel *poModel = GetModel();
  poModel->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, poSensor);
  poModel->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_IMAGE, poSensor->GetSelectedImage());
  SetStatus(QString(), 0);
  KTX_WizardItem *poCurrent = poModel->GetCurrentItem();
  if (poCurrent != nullptr && poCurrent->GetSuccessor() != nullptr) {
    poModel->SelectItem(poCurrent->GetSuccessor());
  }
}

void KTX_WizardPageSelectConfigSource::OnReadExisting() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor == nullptr || IsRunning() || !ConfirmReplace(poSensor)) {
    return;
  }
  // The read runs on the page's state machine; KTX_RC_IN_PROGRESS counts as started, and the
  // outcome arrives later through OnStateMachineNotification.
  const int32_t i32Result = poSensor->ReadDeviceConfiguration(GetStateMachine());
  // Called after starting, so the buttons are disabled while the read runs.
  UpdateRunning();
  if (i32Result == KTX_RC_OK || i32Result == KTX_RC_IN_PROGRESS) {
    SetStatus(150, 0);
  } else {
    // A read that could not start clears the status and is reported in a warning box instead.
    SetStatus(QString(), 0);
    CPageDialogs::Message(this, WithCode(c_szErrorReading, i32Result), QMessageBox::Warning);
  }
}

void KTX_WizardPageSelectConfigSource::OnLoadFromDisk() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor == nullptr || IsRunning() || !ConfirmReplace(poSensor)) {
    return;
  }
  // An empty path means the user cancelled the file dialog; nothing is changed then.
  const QString strPath = CPageDialogs::AskOpenFile(this, "Configuration (.ktxcfg)|*.ktxcfg|.ktxcfg||", "ktxcfg",
                                                    "default");
  if (strPath.isEmpty()) {
    return;
  }
  SetStatus(QString(), 0);
  const QByteArray oPath = strPath.toLocal8Bit();
  // The file buffer is created here and passed to the sensor, which reads it synchronously.
  auto *poFile = new KTX_BufferDiskFile(oPath.constData());
  // The sensor gives up the buffer's creator reference when it is done with it.
  const int32_t i32Result = poSensor->LoadConfiguration(poFile);
  if (i32Result != KTX_RC_OK) {
    CPageDialogs::Message(this, WithCode(c_szErrorReadingFile, i32Result), QMessageBox::Warning);
  } else {
    // Only a successful load records the file's path on the sensor, as a UTF-16 string.
    poSensor->SetConfigurationFile(strPath.toStdU16String());
  }
  // Runs whatever the load returned, so the model is told either way.
  AnnounceAndMoveOn(poSensor);
}

void KTX_WizardPageSelectConfigSource::OnEraseDevice() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  // Erasing does not use ConfirmReplace; the warning question below is asked every time instead.
  if (poSensor == nullptr || IsRunning()) {
    return;
  }
  if (!CPageDialogs::AskYesNo(this, GetWizardString(198), QMessageBox::Warning)) {
    return;
  }
  const int32_t i32Result = poSensor->EraseConfiguration(GetStateMachine());
  UpdateRunning();
  // KTX_RC_IN_PROGRESS means the erase has started; any other result except OK is shown with its
  // code.
  if (i32Result != KTX_RC_OK && i32Result != KTX_RC_IN_PROGRESS) {
    CPageDialogs::Message(this, WithCode(GetWizardString(199), i32Result), QMessageBox::Warning);
  } else {
    SetStatus(200, 0);
  }
}

void KTX_WizardPageSelectConfigSource::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  const bool bIdle = !IsRunning();
  // The buttons are null before OnInitDialog; those are skipped.
  for (QPushButton *poButton : {c_poCreate, c_poRead, c_poLoad, c_poErase}) {
    if (poButton != nullptr) {
      poButton->setEnabled(bIdle);
    }
  }
}

void KTX_WizardPageSelectConfigSource::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                                  int32_t p_i32Result) {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (auto *poReader = dynamic_cast<KTX_ComFileReaderGUI *>(p_poChild)) {
    // A reader working for a device other than the selected sensor's is ignored, so a read started
    // for one sensor cannot load into another.
    if (poSensor == nullptr || poReader->GetDevice() != poSensor->GetDeviceState()) {
      return;
    }
    // Report folds the raw state and result into one of four outcomes; other outcomes leave the
    // status unchanged.
    const KTX_ComFileReaderGUI::EReport eReport = KTX_ComFileReaderGUI::Report(p_i32State, p_i32Result);
    if (eReport == KTX_ComFileReaderGUI::EReport::Aborted) {
      SetStatus(QString::fromLatin1(c_szReadingStopped), 0);
    } else if (eReport == KTX_ComFileReaderGUI::EReport::Failed) {
      SetStatus(WithCode(c_szErrorReading, p_i32Result), 0);
    } else if (eReport == KTX_ComFileReaderGUI::EReport::UnderWay) {
      SetStatus(150, poReader->GetProgress());
    } else if (eReport == KTX_ComFileReaderGUI::EReport::Done) {
      SetStatus(151, poReader->GetProgress());
      // The reader keeps its buffer; the sensor reads (and gives up) a view of its bytes.
      auto *poHeap = dynamic_cast<KTX_BufferHeap *>(poReader->GetBuffer());
      // The view covers the reader's heap bytes without copying them; a buffer that is not a heap
      // buffer, or a failed allocation, leaves no view.
      KTX_Buffer *poView = poHeap != nullptr ? new (std::nothrow) KTX_BufferFixed(const_cast<uint8_t *>(poHeap->GetData()), poHeap->GetSize()) : nullptr;
      // No view is reported as KTX_RC_MALLOC_FAILED through the same error path as a failed load.
      const int32_t i32Load = poView != nullptr ? poSensor->LoadConfiguration(poView) : KTX_RC_MALLOC_FAILED;
      if (i32Load != KTX_RC_OK) {
        SetStatus(WithCode(c_szErrorReading, i32Load), poReader->GetProgress());
      } else {
        // An empty path marks the configuration as read from the sensor, not from a file.
        poSensor->SetConfigurationFile(std::u16string());
      }
      // Runs after a failed load too, so the model hears about the sensor either way.
      AnnounceAndMoveOn(poSensor);
    }
    return;
  }
  if (auto *poEraser = dynamic_cast<KTX_ComEraseConfig *>(p_poChild)) {
    // Checked before the result, so the bring-back text is shown even when that state arrives with
    // an error result.
    if (p_i32State == KTX_CEC_STATE_BRINGING_BACK) {
      SetStatus(QStringLiteral("Bringing the sensor back to its normal program..."), poEraser->GetProgress());
    } else if (p_i32Result != KTX_RC_OK && p_i32Result != KTX_RC_STATE_MACHINE_IN_PROGRESS) {
      // A stop is no error; where the sensor was left is said either way.
      QString text = p_i32Result == KTX_RC_ABORTED ? QString::fromLatin1(c_szEraseStopped)
                                                   : WithCode(GetWizardString(199), p_i32Result);
      // The description of where the eraser left the sensor is appended on its own line only when
      // non-empty.
      const std::string outcome = KTX_DescribeOutcome(poEraser->GetOutcome(), "Reboot on the Front Panel page");
      if (!outcome.empty()) {
        text += QStringLiteral("\n") + QString::fromStdString(outcome);
      }
      SetStatus(text, 0);
    } else if (p_i32State == KTX_CEC_STATE_REBOOTING_FLASH_WRITER || p_i32State == KTX_CEC_STATE_REBOOTING_NORMAL) {
      SetStatus(138, poEraser->GetProgress());
    } else if (p_i32State == KTX_CEC_STATE_DONE) {
      SetStatus(201, poEraser->GetProgress());
    } else if (p_i32State == KTX_CEC_STATE_ERASE_SENT || p_i32State == KTX_CEC_STATE_ERASE_SENT_AGAIN) {
      SetStatus(200, poEraser->GetProgress());
    }
  }
}
