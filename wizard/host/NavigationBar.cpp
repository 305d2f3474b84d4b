/*
 * Mirrors the model's item tree in a link window and keeps the link selection in step with the
 * model. Adding a root rebuilds the tree, with c_oNodes mapping each item to its node, and a
 * changed item moves the selection to its node. A user's click or key goes through
 * OnSelectionChanging, which leaves the model to decide.
 */
#include "host/NavigationBar.h"

#include "host/LinkWindow.h"
#include "model/WizardItem.h"
#include "model/WizardModel.h"

#include <QResizeEvent>

KTX_NavigationBar::KTX_NavigationBar(QWidget *p_poParent)
    : QWidget(p_poParent), c_poLinkWindow(new KTX_LinkWindow(this)), c_bInternalSelection(false) {
  setWindowTitle(c_szTitle);
  setObjectName("NavigationBar");
  c_poLinkWindow->SetSelectionCheck([this](QTreeWidgetItem *p_poNode) { return OnSelectionChanging(p_poNode); });
}

void KTX_NavigationBar::resizeEvent(QResizeEvent *p_poEvent) {
  c_poLinkWindow->setGeometry(0, 0, p_poEvent->size().width(), p_poEvent->size().height());
  QWidget::resizeEvent(p_poEvent);
}

QTreeWidgetItem *KTX_NavigationBar::GetNode(KTX_WizardItem *p_poItem) const {
  const auto it = c_oNodes.find(p_poItem);
  return it != c_oNodes.end() ? it->second : nullptr;
}

// Recursive: each child gets a node under p_poParent, or at top level when that is null, stores
// its item pointer and is expanded after its own children; the root item itself gets no node.
void KTX_NavigationBar::InsertChildren(KTX_WizardItem *p_poItem, QTreeWidgetItem *p_poParent) {
  for (const auto &child : p_poItem->GetChildren()) {
    QTreeWidgetItem *node = p_poParent != nullptr ? new QTreeWidgetItem(p_poParent) : new QTreeWidgetItem(c_poLinkWindow);
    node->setText(0, QString::fromStdString(child->GetName()));
    node->setData(0, KTX_LinkWindow::c_iItemRole, QVariant::fromValue(static_cast<void *>(child.get())));
    c_oNodes[child.get()] = node;
    InsertChildren(child.get(), node);
    node->setExpanded(true);
  }
}

void KTX_NavigationBar::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t) {
  if (p_i32Kind != KTX_MODEL_KIND_ITEM) {
    if (p_i32Kind == KTX_MODEL_KIND_SENSOR) {
      // Whether links can be entered follows the selected sensor.
      c_poLinkWindow->viewport()->update();
    }
    return;
  }
  auto *item = static_cast<KTX_WizardItem *>(p_poObject);
  if (p_i32Type == KTX_MODEL_ADDED) {
    c_bInternalSelection = true;
    c_poLinkWindow->clear();
    c_bInternalSelection = false;
    c_oNodes.clear();
    if (item != nullptr) {
      InsertChildren(item, nullptr);
    }
    // After a rebuild the first top-level link becomes current only if the model accepts selecting
    // its item.
    if (QTreeWidgetItem *first = c_poLinkWindow->topLevelItem(0)) {
      if (OnSelectionChanging(first)) {
        c_poLinkWindow->setCurrentItem(first);
      }
    }
  } else if (p_i32Type == KTX_MODEL_REMOVED) {
    c_oNodes.clear();
    c_poLinkWindow->clear();
  } else if (p_i32Type == KTX_MODEL_CHANGED) {
    // A change to an item without a node, or to the one already current, leaves the selection
    // alone.
    QTreeWidgetItem *node = GetNode(item);
    if (node != nullptr && c_poLinkWindow->currentItem() != node) {
      c_bInternalSelection = true;
      c_poLinkWindow->setCurrentItem(node);
      c_bInternalSelection = false;
    }
  }
  c_poLinkWindow->viewport()->update();
}

void KTX_NavigationBar::Refresh() { c_poLinkWindow->viewport()->update(); }

bool KTX_NavigationBar::OnSelectionChanging(QTreeWidgetItem *p_poNode) {
  if (c_bInternalSelection) {
    return true;
  }
  KTX_WizardItem *item = KTX_LinkWindow::GetItem(p_poNode);
  // A node without an item, an item that cannot be entered or a missing model refuses the move;
  // otherwise the result of the model's SelectItem decides.
  if (item == nullptr || !item->CanEnter() || GetModel() == nullptr) {
    return false;
  }
  return GetModel()->SelectItem(item);
}
