#include "pages/WizardPageConfigureOperation.h"

#include "model/Sensor.h"

KTX_WizardPageConfigureOperation::KTX_WizardPageConfigureOperation()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Operation mode, timings, input and output states and sensitivity.") {
}

bool KTX_WizardPageConfigureOperation::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}
