#include "pages/WizardPageConfigureLayout.h"

#include "model/SensorBase.h"

KTX_WizardPageConfigureLayout::KTX_WizardPageConfigureLayout()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Draw the detection regions and their outputs on the sensor's image.") {
}

bool KTX_WizardPageConfigureLayout::CanEnter() {
  const KTX_SensorBase *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent() && sensor->HasSelectedImage();
}
