#pragma once
// The selected sensor's identity, hardware, versions, clocks and program mode,
// read again on request or every one, two or five seconds while the page is
// shown; and the sensor's clock set, a reboot into its normal program or into
// its boot loader. Errors show in the status field, never in a message box.

#include "host/WizardPage.h"

#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
struct KTX_FrontPanelRecord;

class KTX_WizardPageFrontPanel : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 102;
  // Control ids of the value fields, the status and the buttons.
  enum : int32_t {
    ID_DEVICE_ID = 1094,
    ID_MAC = 1104,
    ID_HARDWARE_MODEL = 1008,
    ID_HARDWARE_VERSION = 1010,
    ID_SOFTWARE_VERSION = 1048,
    ID_BOOT_LOADER_VERSION = 1050,
    ID_TIME = 1012,
    ID_LAST_BOOT = 1014,
    ID_LAST_MODE_CHANGE = 1016,
    ID_TICK_MS = 1018,
    ID_TICK_US = 1020,
    ID_BUILD_TIME = 1022,
    ID_PROGRAM_ID = 1028,
    ID_PROGRAM_MODE = 1030,
    ID_STATUS = 1025,
    ID_AUTO_UPDATE = 1091,
    ID_UPDATE = 1023,
    ID_SYNC_TIME = 1026,
    ID_REBOOT = 1032,
    ID_BOOT_LOADER = 1031,
  };
  static constexpr int32_t c_i32ValueCount = 14;

  KTX_WizardPageFrontPanel();

  bool Leave() override;
  void Activate() override;

  // The text of a program id (kind 0), program mode (1) or hardware model (2).
  static QString ValueText(int32_t p_i32Kind, int32_t p_i32Value);

  // For the tests: the value field or button of a control id, the timer.
  QWidget *GetControl(int32_t p_i32ControlId) const;
  QString GetValue(int32_t p_i32ControlId) const;
  QTimer *GetTimer() const { return c_poTimer; }
  QComboBox *GetAutoUpdate() const { return c_poAutoUpdate; }

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;

private:
  void OnUpdate();
  void OnSyncTime();
  void OnSetMode(int32_t p_i32Mode);
  void OnAutoUpdateChanged();
  void RestartTimer();
  // Fills every value from the sensor's cache, or clears them after a failure when p_bClear is set.
  void ShowValues(int32_t p_i32Code, bool p_bClear);
  void SetValue(int32_t p_i32ControlId, const QString &p_strText);

  QLineEdit *c_apoValues[c_i32ValueCount];
  int32_t c_ai32ValueIds[c_i32ValueCount];
  QLineEdit *c_poStatus;
  QComboBox *c_poAutoUpdate;
  QPushButton *c_apoButtons[4];
  QTimer *c_poTimer;
};
