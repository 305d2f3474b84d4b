#pragma once
// The sensor's name, network settings and notes. The page edits the selected
// sensor's editable copies: it loads them on activation and writes all of them
// back when left. While the user types, the three addresses are checked
// against each other and the labels of the offending fields turn red; the page
// never refuses to be left (the validation before a download stops a bad
// combination). "&Load Previous Network Settings" brings back the last
// non-zero addresses left on this page, kept in the program settings.

#include "host/WizardPage.h"

class CIpAddressEdit;
class KTX_LinkStatic;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class KTX_WizardPageConfigureProperties : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 105;
  static constexpr int c_iMaxNotes = 4096;

  enum ControlId : int32_t {
    IDC_NAME_LABEL = 1011,
    IDC_NAME = 1012,
    IDC_LOAD_PREVIOUS = 1105,
    IDC_ADDRESS_LABEL = 1001,
    IDC_ADDRESS = 1002,
    IDC_MASK_LABEL = 1005,
    IDC_MASK = 1006,
    IDC_GATEWAY_LABEL = 1007,
    IDC_GATEWAY = 1008,
    IDC_PORT_LABEL = 1003,
    IDC_PORT = 1004,
    IDC_NOTES_LABEL = 1021,
    IDC_NOTES = 1020,
  };

  KTX_WizardPageConfigureProperties();

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
  void Activate() override;
  // A configuration that replaces the one shown (a read or a load that ends
  // while this page is up) is shown at once: leaving the page stores what is
  // shown, which must not be the old configuration's values.
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  bool Leave() override;

  // The last result of the network check (0 consistent, else the problem).
  int32_t GetCheckResult() const { return c_i32CheckResult; }
  QWidget *GetControl(int32_t p_i32Id) const;

protected:
  void OnInitDialog() override;

private:
  // Writes the controls into the selected sensor (what leaving the page does).
  void StoreControls();
  void CheckNetwork(bool p_bUpdateGateway);
  void LoadPreviousNetworkSettings();
  void UpdateLabelColours();

  bool c_bGuard;
  QString c_strRememberedGateway;
  int32_t c_i32CheckResult;
  QLineEdit *c_poName;
  KTX_LinkStatic *c_poLink;
  QLabel *c_poAddressLabel;
  CIpAddressEdit *c_poAddress;
  QLabel *c_poMaskLabel;
  CIpAddressEdit *c_poMask;
  QLabel *c_poGatewayLabel;
  CIpAddressEdit *c_poGateway;
  QLineEdit *c_poPort;
  QPlainTextEdit *c_poNotes;
};
