#pragma once
// New sensor software from a ".ktxbin" file: the file picked from the history
// or a file dialog, the version stored in it, an optional forced install, and
// the updater's progress with the elapsed time until its result.

#include "host/WizardPage.h"

#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class KTX_WizardPageInstall : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 103;

  KTX_WizardPageInstall();
  ~KTX_WizardPageInstall() override;

  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  // The version stored in a software file, or "Invalid".
  static QString VersionOfFile(const QString &p_strPath, bool &p_rbValid);
  // "MM:SS" of a duration in milliseconds.
  static QString ElapsedText(uint32_t p_u32Milliseconds);

  void OnStart();
  void OnBrowse();
  QComboBox *GetFileCombo() const { return c_poFile; }
  QLabel *GetVersion() const { return c_poVersion; }
  QCheckBox *GetForce() const { return c_poForce; }
  QPushButton *GetStartButton() const { return c_poStart; }
  QLabel *GetStatus() const { return c_poStatus; }
  QLabel *GetElapsed() const { return c_poElapsed; }
  QProgressBar *GetProgress() const { return c_poProgress; }
  // Where a failed or stopped install left the sensor; empty otherwise.
  QLabel *GetAftermath() const { return c_poAftermath; }

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  void ShowVersion(const QString &p_strPath);
  void ShowFailure(int32_t p_i32Code);

  QComboBox *c_poFile;
  QPushButton *c_poBrowse;
  QLabel *c_poVersion;
  QCheckBox *c_poForce;
  QPushButton *c_poStart;
  QLabel *c_poStatus;
  QLabel *c_poElapsed;
  QProgressBar *c_poProgress;
  QLabel *c_poAftermath = nullptr;
  uint32_t c_u32StartTick;
  // The sensor the running install was started for (compared, never used).
  const void *c_pvInstallDevice = nullptr;
  // The file named holds software.
  bool c_bFileValid = false;
};
