#include "pages/WizardPageConfigureCalibration.h"

#include "model/Sensor.h"

KTX_WizardPageConfigureCalibration::KTX_WizardPageConfigureCalibration()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Calibrate the two cameras against each other with clicked ground points.") {
}

bool KTX_WizardPageConfigureCalibration::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->HasSelectedImage();
}
