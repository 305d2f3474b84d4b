#pragma once
// Find sensors on serial lines and on the network, or create simulated sensors, and select the one to work with.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageSelectDevice : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 101;

  KTX_WizardPageSelectDevice();
};
