#include "pages/WizardPageConfigureLayout.h"

#include "model/Sensor.h"

KTX_WizardPageConfigureLayout::KTX_WizardPageConfigureLayout()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Draw the detection regions and their outputs on the sensor's image.") {
}

bool KTX_WizardPageConfigureLayout::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent() && sensor->HasSelectedImage();
}
