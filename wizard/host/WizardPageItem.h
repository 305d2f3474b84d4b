#pragma once
// Binds a page into the item tree: entering, leaving and activating the item
// are the page's own decisions.

#include "model/WizardItem.h"

class KTX_WizardPage;

class KTX_WizardPageItem : public KTX_WizardItem {
public:
  KTX_WizardPageItem(std::string p_strName, KTX_WizardPage *p_poPage);

  bool CanEnter() override;
  bool Leave() override;
  void Activate() override;

  KTX_WizardPage *GetPage() const { return c_poPage; }

private:
  KTX_WizardPage *c_poPage;
};
