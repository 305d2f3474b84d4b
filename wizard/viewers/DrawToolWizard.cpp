/*
 * Base behaviour shared by the wizard's draw tools. Redraw requests, notifications, the selected
 * sensor and the modified flag all go through the attached model, and each of them does nothing
 * while no model is attached. SetModel only stores the pointer and does not hand the tool to the
 * model. The base OnModelChange ignores every notification and returns 0.
 */
#include "viewers/DrawToolWizard.h"

#include "model/Sensor.h"
#include "model/WizardModel.h"

#include <QApplication>

KTX_DrawToolWizard::KTX_DrawToolWizard() : c_poModel(nullptr), c_u32Warnings(0) {}

// A tool destroyed while the model still holds it as its draw tool clears that slot, so the model
// never keeps a pointer to a destroyed tool.
KTX_DrawToolWizard::~KTX_DrawToolWizard() {
  // A tool destroyed while the model still holds it detaches itself.
  if (c_poModel != nullptr && c_poModel->GetDrawTool() == this) {
    c_poModel->SetDrawTool(nullptr);
  }
}

void KTX_DrawToolWizard::SetModel(KTX_WizardModel *p_poModel) {
  c_poModel = p_poModel;
}

int32_t KTX_DrawToolWizard::OnModelChange(int32_t, int32_t, void *, int32_t) {
  return 0;
}

void KTX_DrawToolWizard::SetImageSize(int32_t p_i32Width, int32_t p_i32Height) {
  SetImageWidth(p_i32Width);
  SetImageHeight(p_i32Height);
}

void KTX_DrawToolWizard::RequestRedraw() {
  if (c_poModel != nullptr) {
    c_poModel->RefreshViews();
  }
}

void KTX_DrawToolWizard::Notify(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject) {
  if (c_poModel != nullptr) {
    c_poModel->Notify(p_i32Type, p_i32Kind, p_poObject);
  }
}

KTX_Sensor *KTX_DrawToolWizard::GetSelectedSensor() const {
  return c_poModel != nullptr ? c_poModel->GetSelectedSensor() : nullptr;
}

// Without a model or a selected sensor, the edit is not recorded anywhere.
void KTX_DrawToolWizard::MarkConfigurationModified() {
  if (KTX_Sensor *sensor = GetSelectedSensor()) {
    sensor->SetConfigurationModified(true);
  }
}

void KTX_DrawToolWizard::Warn() {
  ++c_u32Warnings;
  QApplication::beep();
}
