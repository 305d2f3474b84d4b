#include "pages/WizardPageConfigureCalibration.h"

#include "model/SensorBase.h"

KTX_WizardPageConfigureCalibration::KTX_WizardPageConfigureCalibration()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Calibrate the two cameras against each other with clicked ground points.") {
}

bool KTX_WizardPageConfigureCalibration::CanEnter() {
  const KTX_SensorBase *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->HasSelectedImage();
}
