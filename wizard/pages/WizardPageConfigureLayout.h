#pragma once
// Draw the detection regions and their outputs on the sensor's image.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageConfigureLayout : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 108;

  KTX_WizardPageConfigureLayout();

  // Entered when a sensor is selected, it has a configuration and a selected image.
  bool CanEnter() override;
};
