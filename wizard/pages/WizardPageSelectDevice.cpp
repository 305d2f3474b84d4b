#include "pages/WizardPageSelectDevice.h"

KTX_WizardPageSelectDevice::KTX_WizardPageSelectDevice()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Find sensors on serial lines and on the network, or create simulated sensors, and select the one to work with.") {
  // The page to start from can always be entered, whatever sensor is selected.
  c_bEnterable = true;
  c_bFollowsSensor = false;
}
