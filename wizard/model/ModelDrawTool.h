#pragma once
// What the model needs of the draw tool active over the current image: it is
// attached to the model, follows the image size and sees every change after
// the listeners.

#include <cstdint>

class KTX_WizardModel;

class KTX_ModelDrawTool {
public:
  virtual ~KTX_ModelDrawTool() = default;
  // nullptr detaches the tool.
  virtual void AttachModel(KTX_WizardModel *p_poModel) = 0;
  virtual void SetImageSize(int32_t p_i32Width, int32_t p_i32Height) = 0;
  virtual int32_t OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) = 0;
};
