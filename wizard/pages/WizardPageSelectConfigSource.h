#pragma once
// Create a new configuration, read the sensor's configuration, load one from disk, or erase the sensor's configuration.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageSelectConfigSource : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 139;

  KTX_WizardPageSelectConfigSource();
};
