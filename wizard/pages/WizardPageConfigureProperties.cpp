/*
 * Builds and runs the wizard page where the selected sensor's name, IP address, network mask,
 * gateway and notes are edited. OnInitDialog lays the controls out in dialog units and wires their
 * change handlers. Activate copies the sensor's values into the controls, and StoreControls copies
 * them back on leaving or on a model change, also recording non-zero addresses in the program
 * settings. Each address edit leads to CheckNetwork, which runs the device address check, colours
 * the offending labels through LabelsFor, and enables the gateway only while the mask is non-zero.
 * c_bGuard is set around text changes made by code, so the change handlers they fire do no
 * checking and do not overwrite the remembered gateway.
 */
#include "pages/WizardPageConfigureProperties.h"

#include "app/ProgramSettingsWizard.h"
#include "host/IpAddressEdit.h"
#include "host/LinkStatic.h"
#include "link/DeviceAddress.h"
#include "model/Sensor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <arpa/inet.h>

namespace {

const char *const c_szName = "Na&me:";
const char *const c_szLoadPrevious = "&Load Previous Network Settings";
const char *const c_szAddress = "IP &Address:";
const char *const c_szMask = "N&etwork Mask:";
const char *const c_szGateway = "&Gateway:";
const char *const c_szPort = "Po&rt:";
const char *const c_szNotes = "N&otes:";

// Which labels a check result marks: address, mask, gateway.
struct RedLabels {
  bool bAddress;
  bool bMask;
  bool bGateway;
};

// Maps a CheckNetworkSettings result to the labels to paint red. 0 leaves all three normal, and
// each known problem marks the fields involved: for example, a gateway equal to the address marks
// the address and the gateway. Any unlisted code marks all three.
RedLabels LabelsFor(int32_t p_i32Result) {
  switch (p_i32Result) {
  case 0:
    return {false, false, false};
  case KTX_NETWORK_IP_ZERO:
    return {true, false, false};
  case KTX_NETWORK_MASK_INVALID:
    return {false, true, false};
  case KTX_NETWORK_IP_IS_BROADCAST:
  case KTX_NETWORK_IP_IS_NETWORK:
    return {true, true, false};
  case KTX_NETWORK_GATEWAY_IS_IP:
    return {true, false, true};
  default:
    return {true, true, true};
  }
}

} // namespace

// All control pointers stay null until OnInitDialog creates the controls.
KTX_WizardPageConfigureProperties::KTX_WizardPageConfigureProperties()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_bGuard(false), c_i32CheckResult(0),
      c_poName(nullptr), c_poLink(nullptr), c_poAddressLabel(nullptr), c_poAddress(nullptr), c_poMaskLabel(nullptr),
      c_poMask(nullptr), c_poGatewayLabel(nullptr), c_poGateway(nullptr), c_poPort(nullptr), c_poNotes(nullptr) {}

bool KTX_WizardPageConfigureProperties::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}

// Finds a control by the controlId property that place() sets in OnInitDialog, searching only
// direct children. It returns nullptr for an id that no child carries.
QWidget *KTX_WizardPageConfigureProperties::GetControl(int32_t p_i32Id) const {
  for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (child->property("controlId").toInt() == p_i32Id) {
      return child;
    }
  }
  return nullptr;
}

void KTX_WizardPageConfigureProperties::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics metrics(font());
  // Converts dialog units to pixels: a horizontal unit is a quarter of the average character width
  // and a vertical unit an eighth of the line height. With a 6-pixel average width and a 16-pixel
  // height, x 60 gives 90 pixels and y 39 gives 78.
  const auto dx = [&](int p_iUnits) { return p_iUnits * metrics.averageCharWidth() / 4; };
  const auto dy = [&](int p_iUnits) { return p_iUnits * metrics.height() / 8; };
  // Tags each control with its id so GetControl and the BindExpression calls can find it, then
  // sets its geometry in converted units.
  const auto place = [&](QWidget *p_poControl, int32_t p_i32Id, int x, int y, int w, int h) {
    p_poControl->setProperty("controlId", p_i32Id);
    p_poControl->setGeometry(dx(x), dy(y), dx(w), dy(h));
  };
  auto *nameLabel = new QLabel(c_szName, this);
  place(nameLabel, IDC_NAME_LABEL, 7, 9, 50, 8);
  c_poName = new QLineEdit(this);
  place(c_poName, IDC_NAME, 60, 7, 160, 12);
  nameLabel->setBuddy(c_poName);
  c_poLink = new KTX_LinkStatic(c_szLoadPrevious, this);
  place(c_poLink, IDC_LOAD_PREVIOUS, 60, 24, 160, 10);
  c_poAddressLabel = new QLabel(c_szAddress, this);
  place(c_poAddressLabel, IDC_ADDRESS_LABEL, 7, 41, 50, 8);
  c_poAddress = new CIpAddressEdit(this);
  place(c_poAddress, IDC_ADDRESS, 60, 39, 100, 12);
  c_poMaskLabel = new QLabel(c_szMask, this);
  place(c_poMaskLabel, IDC_MASK_LABEL, 7, 57, 50, 8);
  c_poMask = new CIpAddressEdit(this);
  place(c_poMask, IDC_MASK, 60, 55, 100, 12);
  c_poGatewayLabel = new QLabel(c_szGateway, this);
  place(c_poGatewayLabel, IDC_GATEWAY_LABEL, 7, 73, 50, 8);
  c_poGateway = new CIpAddressEdit(this);
  place(c_poGateway, IDC_GATEWAY, 60, 71, 100, 12);
  auto *portLabel = new QLabel(c_szPort, this);
  place(portLabel, IDC_PORT_LABEL, 7, 89, 50, 8);
  c_poPort = new QLineEdit(this);
  place(c_poPort, IDC_PORT, 60, 87, 40, 12);
  auto *notesLabel = new QLabel(c_szNotes, this);
  place(notesLabel, IDC_NOTES_LABEL, 7, 105, 213, 8);
  c_poNotes = new QPlainTextEdit(this);
  place(c_poNotes, IDC_NOTES, 7, 115, 213, 94);
  c_poAddressLabel->setBuddy(c_poAddress);
  c_poMaskLabel->setBuddy(c_poMask);
  c_poGatewayLabel->setBuddy(c_poGateway);
  portLabel->setBuddy(c_poPort);
  notesLabel->setBuddy(c_poNotes);

  // The port passes through unchanged but is never shown; the notes take its row.
  portLabel->setEnabled(false);
  // StoreControls still reads the port's text, which Activate filled from the sensor, so the value
  // is written back unchanged.
  c_poPort->setEnabled(false);
  portLabel->hide();
  c_poPort->hide();
  // lift is the gap between the notes row and the hidden port row; with a 16-pixel line height it
  // is 210 - 174 = 36 pixels. The notes box grows by the same amount, so its bottom edge stays
  // where it was.
  const int lift = notesLabel->y() - c_poPort->y();
  notesLabel->move(notesLabel->x(), notesLabel->y() - lift);
  c_poNotes->setGeometry(c_poNotes->x(), c_poNotes->y() - lift, c_poNotes->width(), c_poNotes->height() + lift);

  for (int32_t id : {IDC_NAME_LABEL, IDC_ADDRESS_LABEL, IDC_MASK_LABEL, IDC_GATEWAY_LABEL, IDC_PORT_LABEL}) {
    BindExpression(id, "CX[.25]", GetControl(id));
  }
  for (int32_t id : {IDC_NAME, IDC_LOAD_PREVIOUS, IDC_ADDRESS, IDC_MASK, IDC_GATEWAY, IDC_PORT}) {
    BindExpression(id, "X[.25]+CX[.75]", GetControl(id));
  }
  BindExpression(IDC_NOTES_LABEL, "CX", notesLabel);
  BindExpression(IDC_NOTES, "CX+CY", c_poNotes);

  // Tab order as the dialog lists the controls.
  QWidget::setTabOrder(c_poName, c_poLink);
  QWidget::setTabOrder(c_poLink, c_poAddress);
  QWidget::setTabOrder(c_poAddress, c_poMask);
  QWidget::setTabOrder(c_poMask, c_poGateway);
  QWidget::setTabOrder(c_poGateway, c_poNotes);

  // The notes keep at most 4096 characters; Enter inserts a line break.
  connect(c_poNotes, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = c_poNotes->toPlainText();
    // Over-long text, typed or pasted, is cut to its first c_iMaxNotes characters. setPlainText
    // fires textChanged again, but the shortened text passes the test and ends there. The cursor
    // is moved to the end because replacing the text moves it.
    if (text.size() > c_iMaxNotes) {
      c_poNotes->setPlainText(text.left(c_iMaxNotes));
      c_poNotes->moveCursor(QTextCursor::End);
    }
  });
  // Address and mask changes pass true because they can turn the gateway on or off; the gateway's
  // own change passes false.
  c_poAddress->SetOnChanged([this] { CheckNetwork(true); });
  c_poMask->SetOnChanged([this] { CheckNetwork(true); });
  c_poGateway->SetOnChanged([this] {
    CheckNetwork(false);
    // The gateway is remembered only while it is enabled and not being set by code. Disabling it,
    // which zeroes it, therefore keeps the value that is restored when the mask becomes non-zero
    // again.
    if (c_poGateway->isEnabled() && !c_bGuard) {
      c_strRememberedGateway = c_poGateway->GetText();
    }
  });
  c_poLink->SetOnActivated([this] { LoadPreviousNetworkSettings(); });
}

// SensorEditsOnModelChange decides whether the shown values are first stored into the sensor or
// the controls are reloaded from the new configuration.
void KTX_WizardPageConfigureProperties::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  switch (SensorEditsOnModelChange(p_i32Type, p_i32Kind, p_poObject)) {
  case ESensorEdits::Store:
    StoreControls();
    break;
  case ESensorEdits::Reload:
    Activate();
    break;
  case ESensorEdits::Nothing:
    break;
  }
}

void KTX_WizardPageConfigureProperties::Activate() {
  // With no sensor selected, all strings stay empty and the controls are cleared.
  QString address, mask, gateway, name, notes, port;
  if (KTX_Sensor *sensor = GetSelectedSensor()) {
    // Each address is parsed and formatted again, so the edit receives its own dotted form
    // whatever text the sensor stored.
    address = CIpAddressEdit::FormatDotted(CIpAddressEdit::ParseDotted(QString::fromStdU16String(sensor->GetIpAddress())));
    mask = CIpAddressEdit::FormatDotted(CIpAddressEdit::ParseDotted(QString::fromStdU16String(sensor->GetNetworkMask())));
    gateway = CIpAddressEdit::FormatDotted(CIpAddressEdit::ParseDotted(QString::fromStdU16String(sensor->GetGateway())));
    name = QString::fromStdU16String(sensor->GetName());
    notes = QString::fromStdU16String(sensor->GetNotes());
    port = QString::number(sensor->GetPort());
    c_strRememberedGateway = gateway;
  }
  // The guard keeps the edits' change handlers from checking half-loaded values and from
  // overwriting c_strRememberedGateway.
  c_bGuard = true;
  c_poNotes->setPlainText(notes);
  c_poName->setText(name);
  c_poAddress->SetText(address);
  c_poMask->SetText(mask);
  c_poGateway->SetText(gateway);
  c_poPort->setText(port);
  c_bGuard = false;
  // The check runs even when the texts are as before.
  c_i32CheckResult = -1;
  CheckNetwork(true);
  KTX_WizardPage::Activate();
}

bool KTX_WizardPageConfigureProperties::Leave() {
  StoreControls();
  KTX_WizardPage::Leave();
  // Always lets the wizard move on; a bad combination is only shown in red here.
  return true;
}

void KTX_WizardPageConfigureProperties::StoreControls() {
  if (KTX_Sensor *sensor = GetSelectedSensor()) {
    bool number = false;
    // The port text is clamped to 16 bits: 70000 becomes 65535, and -5 or non-numeric text becomes
    // 0.
    const long long value = c_poPort->text().toLongLong(&number);
    const uint16_t port = !number || value < 0 ? 0 : value > 65535 ? 65535 : static_cast<uint16_t>(value);
    sensor->SetName(c_poName->text().toStdU16String());
    sensor->SetNotes(c_poNotes->toPlainText().toStdU16String());
    sensor->SetIpAddress(c_poAddress->GetText().toStdU16String());
    sensor->SetPort(port);
    sensor->SetNetworkMask(c_poMask->GetText().toStdU16String());
    sensor->SetGateway(c_poGateway->GetText().toStdU16String());
    KTX_ProgramSettingsWizard *settings = GetProgramSettings();
    // A zero address never replaces a remembered one, so leaving a field empty keeps the earlier
    // value for Load Previous. The settings are written out on every store.
    if (c_poAddress->GetAddress() != 0) {
      settings->c_u32PreviousAddress = c_poAddress->GetAddress();
    }
    if (c_poMask->GetAddress() != 0) {
      settings->c_u32PreviousNetMask = c_poMask->GetAddress();
    }
    if (c_poGateway->GetAddress() != 0) {
      settings->c_u32PreviousGateway = c_poGateway->GetAddress();
    }
    settings->Write();
  }
}

// With p_bUpdateGateway set, the gateway is then enabled or disabled according to the mask, and
// the check is repeated on the gateway that results.
void KTX_WizardPageConfigureProperties::CheckNetwork(bool p_bUpdateGateway) {
  if (c_bGuard) {
    return;
  }
  const uint32_t address = c_poAddress->GetAddress();
  const uint32_t mask = c_poMask->GetAddress();
  const uint32_t gateway = c_poGateway->GetAddress();
  // The edits' addresses pass through htonl before the check, and the labels are repainted only
  // when the result differs from the stored one.
  const int32_t result = KTX_DeviceAddress::CheckNetworkSettings(htonl(address), htonl(mask), htonl(gateway));
  if (result != c_i32CheckResult) {
    c_i32CheckResult = result;
    UpdateLabelColours();
  }
  if (p_bUpdateGateway) {
    c_bGuard = true;
    // A zero mask disables the gateway and sets it to 0. A non-zero mask re-enables a disabled
    // gateway and restores the remembered text, all under the guard so the gateway handler stays
    // silent.
    if (mask != 0) {
      if (!c_poGateway->isEnabled()) {
        c_poGateway->setEnabled(true);
        c_poGateway->SetText(c_strRememberedGateway);
      }
    } else {
      c_poGateway->setEnabled(false);
      c_poGateway->SetAddress(0);
    }
    c_bGuard = false;
    // The gateway shown may have changed under the guard.
    const int32_t again = KTX_DeviceAddress::CheckNetworkSettings(htonl(address), htonl(mask), htonl(c_poGateway->GetAddress()));
    if (again != c_i32CheckResult) {
      c_i32CheckResult = again;
      UpdateLabelColours();
    }
  }
}

void KTX_WizardPageConfigureProperties::UpdateLabelColours() {
  const RedLabels red = LabelsFor(c_i32CheckResult);
  const auto colour = [](QLabel *p_poLabel, bool p_bRed) {
    // The palette starts from the parent's, so a label that is no longer red gets the normal text
    // colour back.
    QPalette palette = p_poLabel->parentWidget()->palette();
    if (p_bRed) {
      palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    }
    p_poLabel->setPalette(palette);
  };
  colour(c_poAddressLabel, red.bAddress);
  colour(c_poMaskLabel, red.bMask);
  colour(c_poGatewayLabel, red.bGateway);
}

void KTX_WizardPageConfigureProperties::LoadPreviousNetworkSettings() {
  const KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  // Under the guard the edits take the last non-zero addresses saved by StoreControls, and the
  // loaded gateway becomes the remembered one. A single check then also applies the mask rule to
  // the gateway.
  c_bGuard = true;
  c_poAddress->SetAddress(settings->c_u32PreviousAddress);
  c_poMask->SetAddress(settings->c_u32PreviousNetMask);
  c_poGateway->SetAddress(settings->c_u32PreviousGateway);
  c_strRememberedGateway = c_poGateway->GetText();
  c_bGuard = false;
  CheckNetwork(true);
  c_poAddress->SetFieldFocus(3);
}
