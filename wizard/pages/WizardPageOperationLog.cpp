/*
 * Shows the selected sensor's cached operation log lines in a one-column list and reads them again
 * from the sensor on request. Read Log empties the cache and the list, starts the sensor's file
 * read and keeps a single row for progress text. Notifications from the reader of the selected
 * sensor's log file update that row. On Done, ParseLog splits the received buffer into lines,
 * which are stored in the sensor and shown by FillFromSensor. Copy puts the selected rows, or
 * every row when none is selected, on the clipboard.
 */
#include "pages/WizardPageOperationLog.h"

#include "buffers/Buffer.h"
#include "host/PageDialogs.h"
#include "model/Sensor.h"
#include "model/WizardModelListener.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/StateMachineGUI.h"
#include "operations/WindowPoster.h"
#include "runtime/ReturnCode.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

namespace {

const char *const c_szLabel = "Operation &log:";
const char *const c_szColumn = "Log Entry";
const char *const c_szReadFailed = "Error reading operations log: %s";
const char *const c_szUploadFailed = "Error uploading operation log: %s";
const char *const c_szUploading = "Uploading operation log %d...";

} // namespace

KTX_WizardPageOperationLog::KTX_WizardPageOperationLog()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poLabel(nullptr), c_poList(nullptr),
      c_poRead(nullptr), c_poCopy(nullptr) {
  setWindowTitle("Operations Log");
}

void KTX_WizardPageOperationLog::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  GetStateMachine()->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_WM_STATE_MACHINE_NOTIFICATION);
  const QFontMetrics metrics(font());
  const int margin = metrics.averageCharWidth() * 2;
  const int buttonHeight = metrics.height() + 10;
  const int buttonWidth = metrics.horizontalAdvance("&Read Log") + 4 * margin;

  c_poLabel = new QLabel(QString::fromLatin1(c_szLabel), this);
  c_poLabel->setGeometry(margin, margin, width() - 2 * margin, metrics.height() + 4);
  BindExpression(c_i32LabelId, "CX", c_poLabel);

  c_poList = new QTreeWidget(this);
  c_poList->setColumnCount(1);
  c_poList->setHeaderLabels({QString::fromLatin1(c_szColumn)});
  c_poList->setRootIsDecorated(false);
  c_poList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  c_poList->header()->setStretchLastSection(true);
  const int listTop = c_poLabel->geometry().bottom() + 4;
  const int buttonTop = height() - margin - buttonHeight;
  c_poList->setGeometry(margin, listTop, width() - 2 * margin, buttonTop - margin - listTop);
  BindExpression(c_i32ListId, "CX+CY", c_poList);
  c_poLabel->setBuddy(c_poList);

  c_poRead = new QPushButton(QString::fromLatin1("&Read Log"), this);
  c_poRead->setGeometry(margin, buttonTop, buttonWidth, buttonHeight);
  BindExpression(c_i32ReadId, "Y", c_poRead);
  c_poCopy = new QPushButton(QString::fromLatin1("&Copy"), this);
  c_poCopy->setGeometry(2 * margin + buttonWidth, buttonTop, buttonWidth, buttonHeight);
  BindExpression(c_i32CopyId, "Y", c_poCopy);
  CreateStopButton(c_poCopy, c_i32StopId, "Y");
  UpdateRunning();
  connect(c_poRead, &QPushButton::clicked, this, [this] { OnRead(); });
  connect(c_poCopy, &QPushButton::clicked, this, [this] { OnCopy(); });
  // Shows what the sensor already holds, so a page opened after an earlier read needs no new read.
  FillFromSensor();
}

void KTX_WizardPageOperationLog::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                               int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  if (p_i32Kind != KTX_MODEL_KIND_SENSOR || c_poRead == nullptr) {
    return;
  }
  // Any sensor event refreshes Read's state; only a change refills the list.
  UpdateRunning();
  if (p_i32Type == KTX_MODEL_CHANGED) {
    FillFromSensor();
  }
}

void KTX_WizardPageOperationLog::Activate() {
  KTX_WizardPage::Activate();
  FillFromSensor();
}

void KTX_WizardPageOperationLog::FillFromSensor() {
  // Before OnInitDialog there is no list; without a sensor the list stays empty.
  if (c_poList == nullptr) {
    return;
  }
  c_poList->clear();
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr) {
    return;
  }
  QList<QTreeWidgetItem *> rows;
  for (const std::string &line : sensor->GetOperationLogLines()) {
    // Each stored line becomes one row, taken as Latin-1 bytes with its full length; rows are
    // added in one batch.
    rows.append(new QTreeWidgetItem(QStringList{QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()))}));
  }
  c_poList->addTopLevelItems(rows);
}

void KTX_WizardPageOperationLog::ShowError(const char *p_szFormat, int32_t p_i32Code) {
  CPageDialogs::Message(this, WithCode(p_szFormat, p_i32Code), QMessageBox::Warning);
}

void KTX_WizardPageOperationLog::OnRead() {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr || IsRunning()) {
    return;
  }
  c_poList->clear();
  // One empty row is kept for the progress text that the reader's notifications write into row 0.
  c_poList->addTopLevelItem(new QTreeWidgetItem(QStringList{QString()}));
  // The cached lines are cleared before reading, so a stopped or failed read leaves the sensor
  // with no log lines.
  sensor->GetOperationLogLines().clear();
  const int32_t rc = sensor->ReadOperationLog(GetStateMachine());
  UpdateRunning();
  // A failure to start goes to a warning message box; in-progress is the normal start.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    ShowError(c_szReadFailed, rc);
  }
}

void KTX_WizardPageOperationLog::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  if (c_poRead != nullptr) {
    c_poRead->setEnabled(GetSelectedSensor() != nullptr && !IsRunning());
  }
}

void KTX_WizardPageOperationLog::OnCopy() {
  QClipboard *clipboard = QApplication::clipboard();
  if (clipboard == nullptr) {
    return;
  }
  // Rows are copied in list order, each ending in "\r\n"; with no selection every row is copied,
  // so three rows with only the second selected give that row's text plus "\r\n".
  const QList<QTreeWidgetItem *> selected = c_poList->selectedItems();
  QString text;
  for (int i = 0; i < c_poList->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = c_poList->topLevelItem(i);
    if (selected.isEmpty() || row->isSelected()) {
      text += row->text(0) + QString::fromLatin1("\r\n");
    }
  }
  clipboard->setText(text);
}

// Lines are appended to p_rvstrLines, so callers clear it first; a buffer that cannot be rewound
// to 0 adds nothing.
void KTX_WizardPageOperationLog::ParseLog(KTX_Buffer &p_roBuffer, std::vector<std::string> &p_rvstrLines) {
  uint32_t remaining = 0;
  uint32_t total = 0;
  if (p_roBuffer.SetReadPosition(0, &remaining, &total) != KTX_RC_OK) {
    return;
  }
  std::string entry;
  uint8_t block[4096];
  for (;;) {
    uint32_t count = sizeof block;
    // Reading stops at an error or an empty read.
    if (p_roBuffer.Read(block, &count) != KTX_RC_OK || count == 0) {
      break;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // Each zero byte ends one entry, so two zero bytes in a row give an empty line, and bytes
      // after the last zero byte never become a line: "ab\0\0c" gives "ab" and "", and "c" is
      // dropped.
      if (block[i] == 0) {
        p_rvstrLines.push_back(entry);
        entry.clear();
      } else if (entry.size() < c_uMaxEntry) {
        entry.push_back(static_cast<char>(block[i]));
      }
    }
  }
}

void KTX_WizardPageOperationLog::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                            int32_t p_i32Result) {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (p_poChild == nullptr || sensor == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_COM_FILE_READER_GUI) {
    return;
  }
  auto *reader = static_cast<KTX_ComFileReaderGUI *>(p_poChild);
  // Only the selected sensor's read of its operation log file counts; reads of other files or for
  // other sensors are ignored.
  if (reader->GetContext() != sensor || reader->GetFileId() != KTX_Sensor::c_u32FileOperationLog) {
    return;
  }
  switch (KTX_ComFileReaderGUI::Report(p_i32State, p_i32Result)) {
  case KTX_ComFileReaderGUI::EReport::UnderWay: {
    char text[64];
    std::snprintf(text, sizeof text, c_szUploading, static_cast<int>(reader->GetProgress()));
    // The progress row is recreated when the list was emptied meanwhile, for example by a model
    // change refilling it from the cleared cache.
    if (c_poList->topLevelItemCount() == 0) {
      c_poList->addTopLevelItem(new QTreeWidgetItem(QStringList{QString()}));
    }
    c_poList->topLevelItem(0)->setText(0, QString::fromLatin1(text));
    break;
  }
  case KTX_ComFileReaderGUI::EReport::Aborted:
    // Stopped by the user: the progress row goes, nothing was read.
    FillFromSensor();
    break;
  case KTX_ComFileReaderGUI::EReport::Failed:
    // The progress row stays in place and the cache stays empty.
    ShowError(c_szUploadFailed, p_i32Result);
    break;
  case KTX_ComFileReaderGUI::EReport::Done:
    // With no buffer nothing is parsed, and the list keeps its last progress text.
    if (reader->GetBuffer() != nullptr) {
      std::vector<std::string> &lines = sensor->GetOperationLogLines();
      lines.clear();
      ParseLog(*reader->GetBuffer(), lines);
      FillFromSensor();
    }
    break;
  case KTX_ComFileReaderGUI::EReport::Other:
    break;
  }
}
