#pragma once
// Validate the configuration, save it to disk and download it to the sensor.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageVerifyConfig : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 137;

  KTX_WizardPageVerifyConfig();

  // Entered when a sensor is selected with a configuration, more than three calibration points, a selected image and at least one detector.
  bool CanEnter() override;
};
