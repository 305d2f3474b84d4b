#pragma once
// The common body of pages whose controls are still to come: the page's name
// as a heading and a framed note of what the page is for, both bound to layout
// expressions so that they follow the page's size. Each page keeps its own
// class, name and rule for being entered.

#include "host/WizardPage.h"

class QGroupBox;
class QLabel;

class KTX_WizardPagePlaceholder : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32HeadingId = 1000;
  static constexpr int32_t c_i32FrameId = 1001;
  static constexpr int32_t c_i32NoteId = 1002;

  KTX_WizardPagePlaceholder(int32_t p_i32TemplateId, const char *p_szPurpose);

protected:
  void OnInitDialog() override;

private:
  const char *c_szPurpose;
};
