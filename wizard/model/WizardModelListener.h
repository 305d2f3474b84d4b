#pragma once
// Everything that follows the wizard model: told about every change with a
// type (what happened), a kind (to what), the object and a value.

#include <cstdint>

class KTX_WizardModel;

enum KTX_ModelChangeType : int32_t {
  KTX_MODEL_ADDED = 0,
  KTX_MODEL_CONTENT_CHANGED = 1,
  KTX_MODEL_REMOVED = 2,
  KTX_MODEL_CHANGED = 3,
  KTX_MODEL_CHANGING = 4,
};

enum KTX_ModelChangeKind : int32_t {
  KTX_MODEL_KIND_VIEW = 0,
  KTX_MODEL_KIND_SENSOR = 1,
  KTX_MODEL_KIND_IMAGE = 2,
  KTX_MODEL_KIND_ITEM = 3,
  KTX_MODEL_KIND_DRAW_TOOL = 4,
  KTX_MODEL_KIND_CALIBRATION_POINTS = 5,
  KTX_MODEL_KIND_DETECTOR = 6,
};

class KTX_WizardModelListener {
public:
  KTX_WizardModelListener();
  virtual ~KTX_WizardModelListener();

  virtual void SetModel(KTX_WizardModel *p_poModel);
  virtual void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value);

  KTX_WizardModel *GetModel() const { return c_poModel; }

private:
  KTX_WizardModel *c_poModel;
};

// A listener that also shows images and repaints on request.
class KTX_WizardModelView : public KTX_WizardModelListener {
public:
  ~KTX_WizardModelView() override;
  virtual void Refresh();
};
