#pragma once
// Live pictures from the sensor's cameras to aim it, with the choice of cameras, resolution, quality and analog video output.

#include "pages/WizardPagePlaceholder.h"

class KTX_WizardPageVideo : public KTX_WizardPagePlaceholder {
public:
  static constexpr int32_t c_i32TemplateId = 138;

  KTX_WizardPageVideo();
};
