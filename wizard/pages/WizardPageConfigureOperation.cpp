/*
 * Edits the selected sensor's detection settings: a trigger mode with its timing rows, the output
 * contact states and a hidden sensitivity. For each mode, c_aaoRules gives up to three edits a
 * label, a range in seconds and a getter and setter in milliseconds; ApplyModeLayout shows and
 * fills those rows and StoreEdits parses them back. Because the normal mode shows one row fewer,
 * ShiftLowerControls moves the controls below the rows, c_iModeShift records how far, and
 * resizeEvent reapplies that offset after layout. c_bLoading keeps the mode list's change signal
 * from storing while Activate loads values.
 */
#include "pages/WizardPageConfigureOperation.h"

#include "config/ConfigDetection.h"
#include "model/Sensor.h"
#include "runtime/DebugLog.h"
#include "host/PageDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSlider>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const c_szSystemDefaults = "System Defaults";
const char *const c_szModeLabel = "Operation &mode:";
const char *const c_szModeNormal = "Normal (Default)";
const char *const c_szModeLaneLight = "Trigger - Lane Light";
const char *const c_szDelayTime = "&Delay time:";
const char *const c_szExtendTime = "Extend &time:";
const char *const c_szMinOnTime = "Mi&n. on time:";
const char *const c_szMaxOnTime = "M&ax. on time:";
const char *const c_szIo = "I/O";
const char *const c_szInitialOff = "Initial state &off";
const char *const c_szFailsafe = "&Fail-safe state:";
const char *const c_szFailsafeOpen = "O&pen";
const char *const c_szFailsafeClosed = "C&losed";
const char *const c_szOnState = "O&n state:";
const char *const c_szOnOpen = "Op&en";
const char *const c_szOnClosed = "Clo&sed";
const char *const c_szSensitivity = "Sens&itivity:";
const char *const c_szLow = "Low";
const char *const c_szHigh = "High";
const char *const c_szInvalidExtend = "Invalid extend time.  Valid values are between %.2f and %.2f.";
const char *const c_szInvalidDelay = "Invalid delay time.  Valid values are between %.2f and %.2f.";
// The lane-light mode's own edits have messages that name what they check.
const char *const c_szInvalidMinOn = "Invalid minimum on time.  Valid values are between %.2f and %.2f.";
const char *const c_szInvalidMaxOn = "Invalid maximum on time.  Valid values are between %.2f and %.2f.";

// One edit of one mode: its label, the accepted seconds and where the value goes.
struct EditRule {
  const char *szLabel;
  double f64Min;
  double f64Max;
  const char *szMessage;
  // Getter and setter work in whole milliseconds; the page converts to and from the seconds shown
  // with FormatSeconds and ToMilliseconds.
  uint32_t (KTX_ConfigDetection::*pfnGet)() const;
  void (KTX_ConfigDetection::*pfnSet)(uint32_t);
};

// Rows A, B, C of the two modes; a null label hides the row.
const EditRule c_aaoRules[2][3] = {
    {{c_szDelayTime, 0.0, 15.0, c_szInvalidDelay, &KTX_ConfigDetection::GetDelay, &KTX_ConfigDetection::SetDelay},
     {c_szExtendTime, 0.0, 60.0, c_szInvalidExtend, &KTX_ConfigDetection::GetExtend, &KTX_ConfigDetection::SetExtend},
     {nullptr, 0.0, 0.0, nullptr, nullptr, nullptr}},
    {{c_szMinOnTime, 0.0, 30.0, c_szInvalidMinOn, &KTX_ConfigDetection::GetMinOnTime,
      &KTX_ConfigDetection::SetMinOnTime},
     {c_szExtendTime, 0.0, 60.0, c_szInvalidExtend, &KTX_ConfigDetection::GetExtend, &KTX_ConfigDetection::SetExtend},
     {c_szMaxOnTime, 0.0, 60.0, c_szInvalidMaxOn, &KTX_ConfigDetection::GetMaxOnTime,
      &KTX_ConfigDetection::SetMaxOnTime}},
};

// Shows milliseconds as seconds with two decimals: 1500 gives "1.50", 250 gives "0.25".
QString FormatSeconds(uint32_t p_u32Milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(p_u32Milliseconds) / 1000.0f));
  return QString::fromLatin1(text);
}

// Seconds as typed; text that is no number counts as 0.
double ParseSeconds(const QString &p_strText) {
  const QByteArray text = p_strText.toLatin1();
  // strtod reads the leading number and ignores what follows, so "2.5s" gives 2.5 and "abc" gives
  // 0; "inf" and "nan" parse but are not finite and also become 0.
  const double value = std::strtod(text.constData(), nullptr);
  return std::isfinite(value) ? value : 0.0;
}

// Whole milliseconds, kept inside what the configuration holds.
uint32_t ToMilliseconds(double p_f64Seconds) {
  // Truncates toward zero, so 1.2345 s becomes 1234 ms. Zero, negative values and NaN all fail the
  // greater-than test and give 0, and anything from 4294967295 ms up saturates at UINT32_MAX.
  const double milliseconds = std::trunc(p_f64Seconds * 1000.0);
  if (!(milliseconds > 0.0)) {
    return 0;
  }
  return milliseconds >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

} // namespace

// Only nulls here; every control is built in OnInitDialog, and the guard in resizeEvent relies on
// c_poDefaults staying null until then.
KTX_WizardPageConfigureOperation::KTX_WizardPageConfigureOperation()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poDefaults(nullptr), c_poMode(nullptr),
      c_apoLabels{}, c_apoEdits{}, c_poIo(nullptr), c_poInitialOff(nullptr), c_poFailsafeOpen(nullptr),
      c_poFailsafeClosed(nullptr), c_poOnOpen(nullptr), c_poOnClosed(nullptr), c_poSensitivity(nullptr),
      c_apoSensitivityControls{}, c_iModeShift(0), c_iRowStep(0), c_bLoading(false) {}

bool KTX_WizardPageConfigureOperation::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}

// Searches all descendants for the first one whose controlId property equals p_i32Id; a widget
// without the property reads as 0, and an id with no match gives null.
QWidget *KTX_WizardPageConfigureOperation::GetControl(int32_t p_i32Id) const {
  for (QWidget *child : findChildren<QWidget *>()) {
    if (child->property("controlId").toInt() == p_i32Id) {
      return child;
    }
  }
  return nullptr;
}

KTX_ConfigDetection *KTX_WizardPageConfigureOperation::GetDetection() const {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr ? sensor->GetDetectionSettings() : nullptr;
}

void KTX_WizardPageConfigureOperation::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  // Dialog units of the template, in pixels of the page's font.
  const QFontMetrics metrics(font());
  const auto dx = [&](int p_iUnits) { return p_iUnits * metrics.averageCharWidth() / 4; };
  const auto dy = [&](int p_iUnits) { return p_iUnits * metrics.height() / 8; };
  // place gives each control its id property and its geometry in dialog units, and registers its
  // expression string with BindExpression under that id.
  const auto place = [&](QWidget *p_poControl, int32_t p_i32Id, int x, int y, int w, int h, const char *p_szExpr) {
    p_poControl->setProperty("controlId", p_i32Id);
    p_poControl->setGeometry(dx(x), dy(y), dx(w), dy(h));
    BindExpression(p_i32Id, p_szExpr, p_poControl);
  };
  // One timing row is 18 dialog units tall; c_iRowStep keeps it in pixels as the distance the
  // lower controls move when a row appears or disappears.
  const int step = 18;
  c_iRowStep = dy(step);

  c_poDefaults = new QGroupBox(c_szSystemDefaults, this);
  // The group is sized for the mode row plus three timing rows: 4 * 18 + 13 = 85 units tall.
  place(c_poDefaults, IDC_DEFAULTS_GROUP, 7, 7, 213, 4 * step + 13, "CX");
  auto *modeLabel = new QLabel(c_szModeLabel, this);
  place(modeLabel, IDC_MODE_LABEL, 14, 22, 72, 8, "CX[0.15]");
  c_poMode = new QComboBox(this);
  place(c_poMode, IDC_MODE, 90, 20, 123, 12, "X[0.15]+CX[0.85]");
  modeLabel->setBuddy(c_poMode);
  static const int32_t labelIds[3] = {IDC_LABEL_A, IDC_LABEL_B, IDC_LABEL_C};
  static const int32_t editIds[3] = {IDC_EDIT_A, IDC_EDIT_B, IDC_EDIT_C};
  static const char *const placeholders[3] = {"__DNT Edit A", "__DNT Edit B", "__DNT Edit C"};
  for (int row = 0; row < 3; ++row) {
    // The placeholder text is replaced, or its row hidden, by the ApplyModeLayout call at the end
    // of this method.
    c_apoLabels[row] = new QLabel(placeholders[row], this);
    // Row r sits r + 1 steps under the mode row: labels at 40, 58 and 76 units, each edit two
    // units higher.
    place(c_apoLabels[row], labelIds[row], 14, 22 + (row + 1) * step, 72, 8, "CX[0.15]");
    c_apoEdits[row] = new QLineEdit(this);
    place(c_apoEdits[row], editIds[row], 90, 20 + (row + 1) * step, 123, 12, "X[0.15]+CX[0.85]");
    c_apoLabels[row]->setBuddy(c_apoEdits[row]);
  }

  // Laid out for the lane-light mode's three rows; the normal mode lifts them by one row.
  const int io = 7 + 4 * step + 13 + 8;
  // io works out to 7 + 72 + 13 + 8 = 100 units, 8 units under the bottom of the three-row
  // defaults group.
  c_poIo = new QGroupBox(c_szIo, this);
  place(c_poIo, IDC_IO_GROUP, 7, io, 213, 62, "CX");
  c_poInitialOff = new QCheckBox(c_szInitialOff, this);
  place(c_poInitialOff, IDC_INITIAL_OFF, 14, io + 12, 199, 10, "CX");
  auto *failsafe = new QLabel(c_szFailsafe, this);
  place(failsafe, IDC_FAILSAFE_LABEL, 14, io + 28, 72, 8, "CX");
  c_poFailsafeOpen = new QRadioButton(c_szFailsafeOpen, this);
  place(c_poFailsafeOpen, IDC_FAILSAFE_OPEN, 90, io + 27, 55, 10, "CX");
  c_poFailsafeClosed = new QRadioButton(c_szFailsafeClosed, this);
  place(c_poFailsafeClosed, IDC_FAILSAFE_CLOSED, 150, io + 27, 60, 10, "CX");
  auto *onState = new QLabel(c_szOnState, this);
  place(onState, IDC_ON_STATE_LABEL, 14, io + 44, 72, 8, "CX");
  c_poOnOpen = new QRadioButton(c_szOnOpen, this);
  place(c_poOnOpen, IDC_ON_OPEN, 90, io + 43, 55, 10, "CX");
  c_poOnClosed = new QRadioButton(c_szOnClosed, this);
  place(c_poOnClosed, IDC_ON_CLOSED, 150, io + 43, 60, 10, "CX");
  failsafe->setBuddy(c_poFailsafeOpen);
  onState->setBuddy(c_poOnOpen);
  // All four radio buttons share the page as parent, so without these groups Qt would make them
  // one exclusive set; each group keeps one pair exclusive on its own.
  auto *failsafeGroup = new QButtonGroup(this);
  failsafeGroup->addButton(c_poFailsafeOpen);
  failsafeGroup->addButton(c_poFailsafeClosed);
  auto *onGroup = new QButtonGroup(this);
  onGroup->addButton(c_poOnOpen);
  onGroup->addButton(c_poOnClosed);

  // The sensitivity is carried through unchanged: its controls exist but stay hidden.
  auto *sensitivity = new QLabel(c_szSensitivity, this);
  place(sensitivity, IDC_SENSITIVITY_LABEL, 7, io + 70, 106, 8, "CX[.5]");
  c_poSensitivity = new QSlider(Qt::Horizontal, this);
  place(c_poSensitivity, IDC_SENSITIVITY, 7, io + 80, 106, 14, "CX[.5]");
  // The slider holds the sensitivity negated: Activate sets -sensitivity and StoreControls writes
  // -value back, so a sensitivity of 2 sits at -2.
  c_poSensitivity->setRange(-4, -1);
  auto *low = new QLabel(c_szLow, this);
  place(low, IDC_SENSITIVITY_LOW, 7, io + 96, 53, 8, "CX[.25]");
  auto *high = new QLabel(c_szHigh, this);
  high->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  place(high, IDC_SENSITIVITY_HIGH, 60, io + 96, 53, 8, "X[.25]+CX[.25]");
  c_apoSensitivityControls[0] = sensitivity;
  c_apoSensitivityControls[1] = low;
  c_apoSensitivityControls[2] = high;
  for (QWidget *control : {static_cast<QWidget *>(c_poSensitivity), c_apoSensitivityControls[0],
                           c_apoSensitivityControls[1], c_apoSensitivityControls[2]}) {
    control->setEnabled(false);
    control->hide();
  }
  // Everything below the timing rows, hidden sensitivity controls included, so ShiftLowerControls
  // moves them all by the same amount.
  c_oLowerControls = {c_poIo,       c_poInitialOff, failsafe,        c_poFailsafeOpen,  c_poFailsafeClosed,
                      onState,      c_poOnOpen,     c_poOnClosed,    c_poSensitivity,   sensitivity,
                      low,          high};

  c_poMode->addItem(c_szModeNormal, KTX_TRIGGER_MODE_NORMAL);
  c_poMode->addItem(c_szModeLaneLight, KTX_TRIGGER_MODE_LANE_LIGHT);
  c_poMode->setCurrentIndex(0);
  // The page's design is the normal mode's: its two rows lift the rest by one
  // row, and the lane-light mode's third row moves it back down.
  ShiftLowerControls(-c_iRowStep);
  // c_iModeShift is measured from the normal layout that the lift just produced, which is what
  // ApplyModeLayout compares against.
  c_iModeShift = 0;
  ApplyModeLayout(KTX_TRIGGER_MODE_NORMAL);
  // Connected only after the initial index and layout are set, so building the page does not run
  // OnModeSelected.
  connect(c_poMode, &QComboBox::currentIndexChanged, this, [this](int) { OnModeSelected(); });
}

// Moves every lower control by p_iDelta pixels and grows or shrinks the defaults group by the same
// amount, so its bottom follows the last row; a positive delta moves down.
void KTX_WizardPageConfigureOperation::ShiftLowerControls(int p_iDelta) {
  if (p_iDelta == 0) {
    return;
  }
  for (QWidget *control : c_oLowerControls) {
    control->move(control->x(), control->y() + p_iDelta);
  }
  c_poDefaults->resize(c_poDefaults->width(), c_poDefaults->height() + p_iDelta);
}

void KTX_WizardPageConfigureOperation::resizeEvent(QResizeEvent *p_poEvent) {
  KTX_WizardPage::resizeEvent(p_poEvent);
  // The layout engine has put every control back at its design place; the
  // rows of the current mode move the lower ones again.
  if (c_poDefaults != nullptr && p_poEvent->size() != p_poEvent->oldSize()) {
    ShiftLowerControls(c_iModeShift);
  }
}

void KTX_WizardPageConfigureOperation::ApplyModeLayout(int32_t p_i32Mode) {
  // An unknown mode trips the check and leaves labels, values and layout as they were.
  if (p_i32Mode != KTX_TRIGGER_MODE_NORMAL && p_i32Mode != KTX_TRIGGER_MODE_LANE_LIGHT) {
    KTX_CHECK_AT("WizardPageConfigureOperation", false);
    return;
  }
  const KTX_ConfigDetection *detection = GetDetection();
  const bool threeRows = p_i32Mode == KTX_TRIGGER_MODE_LANE_LIGHT;
  for (int row = 0; row < 3; ++row) {
    // The table is indexed by the mode value itself, so the normal and lane-light constants must
    // be 0 and 1 in the table's row order.
    const EditRule &rule = c_aaoRules[p_i32Mode][row];
    const bool shown = rule.szLabel != nullptr;
    if (shown) {
      c_apoLabels[row]->setText(rule.szLabel);
      // Values are reloaded from the configuration; with no detection settings the shown edits are
      // emptied.
      c_apoEdits[row]->setText(detection != nullptr ? FormatSeconds((detection->*rule.pfnGet)()) : QString());
    }
    c_apoLabels[row]->setVisible(shown);
    c_apoEdits[row]->setVisible(shown);
  }
  // Only the difference to the current offset is applied: normal to lane-light moves by
  // +c_iRowStep, back by -c_iRowStep, and the same mode again by 0, which ShiftLowerControls
  // ignores.
  const int shift = threeRows ? c_iRowStep : 0;
  ShiftLowerControls(shift - c_iModeShift);
  c_iModeShift = shift;
}

void KTX_WizardPageConfigureOperation::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  switch (SensorEditsOnModelChange(p_i32Type, p_i32Kind, p_poObject)) {
  case ESensorEdits::Store:
    StoreControls();
    break;
  case ESensorEdits::Reload:
    // Reload re-runs Activate, which reads every control back from the current detection settings.
    Activate();
    break;
  case ESensorEdits::Nothing:
    break;
  }
}

void KTX_WizardPageConfigureOperation::Activate() {
  KTX_ConfigDetection *detection = GetDetection();
  if (detection != nullptr) {
    // c_bLoading stays set while the mode list is moved, so the change signal's OnModeSelected
    // returns without storing the edits shown for the old configuration.
    c_bLoading = true;
    const int32_t mode = detection->GetTriggerMode();
    ApplyModeLayout(mode);
    // The layout is applied before the index is set. A mode outside the list makes findData return
    // -1, leaving the list without a selection, and StoreControls and OnModeSelected then do
    // nothing.
    c_poMode->setCurrentIndex(c_poMode->findData(mode));
    // Zero means initial on, fail-safe open and on-state open; any other value selects the second
    // choice.
    c_poInitialOff->setChecked(detection->GetInitialStateOff() != 0);
    (detection->GetFailsafeMode() == 0 ? c_poFailsafeOpen : c_poFailsafeClosed)->setChecked(true);
    (detection->GetOnState() == 0 ? c_poOnOpen : c_poOnClosed)->setChecked(true);
    c_poSensitivity->setValue(-detection->GetSensitivity());
    c_bLoading = false;
  }
  KTX_WizardPage::Activate();
}

// Returns false and writes nothing with no settings or an unknown mode, and hidden rows are
// skipped. With p_bCheck, the first value outside its inclusive range shows the rule's message and
// stops: a delay of 20 reports the range 0.00 to 15.00, earlier rows stay written and later ones
// untouched. Without it every value is written as typed, clamped only by ToMilliseconds.
bool KTX_WizardPageConfigureOperation::StoreEdits(int32_t p_i32Mode, bool p_bCheck) {
  KTX_ConfigDetection *detection = GetDetection();
  if (detection == nullptr || (p_i32Mode != KTX_TRIGGER_MODE_NORMAL && p_i32Mode != KTX_TRIGGER_MODE_LANE_LIGHT)) {
    return false;
  }
  for (int row = 0; row < 3; ++row) {
    const EditRule &rule = c_aaoRules[p_i32Mode][row];
    if (rule.szLabel == nullptr) {
      continue;
    }
    const double seconds = ParseSeconds(c_apoEdits[row]->text());
    if (p_bCheck && (seconds < rule.f64Min || seconds > rule.f64Max)) {
      char message[160];
      std::snprintf(message, sizeof message, rule.szMessage, rule.f64Min, rule.f64Max);
      CPageDialogs::Message(this, QString::fromLatin1(message), QMessageBox::Warning);
      return false;
    }
    (detection->*rule.pfnSet)(ToMilliseconds(seconds));
  }
  return true;
}

// Runs on each user change of the list but not while Activate loads. The edits are stored
// unchecked under the mode the settings still hold, then the new mode's rows are loaded and the
// mode switched. A value typed under one mode is kept when the user switches back, and the extend
// time, shared by both modes, carries over.
void KTX_WizardPageConfigureOperation::OnModeSelected() {
  KTX_ConfigDetection *detection = GetDetection();
  if (c_bLoading || detection == nullptr || c_poMode->currentIndex() < 0) {
    return;
  }
  const int32_t mode = c_poMode->currentData().toInt();
  StoreEdits(detection->GetTriggerMode(), false);
  ApplyModeLayout(mode);
  detection->SetTriggerMode(mode);
}

bool KTX_WizardPageConfigureOperation::Leave() {
  StoreControls();
  KTX_WizardPage::Leave();
  return true;
}

void KTX_WizardPageConfigureOperation::StoreControls() {
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_ConfigDetection *detection = GetDetection();
  if (detection != nullptr && c_poMode->currentIndex() >= 0) {
    const int32_t mode = c_poMode->currentData().toInt();
    // Its result is not checked: a refused edit stops the remaining timing rows, but the mode,
    // contact states and sensitivity below are still written.
    StoreEdits(mode, true);
    detection->SetTriggerMode(mode);
    detection->SetInitialStateOff(c_poInitialOff->isChecked() ? 1 : 0);
    detection->SetFailsafeMode(c_poFailsafeOpen->isChecked() ? 0 : 1);
    detection->SetOnState(c_poOnOpen->isChecked() ? 0 : 1);
    detection->SetSensitivity(-c_poSensitivity->value());
    // sensor is non-null here because detection came from it; the configuration is marked modified
    // on every store, whether or not anything changed.
    sensor->SetConfigurationModified(true);
  }
}
