#include "pages/WizardPageSelectConfigSource.h"

KTX_WizardPageSelectConfigSource::KTX_WizardPageSelectConfigSource()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Create a new configuration, read the sensor's configuration, load one from disk, or erase the sensor's configuration.") {
}
