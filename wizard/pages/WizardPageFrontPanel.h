#pragma once
// The selected sensor's identity, hardware, versions, clocks and program mode; set its clock, reboot it or send it to its boot loader.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageFrontPanel : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 102;

  KTX_WizardPageFrontPanel();
};
