#pragma once
// The operation log a sensor keeps (its file 3), uploaded on request, shown
// one entry per row and copied to the clipboard as text. The entries live in
// the sensor object, so they are still there when the page is shown again.

#include "host/WizardPage.h"

#include <string>
#include <vector>

class KTX_Buffer;
class QLabel;
class QPushButton;
class QTreeWidget;

class KTX_WizardPageOperationLog : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 109;
  static constexpr int32_t c_i32LabelId = 1027;
  static constexpr int32_t c_i32ListId = 1026;
  static constexpr int32_t c_i32ReadId = 1028;
  static constexpr int32_t c_i32CopyId = 1029;
  static constexpr int32_t c_i32StopId = 1096;
  // Characters of an entry that are kept; the rest up to its terminator is skipped.
  static constexpr size_t c_uMaxEntry = 2000;

  KTX_WizardPageOperationLog();

  void Activate() override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  // Splits a log file into its entries: 8-bit texts each ended by one NUL;
  // bytes after the last NUL are no entry.
  static void ParseLog(KTX_Buffer &p_roBuffer, std::vector<std::string> &p_rvstrLines);

  QTreeWidget *GetList() const { return c_poList; }
  QPushButton *GetReadButton() const { return c_poRead; }
  QPushButton *GetCopyButton() const { return c_poCopy; }
  void OnRead();
  void OnCopy();

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  void FillFromSensor();
  void ShowError(const char *p_szFormat, int32_t p_i32Code);

  QLabel *c_poLabel;
  QTreeWidget *c_poList;
  QPushButton *c_poRead;
  QPushButton *c_poCopy;
};
