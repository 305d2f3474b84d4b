#include "pages/WizardPageOperationLog.h"

KTX_WizardPageOperationLog::KTX_WizardPageOperationLog()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "The sensor's operation log, uploaded, listed and copied.") {
}
