#pragma once
// Fetch snapshots from the sensor, delete them, load them from image files and save them.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageDeviceImage : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 104;

  KTX_WizardPageDeviceImage();

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
};
