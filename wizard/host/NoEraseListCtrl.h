#pragma once
// A report list that erases only the part of its area no row covers, so updated
// rows do not flicker; whose columns share the list's width so that no cell is
// cut while there is room; and whose context menu opens where the user looks:
// at the mouse, or below the selected row when asked for from the keyboard.

#include <QTreeWidget>

#include <functional>
#include <vector>

class QContextMenuEvent;
class QKeyEvent;
class QResizeEvent;

class KTX_NoEraseListCtrl : public QTreeWidget {
public:
  explicit KTX_NoEraseListCtrl(QWidget *p_poParent);

  // Relative shares of the free width, one per column: each column is first
  // given what its title and its cells need, and what the list has beyond that
  // is shared out in these proportions. When the needs exceed the list, the
  // columns keep them and the list scrolls sideways instead of cutting texts.
  void SetColumnWeights(const std::vector<int> &p_viWeights);
  // Lays the columns out again (after their contents changed).
  void FitColumns();

  // Called with the global point at which the context menu is to open.
  void SetContextMenuHandler(std::function<void(const QPoint &)> p_oHandler);
  // Where a context menu asked for from the keyboard opens: below the start of
  // the selected row (scrolled into view first), else at (5, 5) of the list.
  QPoint KeyboardMenuPoint();

protected:
  void contextMenuEvent(QContextMenuEvent *p_poEvent) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;
  void resizeEvent(QResizeEvent *p_poEvent) override;

private:
  std::vector<int> c_viWeights;
  std::function<void(const QPoint &)> c_oContextMenu;
};
