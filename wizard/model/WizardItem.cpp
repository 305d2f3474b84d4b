/*
 * Builds the wizard's navigation tree: each item owns its children through unique pointers, keeps
 * a raw pointer back to its parent and a model pointer that AddChild and SetModelRecursive spread
 * over whole subtrees. GetSuccessor and GetPredecessor walk the tree in pre-order, using the
 * parent links and each item's position among its siblings.
 */
#include "model/WizardItem.h"

KTX_WizardItem::KTX_WizardItem(std::string p_strName)
    : c_poModel(nullptr), c_strName(std::move(p_strName)), c_poParent(nullptr) {}

KTX_WizardItem::~KTX_WizardItem() = default;

bool KTX_WizardItem::CanEnter() { return true; }

bool KTX_WizardItem::Leave() { return true; }

void KTX_WizardItem::Activate() {}

KTX_WizardItem *KTX_WizardItem::AddChild(std::unique_ptr<KTX_WizardItem> p_poChild) {
  // The parent and model are set before the move, while p_poChild is still valid; the returned
  // pointer stays owned by the deque.
  p_poChild->c_poParent = this;
  p_poChild->SetModelRecursive(c_poModel);
  c_oChildren.push_back(std::move(p_poChild));
  return c_oChildren.back().get();
}

void KTX_WizardItem::SetModelRecursive(KTX_WizardModel *p_poModel) {
  for (auto &child : c_oChildren) {
    child->SetModelRecursive(p_poModel);
  }
  c_poModel = p_poModel;
}

namespace {

// The position of p_poItem among its parent's children.
size_t IndexInParent(const KTX_WizardItem *p_poItem) {
  // Needs a parent. An item missing from its parent's list yields the list's size.
  const auto &siblings = p_poItem->GetParent()->GetChildren();
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == p_poItem) {
      return i;
    }
  }
  return siblings.size();
}

} // namespace

KTX_WizardItem *KTX_WizardItem::GetSuccessor() const {
  if (!c_oChildren.empty()) {
    return c_oChildren.front().get();
  }
  // For a last child, this climbs until an ancestor has a next sibling. With root -> A -> {A1}, B:
  // A1's successor is B.
  for (const KTX_WizardItem *item = this; item->c_poParent != nullptr; item = item->c_poParent) {
    const auto &siblings = item->c_poParent->c_oChildren;
    const size_t index = IndexInParent(item);
    if (index + 1 < siblings.size()) {
      return siblings[index + 1].get();
    }
  }
  return nullptr;
}

KTX_WizardItem *KTX_WizardItem::GetPredecessor() const {
  if (c_poParent == nullptr) {
    return nullptr;
  }
  const size_t index = IndexInParent(this);
  if (index == 0) {
    // A first child of the root has no predecessor, so the root is never reached by Prev.
    return c_poParent->c_poParent == nullptr ? nullptr : c_poParent;
  }
  KTX_WizardItem *item = c_poParent->c_oChildren[index - 1].get();
  while (!item->c_oChildren.empty()) {
    item = item->c_oChildren.back().get();
  }
  return item;
}
