#include "pages/WizardPageFrontPanel.h"

KTX_WizardPageFrontPanel::KTX_WizardPageFrontPanel()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "The selected sensor's identity, hardware, versions, clocks and program mode; set its clock, reboot it or send it to its boot loader.") {
}
