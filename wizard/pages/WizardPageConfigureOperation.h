#pragma once
// Operation mode, timings, input and output states and sensitivity.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageConfigureOperation : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 106;

  KTX_WizardPageConfigureOperation();

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
};
