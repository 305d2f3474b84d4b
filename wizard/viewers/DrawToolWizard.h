#pragma once
// A draw tool attached to the wizard model: it follows the selected sensor's
// image size, sees every model notification after the listeners, asks the
// model to repaint its views and announces its own edits through the model.
// The Verify Configuration page shows the plain tool (regions only).

#include "model/ModelDrawTool.h"
#include "viewers/DrawTool.h"

class KTX_WizardModel;
class KTX_Sensor;

class KTX_DrawToolWizard : public KTX_DrawTool, public KTX_ModelDrawTool {
public:
  KTX_DrawToolWizard();
  ~KTX_DrawToolWizard() override;

  // None detaches the tool.
  virtual void SetModel(KTX_WizardModel *p_poModel);
  // Called by the model after its listeners for every notification.
  int32_t OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  KTX_WizardModel *GetModel() const { return c_poModel; }
  // How many refused edits sounded the warning beep.
  uint32_t GetWarningCount() const { return c_u32Warnings; }

  void AttachModel(KTX_WizardModel *p_poModel) final { SetModel(p_poModel); }
  void SetImageSize(int32_t p_i32Width, int32_t p_i32Height) final;

protected:
  void RequestRedraw();
  void Notify(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject);
  KTX_Sensor *GetSelectedSensor() const;
  void MarkConfigurationModified();
  // The warning beep of a refused edit.
  void Warn();

private:
  KTX_WizardModel *c_poModel;
  uint32_t c_u32Warnings;
};
