#include "pages/WizardPageVerifyConfig.h"

#include "model/Sensor.h"

KTX_WizardPageVerifyConfig::KTX_WizardPageVerifyConfig()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Validate the configuration, save it to disk and download it to the sensor.") {
}

bool KTX_WizardPageVerifyConfig::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent() && sensor->GetCalibrationPointCount() > 3 &&
         sensor->HasSelectedImage() && sensor->GetDetectorCount() >= 1;
}
