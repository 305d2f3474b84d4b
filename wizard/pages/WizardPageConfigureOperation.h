#pragma once
// Operation mode with its call timings, the output contacts' behaviour and the
// (carried through) sensitivity of the selected sensor's detection settings.
// The configuration is the page's only store: it is loaded on activation,
// the mode list writes at once, everything else when the page is left.

#include "host/WizardPage.h"

class KTX_ConfigDetection;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

class KTX_WizardPageConfigureOperation : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 106;

  enum ControlId : int32_t {
    IDC_DEFAULTS_GROUP = 1018,
    IDC_MODE_LABEL = 1098,
    IDC_MODE = 1099,
    IDC_LABEL_A = 1033,
    IDC_EDIT_A = 1032,
    IDC_LABEL_B = 1034,
    IDC_EDIT_B = 1035,
    IDC_LABEL_C = 1102,
    IDC_EDIT_C = 1103,
    IDC_IO_GROUP = 1075,
    IDC_INITIAL_OFF = 1031,
    IDC_FAILSAFE_LABEL = 1076,
    IDC_FAILSAFE_OPEN = 1077,
    IDC_FAILSAFE_CLOSED = 1078,
    IDC_ON_STATE_LABEL = 1079,
    IDC_ON_OPEN = 1080,
    IDC_ON_CLOSED = 1081,
    IDC_SENSITIVITY_LABEL = 1082,
    IDC_SENSITIVITY_LOW = 1083,
    IDC_SENSITIVITY_HIGH = 1084,
    IDC_SENSITIVITY = 1085,
  };

  KTX_WizardPageConfigureOperation();

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
  void Activate() override;
  // A configuration that replaces the one shown (a read or a load that ends
  // while this page is up) is shown at once: leaving the page stores what is
  // shown, which must not be the old configuration's values.
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  // Stores the page; out-of-range times are refused with a message, never the leaving.
  bool Leave() override;

  QWidget *GetControl(int32_t p_i32Id) const;

protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent *p_poEvent) override;

private:
  // Writes the controls into the selected sensor (what leaving the page does).
  void StoreControls();
  KTX_ConfigDetection *GetDetection() const;
  // Labels and values of a mode's edits, and the I/O group moved under the last visible row.
  void ApplyModeLayout(int32_t p_i32Mode);
  // Moves the controls below the timing rows by the shift of the current mode.
  void ShiftLowerControls(int p_iDelta);
  // Writes the edits of mode p_i32Mode; with checks, stops at the first value out of range.
  bool StoreEdits(int32_t p_i32Mode, bool p_bCheck);
  void OnModeSelected();

  QGroupBox *c_poDefaults;
  QComboBox *c_poMode;
  QLabel *c_apoLabels[3];
  QLineEdit *c_apoEdits[3];
  QGroupBox *c_poIo;
  QCheckBox *c_poInitialOff;
  QRadioButton *c_poFailsafeOpen;
  QRadioButton *c_poFailsafeClosed;
  QRadioButton *c_poOnOpen;
  QRadioButton *c_poOnClosed;
  QSlider *c_poSensitivity;
  QWidget *c_apoSensitivityControls[3];
  std::vector<QWidget *> c_oLowerControls;
  // How far the lower controls and the defaults group's bottom stand from their design place.
  int c_iModeShift;
  int c_iRowStep;
  bool c_bLoading;
};
