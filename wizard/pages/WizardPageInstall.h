#pragma once
// Install new sensor software from a software file through the boot loader, with version checks and reboots.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageInstall : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 103;

  KTX_WizardPageInstall();
};
