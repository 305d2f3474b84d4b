#pragma once
// The sensor's name, network settings and notes.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageConfigureProperties : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 105;

  KTX_WizardPageConfigureProperties();

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
};
