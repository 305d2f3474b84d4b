#pragma once
// The sensor's operation log, uploaded, listed and copied.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageOperationLog : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 109;

  KTX_WizardPageOperationLog();
};
