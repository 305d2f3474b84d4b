#include "pages/WizardPageConfigureProperties.h"

#include "model/Sensor.h"

KTX_WizardPageConfigureProperties::KTX_WizardPageConfigureProperties()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "The sensor's name, network settings and notes.") {
}

bool KTX_WizardPageConfigureProperties::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}
