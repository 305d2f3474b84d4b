#include "pages/WizardPageVideo.h"

KTX_WizardPageVideo::KTX_WizardPageVideo()
    : KTX_WizardPagePlaceholder(c_i32TemplateId, "Live pictures from the sensor's cameras to aim it, with the choice of cameras, resolution, quality and analog video output.") {
}
