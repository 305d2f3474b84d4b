/*
 * Forwards the item's enter, leave and activate steps to its page; without a page the item can't
 * be entered but can always be left.
 */
#include "host/WizardPageItem.h"

#include "host/WizardPage.h"

KTX_WizardPageItem::KTX_WizardPageItem(std::string p_strName, KTX_WizardPage *p_poPage)
    : KTX_WizardItem(std::move(p_strName)), c_poPage(p_poPage) {}

bool KTX_WizardPageItem::CanEnter() { return c_poPage != nullptr && c_poPage->CanEnter(); }

bool KTX_WizardPageItem::Leave() { return c_poPage == nullptr || c_poPage->Leave(); }

void KTX_WizardPageItem::Activate() {
  if (c_poPage != nullptr) {
    c_poPage->Activate();
  }
}
