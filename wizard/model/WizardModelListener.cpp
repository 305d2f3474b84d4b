#include "model/WizardModelListener.h"

#include "model/WizardModel.h"

KTX_WizardModelListener::KTX_WizardModelListener() : c_poModel(nullptr) {}

// A listener that goes away before the model takes itself out of its lists, so
// the model never calls into a destroyed window.
KTX_WizardModelListener::~KTX_WizardModelListener() {
  if (c_poModel != nullptr) {
    c_poModel->RemoveListener(this);
  }
}

void KTX_WizardModelListener::SetModel(KTX_WizardModel *p_poModel) { c_poModel = p_poModel; }

void KTX_WizardModelListener::OnModelChange(int32_t, int32_t, void *, int32_t) {}

KTX_WizardModelView::~KTX_WizardModelView() = default;

void KTX_WizardModelView::Refresh() {}
