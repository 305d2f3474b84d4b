#pragma once
// Calibrate the two cameras against each other with clicked ground points.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageConfigureCalibration : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 107;

  KTX_WizardPageConfigureCalibration();

  // Entered when a sensor is selected and it has a selected image.
  bool CanEnter() override;
};
