#pragma once
// "Configure": where the configuration to edit comes from (a new default one,
// the sensor's own, or a .ktxcfg file), and erasing the sensor's stored
// configuration. After a configuration was created or loaded the wizard moves
// on to the next page by itself.

#include "host/WizardPage.h"

#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class KTX_Sensor;

class KTX_WizardPageSelectConfigSource : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 139;
  static constexpr int32_t c_i32PromptId = 1057;
  static constexpr int32_t c_i32CreateId = 1054;
  static constexpr int32_t c_i32ReadId = 1055;
  static constexpr int32_t c_i32LoadId = 1056;
  static constexpr int32_t c_i32EraseId = 1058;
  static constexpr int32_t c_i32StatusLabelId = 1005;
  static constexpr int32_t c_i32StatusId = 1006;
  static constexpr int32_t c_i32ProgressId = 1065;
  static constexpr int32_t c_i32StopId = 1096;
  // The one-line explanations under the four buttons.
  static constexpr int32_t c_i32CreateHintId = 1154;
  static constexpr int32_t c_i32ReadHintId = 1155;
  static constexpr int32_t c_i32LoadHintId = 1156;
  static constexpr int32_t c_i32EraseHintId = 1158;

  KTX_WizardPageSelectConfigSource();

  // The actions of the four buttons.
  void OnCreateNew();
  void OnReadExisting();
  void OnLoadFromDisk();
  void OnEraseDevice();

  QString GetStatusText() const;
  int GetProgress() const;

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  // Sets the status text (empty hides the "Status:" label and the bar) and the bar's value.
  void SetStatus(const QString &p_strText, int p_iProgress);
  void SetStatus(int32_t p_i32StringId, int p_iProgress);
  // Asks before a modified configuration is replaced; false: the user said No.
  bool ConfirmReplace(KTX_Sensor *p_poSensor);
  // Tells the model about the new configuration and moves to the next page.
  void AnnounceAndMoveOn(KTX_Sensor *p_poSensor);

  QLabel *c_poPrompt;
  QPushButton *c_poCreate;
  QPushButton *c_poRead;
  QPushButton *c_poLoad;
  QPushButton *c_poErase;
  QLabel *c_poStatusLabel;
  QLabel *c_poStatus;
  QProgressBar *c_poProgress;
};
