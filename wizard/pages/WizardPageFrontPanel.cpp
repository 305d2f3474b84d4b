/*
 * Lays out fourteen read-only value rows, a status field, an auto-update period and four action
 * buttons, and keeps the values in step with the selected sensor's cached front-panel record.
 * Update, the timer and Activate all go through OnUpdate, which asks the sensor to read and then
 * calls ShowValues; ShowValues fills the fields from the cache or clears them on failure. Sync
 * Time and the two mode buttons start sensor operations and show a non-OK start code at once.
 * Their later results, and device-state reads, arrive through OnStateMachineNotification. The
 * timer runs only from Activate until a Leave the base class allows.
 */
#include "pages/WizardPageFrontPanel.h"

#include "model/FrontPanelRecord.h"
#include "model/Sensor.h"
#include "operations/ComSetMode.h"
#include "operations/DeviceStateReader.h"
#include "operations/DeviceValueTexts.h"
#include "operations/StateMachineGUI.h"
#include "operations/WindowPoster.h"
#include "runtime/ReturnCode.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// One table row: the caption, the control id given to the caption, and the control id of its
// read-only value field; the value ids are the ID_* values that SetValue and GetControl look up.
struct Row {
  const char *szLabel;
  int32_t i32LabelId;
  int32_t i32ValueId;
};

// Order here is the order of rows on the page and of c_apoValues; the array size ties the table to
// c_i32ValueCount, so a row added beyond that count does not compile.
const Row c_aoRows[KTX_WizardPageFrontPanel::c_i32ValueCount] = {
    {"Device ID:", 1093, 1094},
    {"Ethernet MAC Address:", 1103, 1104},
    {"Hardware Model:", 1007, 1008},
    {"Hardware Version:", 1009, 1010},
    {"Software Version:", 1047, 1048},
    {"Boot Loader Version:", 1049, 1050},
    {"UTC Date Time:", 1011, 1012},
    {"Time of Last Boot:", 1013, 1014},
    {"Time of Last Mode Change:", 1015, 1016},
    {"TicksMs:", 1017, 1018},
    {"TicksUs:", 1019, 1020},
    {"Time of Software Build:", 1021, 1022},
    {"Program ID:", 1027, 1028},
    {"Program Mode:", 1029, 1030},
};

// One auto-update choice: its caption and the period in seconds stored as the combo item's data,
// where 0 means no timer.
struct Period {
  const char *szText;
  int iSeconds;
};

const Period c_aoPeriods[] = {
    {"Do not automatically update", 0},
    {"Update once per second", 1},
    {"Update once every two seconds", 2},
    {"Update once every five seconds", 5},
};

const char *const c_szReading = "Reading device information...";

// Uppercase two-digit hex of each byte, with the separator only between bytes: {0x0A, 0xBC} with
// "-" gives "0A-BC", and an empty range gives an empty string.
QString Hex(const uint8_t *p_pu8Bytes, size_t p_uCount, const char *p_szSeparator) {
  QString text;
  for (size_t i = 0; i < p_uCount; ++i) {
    if (i > 0) {
      text += QString::fromLatin1(p_szSeparator);
    }
    text += QString::asprintf("%02X", p_pu8Bytes[i]);
  }
  return text;
}

QString DateText(const KTX_DateTime &p_roTime) { return QString::fromStdString(p_roTime.GetText()); }

} // namespace

// The timer is a child of the page, so it is destroyed with it; each timeout runs the same
// OnUpdate as the Update button.
KTX_WizardPageFrontPanel::KTX_WizardPageFrontPanel()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_apoValues{}, c_ai32ValueIds{},
      c_poStatus(nullptr), c_poAutoUpdate(nullptr), c_apoButtons{}, c_poTimer(new QTimer(this)) {
  setWindowTitle("Front Panel");
  connect(c_poTimer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

QString KTX_WizardPageFrontPanel::ValueText(int32_t p_i32Kind, int32_t p_i32Value) {
  return QString::fromStdString(KTX_DeviceValueTexts::ValueText(p_i32Kind, p_i32Value));
}

void KTX_WizardPageFrontPanel::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  KTX_StateMachineGUI *machine = GetStateMachine();
  // Route notifications of these three operation types to this page so OnStateMachineNotification
  // sees device-state reads and mode changes.
  for (int32_t type : {KTX_BASE_CLASS_DEVICE_STATE_READER, KTX_BASE_CLASS_COM_SET_MODE,
                       KTX_BASE_CLASS_MESSAGE_SUPERVISOR}) {
    machine->SetMessage(type, KTX_WM_STATE_MACHINE_NOTIFICATION);
  }
  const QFontMetrics metrics(font());
  const int margin = metrics.averageCharWidth() * 2;
  const int rowHeight = metrics.height() + 6;
  const int gap = 3;
  const int half = width() / 2;
  int y = margin;
  // Places a caption in the left half and the value widget in the right half of the next row,
  // binds both ids for resizing, moves y down one row and returns the caption so a caller can give
  // it a buddy.
  auto addRow = [&](const char *p_szLabel, int32_t p_i32LabelId, int32_t p_i32ValueId, QWidget *p_poValue) {
    auto *label = new QLabel(QString::fromLatin1(p_szLabel), this);
    label->setGeometry(margin, y, half - margin - gap, rowHeight);
    BindExpression(p_i32LabelId, "CX[.5]", label);
    p_poValue->setGeometry(half, y, width() - half - margin, rowHeight);
    BindExpression(p_i32ValueId, "X[.5]+CX[.5]", p_poValue);
    y += rowHeight + gap;
    return label;
  };
  for (int32_t i = 0; i < c_i32ValueCount; ++i) {
    auto *value = new QLineEdit(this);
    value->setReadOnly(true);
    c_apoValues[i] = value;
    // Record the value id per index so GetControl can map a control id back to its field; until
    // this runs every id is 0 and lookups of value ids find nothing.
    c_ai32ValueIds[i] = c_aoRows[i].i32ValueId;
    addRow(c_aoRows[i].szLabel, c_aoRows[i].i32LabelId, c_aoRows[i].i32ValueId, value);
  }
  c_poStatus = new QLineEdit(this);
  c_poStatus->setReadOnly(true);
  addRow("Status:", 1024, ID_STATUS, c_poStatus);
  c_poAutoUpdate = new QComboBox(this);
  for (const Period &period : c_aoPeriods) {
    c_poAutoUpdate->addItem(QString::fromLatin1(period.szText), period.iSeconds);
  }
  // Index 0 is the no-update choice, and it is set before the signal is connected, so no timer
  // starts here.
  c_poAutoUpdate->setCurrentIndex(0);
  QLabel *autoLabel = addRow("&Auto-update:", 1090, ID_AUTO_UPDATE, c_poAutoUpdate);
  autoLabel->setBuddy(c_poAutoUpdate);
  connect(c_poAutoUpdate, &QComboBox::currentIndexChanged, this, [this] { OnAutoUpdateChanged(); });

  const char *captions[4] = {"&Update", "Sync &Time", "&Reboot", "&Boot Loader"};
  // A quarter of the row each, growing with the page like the fields above,
  // so that the captions keep room on both sides.
  static const char *const expressions[4] = {"CX[.25]", "X[.25]+CX[.25]", "X[.5]+CX[.25]", "X[.75]+CX[.25]"};
  static const int32_t ids[4] = {ID_UPDATE, ID_SYNC_TIME, ID_REBOOT, ID_BOOT_LOADER};
  // Four equal buttons across the inner width, with three gaps between them.
  const int buttonWidth = (width() - 2 * margin - 3 * gap) / 4;
  y += gap;
  for (int i = 0; i < 4; ++i) {
    c_apoButtons[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
    c_apoButtons[i]->setGeometry(margin + i * (buttonWidth + gap), y, buttonWidth, metrics.height() + 10);
    BindExpression(ids[i], expressions[i], c_apoButtons[i]);
  }
  connect(c_apoButtons[0], &QPushButton::clicked, this, [this] { OnUpdate(); });
  connect(c_apoButtons[1], &QPushButton::clicked, this, [this] { OnSyncTime(); });
  // Reboot and Boot Loader differ only in the mode value passed to SetMode.
  connect(c_apoButtons[2], &QPushButton::clicked, this, [this] { OnSetMode(768); });
  connect(c_apoButtons[3], &QPushButton::clicked, this, [this] { OnSetMode(256); });
}

// Value ids are searched in the table first, then the fixed ids; the status field is a QLineEdit
// too, so GetValue can read it, while the combo and the buttons fail the cast there and give an
// empty string.
QWidget *KTX_WizardPageFrontPanel::GetControl(int32_t p_i32ControlId) const {
  for (int32_t i = 0; i < c_i32ValueCount; ++i) {
    if (c_ai32ValueIds[i] == p_i32ControlId) {
      return c_apoValues[i];
    }
  }
  switch (p_i32ControlId) {
  case ID_STATUS:
    return c_poStatus;
  case ID_AUTO_UPDATE:
    return c_poAutoUpdate;
  case ID_UPDATE:
    return c_apoButtons[0];
  case ID_SYNC_TIME:
    return c_apoButtons[1];
  case ID_REBOOT:
    return c_apoButtons[2];
  case ID_BOOT_LOADER:
    return c_apoButtons[3];
  default:
    return nullptr;
  }
}

QString KTX_WizardPageFrontPanel::GetValue(int32_t p_i32ControlId) const {
  auto *field = qobject_cast<QLineEdit *>(GetControl(p_i32ControlId));
  return field != nullptr ? field->text() : QString();
}

void KTX_WizardPageFrontPanel::SetValue(int32_t p_i32ControlId, const QString &p_strText) {
  if (auto *field = qobject_cast<QLineEdit *>(GetControl(p_i32ControlId))) {
    field->setText(p_strText);
  }
}

// Reads at once on entering, then starts the timer for the chosen period.
void KTX_WizardPageFrontPanel::Activate() {
  KTX_WizardPage::Activate();
  OnUpdate();
  RestartTimer();
}

// The timer stops only when the base class lets the page go; a refused Leave keeps auto-update
// running.
bool KTX_WizardPageFrontPanel::Leave() {
  if (!KTX_WizardPage::Leave()) {
    return false;
  }
  c_poTimer->stop();
  return true;
}

// Stop first so a changed period never leaves the old interval running: "Update once every five
// seconds" stores 5 and starts a 5000 ms timer, while 0 leaves it stopped. The null check covers
// calls made before OnInitDialog built the combo.
void KTX_WizardPageFrontPanel::RestartTimer() {
  c_poTimer->stop();
  const int seconds = c_poAutoUpdate != nullptr ? c_poAutoUpdate->currentData().toInt() : 0;
  if (seconds != 0) {
    c_poTimer->start(seconds * 1000);
  }
}

// A hidden page keeps its timer off; the new period takes effect at the next Activate.
void KTX_WizardPageFrontPanel::OnAutoUpdateChanged() {
  if (isVisible()) {
    RestartTimer();
  }
}

void KTX_WizardPageFrontPanel::OnUpdate() {
  // Blank the listed fields and show the reading text so stale values do not look current while
  // the read runs; the device id and the two versions keep their text until ShowValues.
  for (int32_t id : {ID_HARDWARE_MODEL, ID_MAC, ID_HARDWARE_VERSION, ID_TIME, ID_LAST_BOOT, ID_LAST_MODE_CHANGE,
                     ID_TICK_MS, ID_TICK_US, ID_BUILD_TIME, ID_PROGRAM_ID, ID_PROGRAM_MODE}) {
    SetValue(id, QString());
  }
  c_poStatus->setText(QString::fromLatin1(c_szReading));
  KTX_Sensor *sensor = GetSelectedSensor();
  // Without a sensor the status keeps the reading text and the listed fields stay blank.
  if (sensor == nullptr) {
    return;
  }
  // ShowValues fills from the cache for OK or in-progress, or clears every value for any other
  // code, and the status gets that code's text.
  const int32_t rc = sensor->ReadFrontPanel(GetStateMachine());
  // 0: nothing to wait for (a simulated sensor); the cached values are all there is.
  ShowValues(rc, true);
}

void KTX_WizardPageFrontPanel::OnSyncTime() {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr) {
    return;
  }
  // The sensor gets the host's current UTC time, split into fields narrowed to the widths
  // KTX_DateTime takes.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const KTX_DateTime time(static_cast<int16_t>(now.date().year()), static_cast<uint8_t>(now.date().month()),
                          static_cast<uint8_t>(now.date().day()), static_cast<uint8_t>(now.time().hour()),
                          static_cast<uint8_t>(now.time().minute()), static_cast<uint8_t>(now.time().second()));
  const int32_t rc = sensor->SyncTime(time, GetStateMachine());
  // In-progress also lands here: ShowValues then shows the cached values and the in-progress text,
  // while a real failure clears the fields.
  if (rc != KTX_RC_OK) {
    ShowValues(rc, true);
  }
}

void KTX_WizardPageFrontPanel::OnSetMode(int32_t p_i32Mode) {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor == nullptr) {
    return;
  }
  // Handled as in OnSyncTime: only a plain OK leaves the page waiting for the notification without
  // touching the fields.
  const int32_t rc = sensor->SetMode(p_i32Mode, 1, GetStateMachine());
  if (rc != KTX_RC_OK) {
    ShowValues(rc, true);
  }
}

void KTX_WizardPageFrontPanel::ShowValues(int32_t p_i32Code, bool p_bClear) {
  // Without a selected sensor the record stays default-constructed.
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_FrontPanelRecord record;
  if (sensor != nullptr) {
    sensor->GetFrontPanel(record);
  }
  // Fields are cleared only for a failure with p_bClear set; with p_bClear false, as after a mode
  // change, a failure still fills from the cache, so the last known values stay.
  if (p_i32Code != KTX_RC_OK && p_i32Code != KTX_RC_IN_PROGRESS && p_bClear) {
    for (QLineEdit *value : c_apoValues) {
      value->clear();
    }
  } else {
    // The device id is shown as bare hex digits, and the MAC address as hex pairs joined by
    // dashes.
    SetValue(ID_DEVICE_ID, Hex(record.au8DeviceId.data(), record.au8DeviceId.size(), ""));
    SetValue(ID_MAC, Hex(record.au8Mac.data(), record.au8Mac.size(), "-"));
    SetValue(ID_HARDWARE_MODEL, ValueText(2, record.i32HardwareModel));
    SetValue(ID_HARDWARE_VERSION, QString::asprintf("%d", record.i32HardwareVersion));
    SetValue(ID_SOFTWARE_VERSION, QString::fromStdString(record.oSoftwareVersion.GetDisplay()));
    SetValue(ID_BOOT_LOADER_VERSION, QString::fromStdString(record.oBootLoaderVersion.GetDisplay()));
    // Times stay as the sensor reports them (UTC): no time-zone adjustment.
    SetValue(ID_TIME, DateText(record.oTime));
    SetValue(ID_LAST_BOOT, DateText(record.oTimeOfLastBoot));
    SetValue(ID_LAST_MODE_CHANGE, DateText(record.oTimeOfLastModeChange));
    SetValue(ID_TICK_MS, QString::asprintf("%u", record.u32TickMs));
    SetValue(ID_TICK_US, QString::asprintf("%u", record.u32TickUs));
    SetValue(ID_BUILD_TIME, DateText(record.oTimeOfCompile));
    SetValue(ID_PROGRAM_ID, ValueText(0, static_cast<int32_t>(record.u32ProgramId)));
    SetValue(ID_PROGRAM_MODE, ValueText(1, record.i32ProgramMode));
  }
  // The status always shows the code's text, including when the fields were cleared.
  c_poStatus->setText(QString::fromLatin1(GetReturnCodeText(p_i32Code)));
}

void KTX_WizardPageFrontPanel::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                          int32_t p_i32Result) {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (p_poChild == nullptr || sensor == nullptr) {
    return;
  }
  switch (p_poChild->GetClassType()) {
  case KTX_BASE_CLASS_DEVICE_STATE_READER:
    // A reading for a sensor that is no longer selected is dropped by comparing device states.
    if (static_cast<KTX_DeviceStateReader *>(p_poChild)->GetDeviceState() == sensor->GetDeviceState()) {
      ShowValues(p_i32Result, true);
    }
    break;
  case KTX_BASE_CLASS_COM_SET_MODE:
  case KTX_BASE_CLASS_MESSAGE_SUPERVISOR: {
    // A mode change reports each of its steps; only its end counts.
    const bool ended = p_poChild->GetClassType() == KTX_BASE_CLASS_MESSAGE_SUPERVISOR ||
                       p_i32State == KTX_CSM_STATE_DONE || p_i32State == KTX_SM_STATE_FAILED ||
                       p_i32State == KTX_SM_STATE_ABORTED;
    if (!ended) {
      break;
    }
    // On success a new read starts and its code is shown; on failure the result is shown; neither
    // clears the fields, so the cached values stay visible.
    if (p_i32Result == KTX_RC_OK) {
      ShowValues(sensor->ReadFrontPanel(GetStateMachine()), false);
    } else {
      ShowValues(p_i32Result, false);
    }
    break;
  }
  default:
    break;
  }
}
