/*
 * Lets the user pick a software file from a history combo or a file dialog, shows the version read
 * from its header, and starts the selected sensor's software install with an optional force flag.
 * Start is enabled only while the named file has a valid header, a sensor is selected and nothing
 * runs; ShowVersion and UpdateRunning keep that state current. Progress comes back through updater
 * notifications. Each one is matched to the device recorded at start, then turned into status
 * text, progress and elapsed time. After a failure or a stop, it also describes where the sensor
 * was left. The chosen file, force flag, folder and file history go into the program settings.
 */
#include "pages/WizardPageInstall.h"

#include "app/ProgramSettingsWizard.h"
#include "host/ComboHistory.h"
#include "model/Sensor.h"
#include "model/WizardModelListener.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "operations/WindowPoster.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <fstream>

namespace {

const char *const c_szInvalid = "Invalid";
const char *const c_szInitializing = "Initializing...";
const char *const c_szFailed = "An error occurred during software installation: %s";
const char *const c_szStopped = "Software installation stopped.";

struct StateText {
  int32_t i32State;
  const char *szText;
};

// Status text per updater state; a notification whose state is not listed here is shown as a
// failure, even with a running result.
const StateText c_aoStates[] = {
    {KTX_SU_STATE_READING_VERSIONS, "Checking software version..."},
    {KTX_SU_STATE_REBOOTING_FLASH_WRITER, "Rebooting..."},
    {KTX_SU_STATE_SENDING, "Downloading..."},
    {KTX_SU_STATE_WRITING_FLASH, "Writing flash..."},
    {KTX_SU_STATE_REBOOTING_FINAL, "Rebooting..."},
    {KTX_SU_STATE_DONE, "Software installation complete."},
    {KTX_SU_STATE_BRINGING_BACK, "Bringing the sensor back to its normal program..."},
};
const char *const c_szRebootHint = "Reboot on the Front Panel page";

} // namespace

KTX_WizardPageInstall::KTX_WizardPageInstall()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poFile(nullptr), c_poBrowse(nullptr),
      c_poVersion(nullptr), c_poForce(nullptr), c_poStart(nullptr), c_poStatus(nullptr), c_poElapsed(nullptr),
      c_poProgress(nullptr), c_u32StartTick(0) {
  setWindowTitle("Install");
}

// Saves the combo's entries, in combo order, as the file history; nothing is saved when
// OnInitDialog never ran.
KTX_WizardPageInstall::~KTX_WizardPageInstall() {
  if (c_poFile != nullptr) {
    KTX_ProgramSettingsWizard *settings = GetProgramSettings();
    settings->c_oInstallFileList.clear();
    for (int i = 0; i < c_poFile->count(); ++i) {
      settings->c_oInstallFileList.push_back(c_poFile->itemText(i).toStdString());
    }
  }
}

// Reads exactly one header's worth of bytes; a missing file, a file shorter than the header, or a
// header ParseHeader rejects each give "Invalid" with p_rbValid false.
QString KTX_WizardPageInstall::VersionOfFile(const QString &p_strPath, bool &p_rbValid) {
  p_rbValid = false;
  std::ifstream file(p_strPath.toStdString(), std::ios::binary);
  uint8_t header[KTX_SoftwareUpdater::c_i32HeaderLength];
  if (!file || !file.read(reinterpret_cast<char *>(header), sizeof header)) {
    return c_szInvalid;
  }
  KTX_SoftwareFileHeader parsed;
  if (KTX_SoftwareUpdater::ParseHeader(header, static_cast<int32_t>(sizeof header), parsed) != KTX_RC_OK) {
    return c_szInvalid;
  }
  p_rbValid = true;
  return QString::fromStdString(parsed.oVersion.GetDisplay());
}

// Seconds are what remains after whole minutes: 125400 ms gives 2 minutes and 125 - 120 = 5
// seconds, "02:05"; from 100 minutes on, the minutes take three digits, which the elapsed label's
// width allows for.
QString KTX_WizardPageInstall::ElapsedText(uint32_t p_u32Milliseconds) {
  const uint32_t minutes = p_u32Milliseconds / 60000;
  const uint32_t seconds = p_u32Milliseconds / 1000 - 60 * minutes;
  return QString::asprintf("%02u:%02u", minutes, seconds);
}

void KTX_WizardPageInstall::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  GetStateMachine()->SetMessage(KTX_BASE_CLASS_SOFTWARE_UPDATER, KTX_WM_STATE_MACHINE_NOTIFICATION);
  const QFontMetrics metrics(font());
  const int margin = metrics.averageCharWidth() * 2;
  const int control = metrics.height() + 10;
  const int gap = 6;
  const int w = width();
  int y = margin;

  auto *fileLabel = new QLabel("Select the &software to install:", this);
  fileLabel->setGeometry(margin, y, w - 2 * margin, control);
  BindExpression(1004, "CX", fileLabel);
  y += control + 2;
  const int browseWidth = metrics.horizontalAdvance("...") + 3 * margin;
  c_poFile = new QComboBox(this);
  c_poFile->setEditable(true);
  c_poFile->setInsertPolicy(QComboBox::NoInsert);
  c_poFile->setGeometry(margin, y, w - 2 * margin - browseWidth - gap, control);
  BindExpression(1000, "CX", c_poFile);
  fileLabel->setBuddy(c_poFile);
  c_poBrowse = new QPushButton("&...", this);
  c_poBrowse->setGeometry(w - margin - browseWidth, y, browseWidth, control);
  BindExpression(1001, "X", c_poBrowse);
  y += control + gap;

  const int labelWidth = metrics.horizontalAdvance("&Version:") + margin;
  const int half = (w - 2 * margin) / 2;
  auto *versionLabel = new QLabel("&Version:", this);
  versionLabel->setGeometry(margin, y, labelWidth, control);
  BindExpression(1086, "CX[.5]", versionLabel);
  c_poVersion = new QLabel(this);
  c_poVersion->setGeometry(margin + labelWidth, y, w - 2 * margin - labelWidth, control);
  BindExpression(1087, "CX[.5]", c_poVersion);
  y += control + gap;
  (void)half;

  c_poForce = new QCheckBox("F&orce software install", this);
  c_poForce->setGeometry(margin, y, metrics.horizontalAdvance("F&orce software install") + 6 * margin, control);
  // The version is no control of its own: its mnemonic goes on to the next one.
  versionLabel->setBuddy(c_poForce);
  y += control + gap;
  c_poStart = new QPushButton("S&tart", this);
  c_poStart->setGeometry(margin, y, metrics.horizontalAdvance("S&tart") + 6 * margin, control);
  CreateStopButton(c_poStart, 1096, nullptr);
  y += control + gap;

  const int statusLabelWidth = metrics.horizontalAdvance("Status:") + margin;
  auto *statusLabel = new QLabel("Status:", this);
  statusLabel->setGeometry(margin, y, statusLabelWidth, control);
  const int elapsedWidth = metrics.horizontalAdvance("000:00") + margin;
  c_poStatus = new QLabel(this);
  c_poStatus->setGeometry(margin + statusLabelWidth, y, w - 2 * margin - statusLabelWidth - elapsedWidth - gap,
                          control);
  BindExpression(1006, "CX[.9]", c_poStatus);
  c_poElapsed = new QLabel(this);
  c_poElapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  c_poElapsed->setGeometry(w - margin - elapsedWidth, y, elapsedWidth, control);
  BindExpression(1092, "X[.9]+CX[.1]", c_poElapsed);
  y += control + gap;
  c_poProgress = new QProgressBar(this);
  c_poProgress->setRange(0, 100);
  c_poProgress->setValue(0);
  c_poProgress->setGeometry(margin, y, w - 2 * margin, control);
  BindExpression(1003, "CX", c_poProgress);
  y += control + gap;
  c_poAftermath = new QLabel(this);
  c_poAftermath->setWordWrap(true);
  c_poAftermath->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  c_poAftermath->setGeometry(margin, y, w - 2 * margin, 4 * control);
  BindExpression(1095, "CX", c_poAftermath);

  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  // Each saved path goes through PutOnTop, then the last installed file, when one is set, is put
  // on top after them.
  for (const std::string &path : settings->c_oInstallFileList) {
    KTX_ComboHistory::PutOnTop(c_poFile, QString::fromStdString(path));
  }
  if (settings->c_oInstallFile.GetText() != nullptr && settings->c_oInstallFile.GetLength() > 0) {
    KTX_ComboHistory::PutOnTop(c_poFile, QString::fromLatin1(settings->c_oInstallFile.GetText()));
  }
  // Start stays disabled until ShowVersion below has checked the current file.
  c_poStart->setEnabled(false);
  c_poForce->setChecked((settings->c_u32InstallFlags & KTX_ProgramSettingsWizard::c_u32InstallFlagForce) != 0);
  // Runs before the signals are connected, so this first check is made here explicitly.
  ShowVersion(c_poFile->currentText());

  // Every edit of the path re-reads the file header, so validity and Start follow the typing.
  connect(c_poFile, &QComboBox::editTextChanged, this, [this](const QString &p_strText) { ShowVersion(p_strText); });
  connect(c_poFile, &QComboBox::activated, this, [this](int p_iIndex) { ShowVersion(c_poFile->itemText(p_iIndex)); });
  connect(c_poBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(c_poStart, &QPushButton::clicked, this, [this] { OnStart(); });
}

// VersionOfFile writes c_bFileValid through its reference, and UpdateRunning then uses it for
// Start.
void KTX_WizardPageInstall::ShowVersion(const QString &p_strPath) {
  c_poVersion->setText(VersionOfFile(p_strPath, c_bFileValid));
  UpdateRunning();
}

// Start needs all three: a valid file, a selected sensor and no running operation; the null check
// covers calls made before OnInitDialog.
void KTX_WizardPageInstall::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  if (c_poStart != nullptr) {
    c_poStart->setEnabled(c_bFileValid && GetSelectedSensor() != nullptr && !IsRunning());
  }
}

void KTX_WizardPageInstall::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                          int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  if (p_i32Kind != KTX_MODEL_KIND_SENSOR || c_poStart == nullptr) {
    return;
  }
  // A sensor added, or changed with an object, re-reads the file and updates Start; other sensor
  // events, such as a removal, only update Start.
  if (p_i32Type == KTX_MODEL_ADDED || (p_i32Type == KTX_MODEL_CHANGED && p_poObject != nullptr)) {
    ShowVersion(c_poFile->currentText());
  } else {
    UpdateRunning();
  }
}

// Opens in the remembered folder, limited to existing .ktxbin files; a cancel changes nothing.
void KTX_WizardPageInstall::OnBrowse() {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  const char *folder = settings->c_oInstallDirectory.GetText();
  QFileDialog dialog(this, QString(), folder != nullptr ? QString::fromLatin1(folder) : QString(),
                     "Software (*.ktxbin)");
  dialog.setDefaultSuffix("ktxbin");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return;
  }
  const QString path = dialog.selectedFiles().front();
  // Remember the chosen file's folder for the next Browse.
  settings->c_oInstallDirectory.Assign(QFileInfo(path).absolutePath().toLocal8Bit().constData());
  KTX_ComboHistory::PutOnTop(c_poFile, path);
  ShowVersion(c_poFile->currentText());
}

// Progress goes back to 0 alongside the failure text.
void KTX_WizardPageInstall::ShowFailure(int32_t p_i32Code) {
  c_poStatus->setText(WithCode(c_szFailed, p_i32Code));
  c_poProgress->setValue(0);
}

void KTX_WizardPageInstall::OnStart() {
  KTX_Sensor *sensor = GetSelectedSensor();
  // A second Start while one runs is ignored, as is Start without a sensor.
  if (sensor == nullptr || IsRunning()) {
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  c_poStatus->setText(c_szInitializing);
  c_poProgress->setValue(0);
  c_poAftermath->clear();
  const bool force = c_poForce->isChecked();
  // The start tick and a "00:00" elapsed text are set before the install starts, so the first
  // notification measures from here.
  c_u32StartTick = OsalGetTickCount();
  c_poElapsed->setText(ElapsedText(0));
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  // Flags and file are saved before the install starts, so they are kept even when it fails at
  // once.
  settings->c_u32InstallFlags = force ? KTX_ProgramSettingsWizard::c_u32InstallFlagForce : 0;
  const std::string file = c_poFile->currentText().toStdString();
  settings->c_oInstallFile.Assign(file.c_str());
  // The device is recorded before InstallSoftware so every notification of this install can be
  // matched to it.
  c_pvInstallDevice = sensor->GetDeviceState();
  const int32_t rc = sensor->InstallSoftware(file, force, GetStateMachine());
  // In-progress is the normal start; only other codes show a failure here.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    ShowFailure(rc);
  }
  // Disables Start while the install runs.
  UpdateRunning();
  QApplication::restoreOverrideCursor();
}

void KTX_WizardPageInstall::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                       int32_t p_i32Result) {
  if (p_poChild == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_SOFTWARE_UPDATER) {
    return;
  }
  // The install reports to the end even when another sensor was selected meanwhile.
  if (static_cast<KTX_SoftwareUpdater *>(p_poChild)->GetDevice() != c_pvInstallDevice) {
    return;
  }
  // Elapsed time refreshes on every notification of this install, including the last one.
  c_poElapsed->setText(ElapsedText(OsalGetTickCount() - c_u32StartTick));
  const char *text = nullptr;
  for (const StateText &entry : c_aoStates) {
    if (entry.i32State == p_i32State) {
      text = entry.szText;
    }
  }
  // OK and both in-progress codes mean the install goes on; ABORTED is handled before this flag
  // counts.
  const bool running = p_i32Result == KTX_RC_OK || p_i32Result == KTX_RC_STATE_MACHINE_IN_PROGRESS ||
                       p_i32Result == KTX_RC_IN_PROGRESS;
  // A stop shows no error and leaves progress where it was, but the aftermath tells where the
  // sensor was left.
  if (p_i32Result == KTX_RC_ABORTED) {
    // Stopped by the user: no error, but where the sensor was left.
    c_poStatus->setText(c_szStopped);
    c_poAftermath->setText(QString::fromStdString(KTX_DescribeOutcome(p_poChild->GetOutcome(), c_szRebootHint)));
    return;
  }
  // Any other result, or a state missing from c_aoStates, ends as a failure with the aftermath.
  if (!running || text == nullptr) {
    ShowFailure(p_i32Result);
    c_poAftermath->setText(QString::fromStdString(KTX_DescribeOutcome(p_poChild->GetOutcome(), c_szRebootHint)));
    return;
  }
  c_poStatus->setText(QString::fromLatin1(text));
  // Progress comes from the updater's own value, on the bar's range of 0 to 100.
  c_poProgress->setValue(p_poChild->GetProgress());
}
