#pragma once
// The bar at the left of the main page host: the item tree as links. It fills
// its tree when the model gets a root, follows the current item, and lets the
// user jump to any page that may be entered.

#include "model/WizardModelListener.h"

#include <QWidget>

#include <map>

class KTX_LinkWindow;
class KTX_WizardItem;
class QTreeWidgetItem;

class KTX_NavigationBar : public QWidget, public KTX_WizardModelView {
public:
  static constexpr int c_iControlId = 10;
  static constexpr const char *c_szTitle = "Navigation Bar";

  explicit KTX_NavigationBar(QWidget *p_poParent);

  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  void Refresh() override;

  KTX_LinkWindow *GetLinkWindow() const { return c_poLinkWindow; }
  QTreeWidgetItem *GetNode(KTX_WizardItem *p_poItem) const;

protected:
  void resizeEvent(QResizeEvent *p_poEvent) override;

private:
  void InsertChildren(KTX_WizardItem *p_poItem, QTreeWidgetItem *p_poParent);
  bool OnSelectionChanging(QTreeWidgetItem *p_poNode);

  KTX_LinkWindow *c_poLinkWindow;
  std::map<KTX_WizardItem *, QTreeWidgetItem *> c_oNodes;
  bool c_bInternalSelection;
};
