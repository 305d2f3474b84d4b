#include "pages/WizardPageConfigureProperties.h"

#include "model/SensorBase.h"

KTX_WizardPageConfigureProperties::KTX_WizardPageConfigureProperties()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "The sensor's name, network settings and notes.") {
}

bool KTX_WizardPageConfigureProperties::CanEnter() {
  const KTX_SensorBase *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}
