#include "pages/WizardPageDeviceImage.h"

#include "model/Sensor.h"

KTX_WizardPageDeviceImage::KTX_WizardPageDeviceImage()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Fetch snapshots from the sensor, delete them, load them from image files and save them.") {
}

bool KTX_WizardPageDeviceImage::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent();
}
