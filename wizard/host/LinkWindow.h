#pragma once
// The navigation's tree drawn as hyperlinks: underlined blue links, the
// selected one purple, links that cannot be entered grey, a hand cursor over
// a link. A click on a link asks the owner before the selection moves, and
// branches never collapse.

#include <QTreeWidget>

#include <functional>

class KTX_WizardItem;

class KTX_LinkWindow : public QTreeWidget {
public:
  static constexpr int c_iItemRole = Qt::UserRole + 1;

  explicit KTX_LinkWindow(QWidget *p_poParent);

  // Asked before the selection moves to a node at the user's request; false keeps it.
  void SetSelectionCheck(std::function<bool(QTreeWidgetItem *)> p_oCheck) { c_oCheck = std::move(p_oCheck); }
  static KTX_WizardItem *GetItem(const QTreeWidgetItem *p_poNode);

  // The link at p_oPos when the point lies on its text, else nullptr.
  QTreeWidgetItem *LinkAt(const QPoint &p_oPos) const;

protected:
  void mousePressEvent(QMouseEvent *p_poEvent) override;
  void mouseMoveEvent(QMouseEvent *p_poEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *p_poEvent) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;
  // Links have no branch marks and no selection bar: the indentation stays background.
  void drawBranches(QPainter *p_poPainter, const QRect &p_roRect, const QModelIndex &p_roIndex) const override;

private:
  void RequestSelection(QTreeWidgetItem *p_poNode);

  std::function<bool(QTreeWidgetItem *)> c_oCheck;
};
