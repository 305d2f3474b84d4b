#pragma once
// One node of the wizard's item tree: a page's place in the navigation (the
// page item binds a page to it) or a plain group such as the root.

#include <deque>
#include <memory>
#include <string>

class KTX_WizardModel;

class KTX_WizardItem {
public:
  explicit KTX_WizardItem(std::string p_strName = std::string());
  virtual ~KTX_WizardItem();
  KTX_WizardItem(const KTX_WizardItem &) = delete;
  KTX_WizardItem &operator=(const KTX_WizardItem &) = delete;

  virtual bool CanEnter();
  // The item is being left; false refuses.
  virtual bool Leave();
  // The item became current.
  virtual void Activate();

  // Appends p_poChild (the item takes ownership) and returns it.
  KTX_WizardItem *AddChild(std::unique_ptr<KTX_WizardItem> p_poChild);

  const std::string &GetName() const { return c_strName; }
  void SetName(const std::string &p_strName) { c_strName = p_strName; }
  KTX_WizardItem *GetParent() const { return c_poParent; }
  const std::deque<std::unique_ptr<KTX_WizardItem>> &GetChildren() const { return c_oChildren; }
  KTX_WizardModel *GetModel() const { return c_poModel; }
  // Sets the model of the whole subtree, depth first (nullptr detaches it).
  void SetModelRecursive(KTX_WizardModel *p_poModel);

  // Pre-order neighbours, as Next and Prev walk the tree. The successor is the
  // first child, else the next sibling of the nearest ancestor-or-self that has
  // one. The predecessor of a first child is its parent unless that is the
  // root; otherwise the previous sibling's last descendant. nullptr for none.
  KTX_WizardItem *GetSuccessor() const;
  KTX_WizardItem *GetPredecessor() const;

private:
  KTX_WizardModel *c_poModel;
  std::string c_strName;
  KTX_WizardItem *c_poParent;
  std::deque<std::unique_ptr<KTX_WizardItem>> c_oChildren;
};
