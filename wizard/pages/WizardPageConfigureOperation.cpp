#include "pages/WizardPageConfigureOperation.h"

#include "model/SensorBase.h"

KTX_WizardPageConfigureOperation::KTX_WizardPageConfigureOperation()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Operation mode, timings, input and output states and sensitivity.") {
}

bool KTX_WizardPageConfigureOperation::CanEnter() {
  const KTX_SensorBase *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}
