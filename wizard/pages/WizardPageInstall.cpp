#include "pages/WizardPageInstall.h"

KTX_WizardPageInstall::KTX_WizardPageInstall()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Install new sensor software from a software file through the boot loader, with version checks and reboots.") {
}
