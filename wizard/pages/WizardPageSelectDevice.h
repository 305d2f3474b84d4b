#pragma once
// The first page: where to look for sensors (every Ethernet adapter, an IP
// address, a COM port or a range of them), the search with its progress, the
// sensors found (new, known, not present, misconfigured) and the simulated
// ones, and the choice of the sensor to work with. The search runs on the
// reactor threads; its results arrive as posted notifications.

#include "host/NoEraseListCtrl.h"
#include "host/WizardPage.h"
#include "link/NetworkAdapters.h"

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

class KTX_Sensor;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class KTX_WizardPageSelectDevice : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 101;
  enum : int32_t {
    ID_LIST = 1000,
    ID_ADDRESS_LABEL = 1001,
    ID_ADDRESS = 1002,
    ID_PORTS = 1095,
    ID_BROADCAST = 1102,
    ID_FIND = 1006,
    ID_SIMULATE = 1007,
    ID_STATUS_LABEL = 1005,
    ID_STATUS = 1051,
    ID_LEGACY = 1089,
    ID_STOP = 1096,
  };
  static constexpr uint16_t c_u16DefaultPort = 5150;

  // One local IPv4 address with its mask, gateway and broadcast address, all in network byte order.
  using AdapterEntry = KTX_NetworkAdapters::Adapter;

  KTX_WizardPageSelectDevice();
  ~KTX_WizardPageSelectDevice() override;

  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  void Activate() override;

  // The saved selected device's row, or row 0, becomes the selected sensor.
  void StartupSelection();
  void OnFindDevices();
  void OnCreateSimulated();
  void OnListPorts();
  void OnDelete();

  KTX_NoEraseListCtrl *GetList() const { return c_poList; }
  QComboBox *GetAddressCombo() const { return c_poAddress; }
  QCheckBox *GetBroadcastBox() const { return c_poBroadcast; }
  QPushButton *GetPortsButton() const { return c_poPorts; }
  QPushButton *GetFindButton() const { return c_poFind; }
  QPushButton *GetSimulateButton() const { return c_poSimulate; }
  QLabel *GetStatus() const { return c_poStatus; }
  KTX_Sensor *GetRowSensor(int p_iRow) const;
  // Adapter entries a test puts in place of the machine's own.
  void SetAdaptersForTest(const std::vector<AdapterEntry> &p_voAdapters);

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  // Starts the search over p_vstrAddresses (texts already checked) with the adapters' flags.
  void StartLearn(const std::vector<std::string> &p_vstrAddresses, bool p_bEthernet,
                  const std::vector<AdapterEntry> &p_voAdapters);
  void ShowMessage(const QString &p_strText, bool p_bWarning);
  void ShowError(int32_t p_i32Code);
  void AddRow(KTX_Sensor *p_poSensor);
  int FindRow(const KTX_Sensor *p_poSensor) const;
  void RefreshRow(int p_iRow);
  void RefreshRows();
  void OnSelectionChanged();
  void SelectRow(int p_iRow);

  KTX_NoEraseListCtrl *c_poList;
  QComboBox *c_poAddress;
  QPushButton *c_poPorts;
  QCheckBox *c_poBroadcast;
  QPushButton *c_poFind;
  QPushButton *c_poSimulate;
  QLabel *c_poStatus;
  QCheckBox *c_poLegacy;
  bool c_bSelecting;
  bool c_bAdaptersForTest;
  std::vector<AdapterEntry> c_voTestAdapters;
};
