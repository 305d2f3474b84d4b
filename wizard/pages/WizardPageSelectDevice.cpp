/*
 * Lists the sensors the wizard knows, one row per sensor, and finds new ones by running a ComLearn
 * search over an address typed or picked in the history combo. OnFindDevices turns the text into
 * search addresses, StartLearn builds the search and hands it to the page's state machine, and
 * OnStateMachineNotification shows progress and, when the search finishes, adds a row and a model
 * sensor for each new device. Rows keep only a sensor pointer and read their texts on each paint,
 * so a repaint is enough to show changes. Selecting a row selects the sensor in the model and
 * remembers its device ID in the program settings, which also keep the combo's entries between
 * runs.
 */
#include "pages/WizardPageSelectDevice.h"

#include "app/ProgramSettingsWizard.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "link/SerialPortPosix.h"
#include "host/ComboHistory.h"
#include "host/PageDialogs.h"
#include "model/Sensor.h"
#include "model/WizardItem.h"
#include "model/WizardModel.h"
#include "operations/ComLearn.h"
#include "operations/DeviceState.h"
#include "operations/DeviceValueTexts.h"
#include "operations/StateMachineGUI.h"
#include "operations/WindowPoster.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const c_szInvalidAddress =
    "Please enter a valid IP address, COM port or COM port range such as COM5 or COM3-255.";
const char *const c_szNoAdapters =
    "No connected network adapters could be found.  Please check your network connection(s) and try again.";
const char *const c_szFindError = "Error finding devices: %s";
const char *const c_szSelectFirst = "You must select a device before you can remove one.";
const char *const c_szSearching = "Searching for devices...";
const char *const c_szLearning = "Learning %s";
const char *const c_szComplete = "Search complete";
const char *const c_szStopped = "Search stopped";
const char *const c_szEthernet = "Ethernet";
const char *const c_szOffline = "Offline";

// Header texts in the column order that SensorRow::Text answers for.
const char *const c_aszColumns[6] = {"Device Description", "Device ID",        "Hardware Model",
                                     "Address",            "Software Version", "Program Mode"};

// The address as text; an IP address keeps a port other than the default, so
// that the history searches where the user asked again.
QString AddressText(const KTX_DeviceAddress &p_roAddress) {
  // A stack object, so the address text needs no heap allocation here.
  KTX_StringAscii text;
  text.SetStackVariable();
  p_roAddress.ToString(text);
  QString shown = text.GetText() != nullptr ? QString::fromLatin1(text.GetText(), text.GetLength()) : QString();
  const uint16_t port = p_roAddress.GetPort();
  // Only an Ethernet address with a port other than 0 and c_u16DefaultPort gets ":port" appended;
  // for example port 0 adds nothing and port 4000, if that is not the default, adds ":4000".
  if (p_roAddress.GetKind() == KTX_ADDRESS_ETHERNET && port != 0 &&
      port != KTX_WizardPageSelectDevice::c_u16DefaultPort) {
    shown += QString(":%1").arg(port);
  }
  return shown;
}

// The icons of a row: answered without error, answered with one, not answered.
QIcon RowIcon(int p_iImage) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  // Image 2 stays a fully transparent 16x16 square, so unanswered rows keep their indent without a
  // mark.
  if (p_iImage != 2) {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (p_iImage == 0) {
      painter.setPen(QPen(QColor(0, 0, 255), 2.5));
      // Image 0 is a blue tick; image 1 below is a bold yellow question mark.
      painter.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(6, 13), QPointF(14, 3)}));
    } else {
      QFont font = painter.font();
      font.setBold(true);
      font.setPixelSize(15);
      painter.setFont(font);
      painter.setPen(QColor(200, 170, 0));
      painter.drawText(pixmap.rect(), Qt::AlignCenter, "?");
    }
  }
  return QIcon(pixmap);
}

// The default gateway of every interface, in network byte order, from the kernel's routing table.
// A row whose texts and icon are read from its sensor whenever the list asks,
// so they always show the sensor's current state.
class SensorRow : public QTreeWidgetItem {
public:
  explicit SensorRow(KTX_Sensor *p_poSensor) : c_poSensor(p_poSensor) {
    // The sensor pointer is also stored in column 0's user role, where GetRowSensor reads it back
    // without knowing this class.
    setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(p_poSensor)));
  }

  QVariant data(int p_iColumn, int p_iRole) const override {
    // The tooltip shows the same text as the cell, which helps when a column is too narrow.
    if (p_iRole == Qt::DisplayRole || p_iRole == Qt::ToolTipRole) {
      return Text(p_iColumn);
    }
    if (p_iRole == Qt::DecorationRole && p_iColumn == 0) {
      const KTX_DeviceState *device = c_poSensor->GetDeviceState();
      // No device state or a device that did not answer gives image 2; an answer whose last error
      // is KTX_RC_OK gives 0, any other error gives 1.
      const int image = device == nullptr || !device->GetPresent() ? 2 : (device->GetLastError() == KTX_RC_OK ? 0 : 1);
      return RowIcon(image);
    }
    return QTreeWidgetItem::data(p_iColumn, p_iRole);
  }

private:
  QString Text(int p_iColumn) const {
    // Columns 2, 4 and 5 stay empty while the sensor has no device state; name, ID and address
    // come from the sensor itself.
    KTX_DeviceState *device = c_poSensor->GetDeviceState();
    switch (p_iColumn) {
    case 0:
      return QString::fromStdU16String(c_poSensor->GetName());
    case 1:
      return QString::fromStdString(c_poSensor->GetDeviceIdText());
    case 2:
      return device != nullptr ? QString::fromStdString(KTX_DeviceValueTexts::ValueText(2, device->GetHardwareModel()))
                               : QString();
    case 3: {
      KTX_DeviceAddress address;
      address.SetStackVariable();
      c_poSensor->GetDeviceAddress(address);
      return AddressText(address);
    }
    case 4:
      return device != nullptr ? QString::fromStdString(device->GetSoftwareVersion().GetDisplay()) : QString();
    case 5:
      return device != nullptr ? QString::fromStdString(KTX_DeviceValueTexts::ValueText(
                                     1, static_cast<int32_t>(device->GetProgramMode())))
                               : QString();
    default:
      return QString();
    }
  }

  KTX_Sensor *c_poSensor;
};

} // namespace

KTX_WizardPageSelectDevice::KTX_WizardPageSelectDevice()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poList(nullptr), c_poAddress(nullptr),
      c_poPorts(nullptr), c_poBroadcast(nullptr), c_poFind(nullptr), c_poSimulate(nullptr), c_poStatus(nullptr),
      c_poLegacy(nullptr), c_bSelecting(false), c_bAdaptersForTest(false) {
  // The title is fixed here, not taken from the dialog template.
  setWindowTitle("Select Device");
  // The page to start from can always be entered, whatever sensor is selected.
  c_bEnterable = true;
  c_bFollowsSensor = false;
}

KTX_WizardPageSelectDevice::~KTX_WizardPageSelectDevice() {
  // Only a page whose dialog was built saves the combo's entries, in their current order,
  // replacing the saved channel list.
  if (c_poAddress != nullptr) {
    KTX_ProgramSettingsWizard *settings = GetProgramSettings();
    settings->c_oChannelList.clear();
    for (int i = 0; i < c_poAddress->count(); ++i) {
      settings->c_oChannelList.push_back(c_poAddress->itemText(i).toStdString());
    }
  }
}

void KTX_WizardPageSelectDevice::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  // Search notifications from the page's state machine are delivered under this message, which
  // OnStateMachineNotification receives.
  GetStateMachine()->SetMessage(KTX_BASE_CLASS_COM_LEARN, KTX_WM_STATE_MACHINE_NOTIFICATION);
  const QFontMetrics metrics(font());
  const int margin = metrics.averageCharWidth() * 2;
  const int line = metrics.height();
  // Every row of controls is one text line plus 10 pixels high and rows are 4 pixels apart.
  const int control = line + 10;
  const int gap = 4;
  const int w = width();
  const int h = height();

  auto *listLabel = new QLabel("Select a &device:", this);
  listLabel->setGeometry(margin, margin, w - 2 * margin, line + 4);

  // From the bottom up: status, legacy box, buttons, broadcast box, address.
  const int statusTop = h - margin - control;
  const int buttonsTop = statusTop - gap - control;
  const int broadcastTop = buttonsTop - gap - control;
  const int addressTop = broadcastTop - gap - control;
  const int listTop = listLabel->geometry().bottom() + 4;

  c_poList = new KTX_NoEraseListCtrl(this);
  // The list takes whatever height is left between its label and the address row.
  c_poList->setGeometry(margin, listTop, w - 2 * margin, addressTop - gap - listTop);
  BindExpression(ID_LIST, "CX+CY", c_poList);
  listLabel->setBuddy(c_poList);
  c_poList->setColumnCount(6);
  c_poList->setHeaderLabels({c_aszColumns[0], c_aszColumns[1], c_aszColumns[2], c_aszColumns[3], c_aszColumns[4],
                             c_aszColumns[5]});
  c_poList->setRootIsDecorated(false);
  c_poList->setSelectionMode(QAbstractItemView::SingleSelection);
  c_poList->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The columns' relative widths, in twelfths of a third of the list: the
  // description 5/4, device id, hardware model and program mode 1, the address
  // 2/3 and the software version 3/2. They share what the texts leave free.
  c_poList->SetColumnWeights({15, 12, 12, 8, 18, 12});

  const int labelWidth = metrics.horizontalAdvance("&Address:") + margin;
  auto *addressLabel = new QLabel("&Address:", this);
  addressLabel->setGeometry(margin, addressTop, labelWidth, control);
  BindExpression(ID_ADDRESS_LABEL, "Y", addressLabel);
  const int portsWidth = metrics.horizontalAdvance("...") + 3 * margin;
  // Wide enough for the longest dotted address with a port, plus six margins.
  const int comboWidth = metrics.horizontalAdvance("255.255.255.255:65535") + 6 * margin;
  c_poAddress = new QComboBox(this);
  c_poAddress->setEditable(true);
  c_poAddress->setInsertPolicy(QComboBox::NoInsert);
  c_poAddress->setGeometry(margin + labelWidth, addressTop, comboWidth, control);
  BindExpression(ID_ADDRESS, "Y", c_poAddress);
  addressLabel->setBuddy(c_poAddress);
  c_poPorts = new QPushButton("...", this);
  c_poPorts->setGeometry(margin + labelWidth + comboWidth + gap, addressTop, portsWidth, control);
  BindExpression(ID_PORTS, "Y", c_poPorts);

  c_poBroadcast = new QCheckBox("Use &broadcasts to find devices with misconfigured addresses", this);
  c_poBroadcast->setGeometry(margin, broadcastTop, w - 2 * margin, control);
  BindExpression(ID_BROADCAST, "CX+Y", c_poBroadcast);

  const int findWidth = metrics.horizontalAdvance("&Find Devices") + 4 * margin;
  const int simulateWidth = metrics.horizontalAdvance("&Create Simulated Devices") + 4 * margin;
  c_poFind = new QPushButton("&Find Devices", this);
  c_poFind->setGeometry(margin, buttonsTop, findWidth, control);
  BindExpression(ID_FIND, "Y", c_poFind);
  c_poSimulate = new QPushButton("&Create Simulated Devices", this);
  c_poSimulate->setGeometry(margin + findWidth + gap, buttonsTop, simulateWidth, control);
  BindExpression(ID_SIMULATE, "Y", c_poSimulate);
  CreateStopButton(c_poSimulate, ID_STOP, "Y");

  const int statusLabelWidth = metrics.horizontalAdvance("Status:") + margin;
  auto *statusLabel = new QLabel("Status:", this);
  statusLabel->setGeometry(margin, statusTop, statusLabelWidth, control);
  BindExpression(ID_STATUS_LABEL, "Y", statusLabel);
  const int legacyWidth = metrics.horizontalAdvance("&Legacy comm") + 4 * margin;
  c_poStatus = new QLabel(this);
  c_poStatus->setGeometry(margin + statusLabelWidth, statusTop, w - 2 * margin - statusLabelWidth - legacyWidth - gap,
                          control);
  BindExpression(ID_STATUS, "CX+Y", c_poStatus);
  c_poLegacy = new QCheckBox("&Legacy comm", this);
  c_poLegacy->setGeometry(w - margin - legacyWidth, statusTop, legacyWidth, control);
  BindExpression(ID_LEGACY, "CX+Y", c_poLegacy);
  // The box starts from the process-wide legacy setting and writes it back on each click; it is
  // hidden, so it shows no control unless shown elsewhere.
  c_poLegacy->setChecked(KTX_MessageSupervisor::GetLegacyMode());
  c_poLegacy->hide();
  connect(c_poLegacy, &QCheckBox::clicked, this, [](bool p_bChecked) { KTX_MessageSupervisor::SetLegacyMode(p_bChecked); });

  // The saved addresses, each once, and the saved choice.
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  for (const std::string &text : settings->c_oChannelList) {
    const QString entry = QString::fromStdString(text);
    // Qt::MatchFixedString compares without regard to case, so "COM5" and "com5" are kept once;
    // empty entries are dropped.
    if (!entry.isEmpty() && c_poAddress->findText(entry, Qt::MatchFixedString) < 0) {
      c_poAddress->addItem(entry);
    }
  }
  // With no saved entries the combo offers "Ethernet" and "COM3-255", the first chosen.
  if (c_poAddress->count() == 0) {
    c_poAddress->addItem(c_szEthernet);
    c_poAddress->addItem("COM3-255");
    c_poAddress->setCurrentIndex(0);
  } else {
    const char *selected = settings->c_oSelectedChannel.GetText();
    const int index = selected != nullptr ? c_poAddress->findText(selected, Qt::MatchFixedString) : -1;
    // A saved choice that is no longer listed falls back to the first entry.
    c_poAddress->setCurrentIndex(index >= 0 ? index : 0);
  }

  connect(c_poFind, &QPushButton::clicked, this, [this] { OnFindDevices(); });
  connect(c_poSimulate, &QPushButton::clicked, this, [this] { OnCreateSimulated(); });
  connect(c_poPorts, &QPushButton::clicked, this, [this] { OnListPorts(); });
  connect(c_poList, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  // Double-clicking a row moves the wizard to the page after the current one, if there is one.
  connect(c_poList, &QTreeWidget::itemDoubleClicked, this, [this] {
    KTX_WizardModel *model = GetModel();
    KTX_WizardItem *current = model != nullptr ? model->GetCurrentItem() : nullptr;
    if (current != nullptr && current->GetSuccessor() != nullptr) {
      model->SelectItem(current->GetSuccessor());
    }
  });
  // The main window's Delete key removes the selected sensor while this page
  // is shown; an edit with the focus keeps the key for its text.
  auto *deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), this);
  deleteKey->setContext(Qt::WindowShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { OnDelete(); });
  c_poList->SetContextMenuHandler([this](const QPoint &p_oGlobal) {
    QMenu menu(this);
    QAction *remove = menu.addAction("&Delete");
    // The Delete entry is disabled while no row is selected; with one, it runs the same OnDelete
    // as the Delete key.
    remove->setEnabled(!c_poList->selectedItems().isEmpty());
    connect(remove, &QAction::triggered, this, [this] { OnDelete(); });
    menu.exec(p_oGlobal);
  });
}

void KTX_WizardPageSelectDevice::OnModelChange(int32_t, int32_t, void *, int32_t) {
  // Sensor notifications are ignored: this page can always be entered.
}

void KTX_WizardPageSelectDevice::Activate() {
  KTX_WizardPage::Activate();
  // Other pages may have renamed a sensor or read its versions meanwhile.
  if (c_poList != nullptr) {
    c_poList->FitColumns();
  }
}

void KTX_WizardPageSelectDevice::ShowMessage(const QString &p_strText, bool p_bWarning) {
  // Warnings and information share one dialog call; only the icon differs.
  CPageDialogs::Message(this, p_strText, p_bWarning ? QMessageBox::Warning : QMessageBox::Information);
}

void KTX_WizardPageSelectDevice::ShowError(int32_t p_i32Code) {
  // Search errors are shown with the information icon, not as warnings.
  ShowMessage(WithCode(c_szFindError, p_i32Code), false);
}

void KTX_WizardPageSelectDevice::SetAdaptersForTest(const std::vector<AdapterEntry> &p_voAdapters) {
  // From now on OnFindDevices uses these adapters instead of asking the system.
  c_bAdaptersForTest = true;
  c_voTestAdapters = p_voAdapters;
}

void KTX_WizardPageSelectDevice::OnFindDevices() {
  const QString text = c_poAddress->currentText().trimmed();
  // Surrounding spaces are trimmed first, so a blank entry gets the invalid-address message and
  // the focus.
  if (text.isEmpty()) {
    ShowMessage(c_szInvalidAddress, true);
    c_poAddress->setFocus();
    return;
  }
  const std::vector<AdapterEntry> adapters = c_bAdaptersForTest ? c_voTestAdapters : KTX_NetworkAdapters::List();
  std::vector<std::string> addresses;
  QString shown;
  bool ethernet = false;
  // The word "Ethernet", in any case, searches through every adapter; any other text must parse as
  // one address or port range.
  if (text.compare(c_szEthernet, Qt::CaseInsensitive) == 0) {
    if (adapters.empty()) {
      ShowMessage(c_szNoAdapters, true);
      return;
    }
    ethernet = true;
    for (const uint32_t target : KTX_NetworkAdapters::SearchAddresses(adapters)) {
      char dotted[INET_ADDRSTRLEN] = {};
      in_addr broadcast{};
      broadcast.s_addr = htonl(target);
      inet_ntop(AF_INET, &broadcast, dotted, sizeof dotted);
      addresses.emplace_back(dotted);
    }
    shown = c_szEthernet;
  } else {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    // Text that fails to parse, or parses to no address kind, is refused before anything is saved.
    if (address.Parse(text.toLatin1().constData()) != KTX_RC_OK || address.GetKind() == KTX_ADDRESS_NONE) {
      ShowMessage(c_szInvalidAddress, true);
      c_poAddress->setFocus();
      return;
    }
    // The search gets the text as typed, while the history and settings get the normalised form
    // from AddressText.
    addresses.push_back(text.toStdString());
    shown = AddressText(address);
  }
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  // The choice is remembered and put on top of the history before the search starts, even when
  // StartLearn then returns because a search already runs.
  settings->c_oSelectedChannel.Assign(shown.toLatin1().constData());
  KTX_ComboHistory::PutOnTop(c_poAddress, shown);
  StartLearn(addresses, ethernet, adapters);
}

// Simulated devices come from a search over the single "Offline" address, with no adapters and no
// Ethernet broadcasts.
void KTX_WizardPageSelectDevice::OnCreateSimulated() { StartLearn({c_szOffline}, false, {}); }

void KTX_WizardPageSelectDevice::StartLearn(const std::vector<std::string> &p_vstrAddresses, bool p_bEthernet,
                                            const std::vector<AdapterEntry> &p_voAdapters) {
  KTX_WizardModel *model = GetModel();
  // One search at a time: a second one would not know what the first finds.
  if (model == nullptr || IsRunning()) {
    return;
  }
  KTX_ChannelList *channels = model->GetChannelList();
  auto *learn = new (std::nothrow) KTX_ComLearn();
  if (learn == nullptr) {
    ShowError(KTX_RC_MALLOC_FAILED);
    return;
  }
  int32_t rc = KTX_RC_OK;
  for (const std::string &text : p_vstrAddresses) {
    auto *address = new (std::nothrow) KTX_DeviceAddress();
    if (address == nullptr) {
      rc = KTX_RC_MALLOC_FAILED;
      break;
    }
    rc = address->Parse(text.c_str());
    if (rc == KTX_RC_OK && address->GetKind() == KTX_ADDRESS_ETHERNET) {
      const uint8_t *octets = address->GetIpOctets();
      const uint32_t ip = static_cast<uint32_t>(octets[0]) << 24 | static_cast<uint32_t>(octets[1]) << 16 |
                          static_cast<uint32_t>(octets[2]) << 8 | static_cast<uint32_t>(octets[3]);
      bool broadcast = p_bEthernet;
      for (const AdapterEntry &entry : p_voAdapters) {
        // An address is sent as a broadcast when the whole search is over Ethernet or when it
        // equals some adapter's broadcast address.
        broadcast = broadcast || entry.u32Broadcast == ip;
      }
      address->SetBroadcast(broadcast);
      address->SetBroadcastResponse(c_poBroadcast->isChecked());
      // Port 0 means none was given, so the default port is used.
      if (address->GetPort() == 0) {
        address->SetPort(c_u16DefaultPort);
      }
    }
    KTX_Channel *channel = nullptr;
    if (rc == KTX_RC_OK) {
      // The channel list supplies the channel for this address; a success without a channel is
      // turned into an error.
      rc = channels->GetChannel(*address, channel);
    }
    if (rc == KTX_RC_OK && channel == nullptr) {
      rc = KTX_RC_UNEXPECTED_NULL_POINTER;
    }
    if (rc == KTX_RC_OK) {
      rc = learn->AddLink(channel, address);
    }
    // Runs for every allocated address, whether or not it was added, before the loop checks for an
    // error.
    address->Delete();
    if (rc != KTX_RC_OK) {
      break;
    }
  }
  if (rc == KTX_RC_OK) {
    // Every listed sensor's device state is passed to the search, which lets IsNewDevice tell
    // found devices from known ones.
    for (KTX_Sensor *sensor : model->GetSensors()) {
      if (sensor->GetDeviceState() != nullptr) {
        learn->AddKnownDevice(sensor->GetDeviceState());
      }
    }
    learn->RegisterParent(GetStateMachine());
    rc = learn->Run();
    // A search that failed at once and is still registered with the page's machine is removed from
    // it again, so only a started search stays there.
    if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS && learn->GetParent() == GetStateMachine()) {
      learn->DeregisterParent(GetStateMachine());
    }
  }
  // From here the page's machine keeps the search alive.
  learn->Delete();
  UpdateRunning();
  // KTX_RC_IN_PROGRESS counts as a started search; any other result except OK is shown and leaves
  // the status text unchanged.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) {
    ShowError(rc);
    return;
  }
  c_poStatus->setText(c_szSearching);
}

void KTX_WizardPageSelectDevice::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  // The buttons exist only after OnInitDialog; c_poFind stands for all of them.
  if (c_poFind == nullptr) {
    return;
  }
  const bool idle = !IsRunning();
  c_poFind->setEnabled(idle);
  c_poSimulate->setEnabled(idle);
}

KTX_Sensor *KTX_WizardPageSelectDevice::GetRowSensor(int p_iRow) const {
  QTreeWidgetItem *row = c_poList != nullptr ? c_poList->topLevelItem(p_iRow) : nullptr;
  // Returns null for a row outside the list, or before the list exists.
  return row != nullptr ? static_cast<KTX_Sensor *>(row->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

int KTX_WizardPageSelectDevice::FindRow(const KTX_Sensor *p_poSensor) const {
  for (int i = 0; i < c_poList->topLevelItemCount(); ++i) {
    if (GetRowSensor(i) == p_poSensor) {
      return i;
    }
  }
  // -1 when no row shows that sensor.
  return -1;
}

void KTX_WizardPageSelectDevice::AddRow(KTX_Sensor *p_poSensor) {
  c_poList->addTopLevelItem(new SensorRow(p_poSensor));
  // The columns are fitted again, since the new row's texts may need more room.
  c_poList->FitColumns();
}

void KTX_WizardPageSelectDevice::RefreshRow(int p_iRow) {
  QTreeWidgetItem *row = c_poList->topLevelItem(p_iRow);
  if (row != nullptr) {
    // Repainting the row is enough: SensorRow reads its texts and icon from the sensor on each
    // paint.
    c_poList->viewport()->update(c_poList->visualItemRect(row));
  }
}

void KTX_WizardPageSelectDevice::RefreshRows() {
  // The texts are read anew: the columns follow what they now need.
  c_poList->FitColumns();
  for (int i = 0; i < c_poList->topLevelItemCount(); ++i) {
    RefreshRow(i);
  }
}

void KTX_WizardPageSelectDevice::SelectRow(int p_iRow) {
  QTreeWidgetItem *row = c_poList->topLevelItem(p_iRow);
  if (row != nullptr) {
    c_poList->setCurrentItem(row);
    row->setSelected(true);
  }
}

void KTX_WizardPageSelectDevice::OnSelectionChanged() {
  // Set by OnDelete while it edits the list, so the model hears only the final selection.
  if (c_bSelecting) {
    return;
  }
  KTX_WizardModel *model = GetModel();
  const QList<QTreeWidgetItem *> selected = c_poList->selectedItems();
  KTX_Sensor *sensor = nullptr;
  if (!selected.isEmpty()) {
    sensor = GetRowSensor(c_poList->indexOfTopLevelItem(selected.front()));
    if (sensor != nullptr) {
      // The selected sensor's device ID is saved so that StartupSelection can pick it again later.
      GetProgramSettings()->c_oSelectedDevice.Assign(sensor->GetDeviceIdText().c_str());
    }
  }
  if (model != nullptr) {
    // An empty selection passes null, which deselects the sensor in the model.
    model->SelectSensor(sensor, this);
  }
}

void KTX_WizardPageSelectDevice::StartupSelection() {
  const char *saved = GetProgramSettings()->c_oSelectedDevice.GetText();
  // Does nothing without a saved ID or without rows.
  if (saved == nullptr || saved[0] == '\0' || c_poList->topLevelItemCount() == 0) {
    return;
  }
  // When no row carries the saved ID, the first row is selected.
  int found = 0;
  for (int i = 0; i < c_poList->topLevelItemCount(); ++i) {
    if (GetRowSensor(i)->GetDeviceIdText() == saved) {
      found = i;
      break;
    }
  }
  SelectRow(found);
}

void KTX_WizardPageSelectDevice::OnDelete() {
  const QList<QTreeWidgetItem *> selected = c_poList->selectedItems();
  if (selected.isEmpty()) {
    ShowMessage(c_szSelectFirst, false);
    return;
  }
  const int index = c_poList->indexOfTopLevelItem(selected.front());
  KTX_Sensor *sensor = GetRowSensor(index);
  auto &devices = GetProgramSettings()->c_oDeviceList;
  const std::string id = sensor != nullptr ? sensor->GetDeviceIdText() : std::string();
  // Only the first settings entry with this device ID is removed.
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    if (it->first == id) {
      devices.erase(it);
      break;
    }
  }
  c_bSelecting = true;
  // The row is taken out and freed before the model drops the sensor, so no row still points to
  // it.
  delete c_poList->takeTopLevelItem(index);
  c_poList->FitColumns();
  if (GetModel() != nullptr && sensor != nullptr) {
    GetModel()->RemoveSensor(sensor);
  }
  c_poList->clearSelection();
  const int count = c_poList->topLevelItemCount();
  // The row now at the same index is selected, or the last one when the deleted row was last: with
  // 3 rows, deleting index 2 selects index 1 and deleting index 0 selects the former second row.
  if (count > 0) {
    SelectRow(index < count ? index : count - 1);
  }
  c_bSelecting = false;
  // The guard is cleared first, so this one call reports the final selection to the model.
  OnSelectionChanged();
}

void KTX_WizardPageSelectDevice::OnListPorts() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The saved history is replaced by "Ethernet" and every port that could be opened; the
  // destructor then saves this new list.
  c_poAddress->clear();
  c_poAddress->addItem(c_szEthernet);
  // COM255 is not probed.
  for (int32_t port = 1; port < KTX_DeviceAddress::c_i32MaxComPort; ++port) {
    OsalSerialPort probe;
    // A port counts as present when it opens; it is closed again at once.
    if (probe.Open(OsalSerialPort::ResolveComPort(port)) == 0) {
      probe.Close();
      c_poAddress->addItem(QString("COM%1").arg(port));
    }
  }
  c_poAddress->setCurrentIndex(0);
  QApplication::restoreOverrideCursor();
}

void KTX_WizardPageSelectDevice::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                            int32_t p_i32Result) {
  // Only notifications from the device search are handled; any other child is ignored.
  if (p_poChild == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_COM_LEARN) {
    return;
  }
  auto *learn = static_cast<KTX_ComLearn *>(p_poChild);
  if (p_i32Result == KTX_RC_ABORTED) {
    c_poStatus->setText(c_szStopped);
    return;
  }
  // KTX_RC_STATE_MACHINE_IN_PROGRESS and KTX_RC_IN_PROGRESS count as normal progress; other
  // results clear the status and are shown as an error.
  if (p_i32Result != KTX_RC_OK && p_i32Result != KTX_RC_STATE_MACHINE_IN_PROGRESS && p_i32Result != KTX_RC_IN_PROGRESS) {
    c_poStatus->clear();
    ShowError(p_i32Result);
    return;
  }
  if (p_i32State == KTX_CL_STATE_LEARNING) {
    // Rows are repainted at each learning step, so devices that answer update their rows while the
    // search goes on.
    RefreshRows();
    KTX_Channel *channel = learn->GetCurrentChannel();
    KTX_DeviceAddress channelAddress;
    channelAddress.SetStackVariable();
    const QString where = channel != nullptr && channel->CopyAddress(channelAddress) == KTX_RC_OK
                              ? AddressText(channelAddress)
                              : QString();
    char text[128];
    // snprintf cuts the text at 127 characters, so a long address cannot overrun the buffer.
    std::snprintf(text, sizeof text, c_szLearning, where.toLatin1().constData());
    c_poStatus->setText(QString::fromLatin1(text));
    return;
  }
  // Only the learning and finished states change the page; any other state is ignored.
  if (p_i32State != KTX_CL_STATE_FINISHED) {
    return;
  }
  c_poStatus->setText(c_szComplete);
  // Remembered because PutOnTop below may change the combo's current entry; it is put back after
  // each device.
  const QString comboBefore = c_poAddress->currentIndex() >= 0 ? c_poAddress->currentText() : QString();
  KTX_WizardModel *model = GetModel();
  // Only while the user sees this page does a search choose the sensor: a
  // search that ends while another page is shown leaves its sensor selected.
  bool selectedOne = !isVisible();
  // Null devices are skipped, and an allocation failure for a new sensor stops the loop, so later
  // devices are not listed then.
  for (int32_t i = 0; i < learn->GetDeviceCount(); ++i) {
    KTX_DeviceState *device = learn->GetDevice(i);
    if (device == nullptr) {
      continue;
    }
    if (learn->IsNewDevice(i)) {
      auto *sensor = new (std::nothrow) KTX_Sensor(device);
      if (sensor == nullptr) {
        ShowError(KTX_RC_MALLOC_FAILED);
        return;
      }
      AddRow(sensor);
      if (model != nullptr) {
        // The sensor is listed before the model hears of it, so the row already exists when the
        // model reports the new sensor.
        model->AddSensor(sensor);
      }
      // Only the first new device found is selected, and only while this page is visible.
      if (!selectedOne) {
        selectedOne = true;
        SelectRow(c_poList->topLevelItemCount() - 1);
        c_poList->setFocus();
      }
    } else if (device->GetPresent()) {
      for (int row = 0; row < c_poList->topLevelItemCount(); ++row) {
        KTX_Sensor *sensor = GetRowSensor(row);
        if (sensor != nullptr && sensor->GetDeviceState() == device) {
          sensor->RefreshName();
          if (!selectedOne && c_poList->selectedItems().isEmpty()) {
            selectedOne = true;
            SelectRow(row);
          }
          RefreshRow(row);
        }
      }
    }
    KTX_Channel *channel = device->GetChannel();
    KTX_DeviceAddress address;
    address.SetStackVariable();
    device->GetAddress(address);
    KTX_DeviceAddress channelAddress;
    channelAddress.SetStackVariable();
    // Only serial devices put their channel's address, such as one port out of a searched range,
    // on top of the history.
    if (channel != nullptr && address.GetKind() == KTX_ADDRESS_SERIAL &&
        channel->CopyAddress(channelAddress) == KTX_RC_OK) {
      KTX_ComboHistory::PutOnTop(c_poAddress, AddressText(channelAddress));
    }
    if (!comboBefore.isEmpty()) {
      const int index = c_poAddress->findText(comboBefore, Qt::MatchFixedString);
      if (index >= 0) {
        c_poAddress->setCurrentIndex(index);
      }
    }
  }
  // A final repaint with fitted columns shows every row's state after the search.
  RefreshRows();
}
