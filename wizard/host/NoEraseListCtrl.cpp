#include "host/NoEraseListCtrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>

#include <algorithm>

KTX_NoEraseListCtrl::KTX_NoEraseListCtrl(QWidget *p_poParent) : QTreeWidget(p_poParent) {
  // Qt paints the rows over an area it has not erased first; only the rest takes the background.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
  setUniformRowHeights(true);
}

void KTX_NoEraseListCtrl::SetColumnWeights(const std::vector<int> &p_viWeights) {
  c_viWeights = p_viWeights;
  // The last column takes its share like the others, not the rest of the row.
  header()->setStretchLastSection(false);
  FitColumns();
}

void KTX_NoEraseListCtrl::FitColumns() {
  const int count = std::min(columnCount(), static_cast<int>(c_viWeights.size()));
  if (count == 0) {
    return;
  }
  std::vector<int> widths(static_cast<size_t>(count));
  int needed = 0;
  int weights = 0;
  for (int i = 0; i < count; ++i) {
    widths[static_cast<size_t>(i)] = std::max(header()->sectionSizeHint(i), sizeHintForColumn(i));
    needed += widths[static_cast<size_t>(i)];
    weights += c_viWeights[static_cast<size_t>(i)];
  }
  const int free = viewport()->width() - needed;
  if (free > 0 && weights > 0) {
    int given = 0;
    for (int i = 0; i < count; ++i) {
      // The last column takes the rounding remainder, so the row ends at the list's edge.
      const int share = i + 1 == count ? free - given : free * c_viWeights[static_cast<size_t>(i)] / weights;
      widths[static_cast<size_t>(i)] += share;
      given += share;
    }
  }
  for (int i = 0; i < count; ++i) {
    setColumnWidth(i, widths[static_cast<size_t>(i)]);
  }
}

void KTX_NoEraseListCtrl::SetContextMenuHandler(std::function<void(const QPoint &)> p_oHandler) {
  c_oContextMenu = std::move(p_oHandler);
}

QPoint KTX_NoEraseListCtrl::KeyboardMenuPoint() {
  const QList<QTreeWidgetItem *> selected = selectedItems();
  if (selected.isEmpty()) {
    return mapToGlobal(QPoint(5, 5));
  }
  scrollToItem(selected.front());
  const QRect row = visualItemRect(selected.front()).intersected(viewport()->rect());
  return viewport()->mapToGlobal(QPoint(row.left() + 5, row.bottom()));
}

void KTX_NoEraseListCtrl::contextMenuEvent(QContextMenuEvent *p_poEvent) {
  if (!c_oContextMenu) {
    QTreeWidget::contextMenuEvent(p_poEvent);
    return;
  }
  p_poEvent->accept();
  c_oContextMenu(p_poEvent->reason() == QContextMenuEvent::Mouse ? p_poEvent->globalPos() : KeyboardMenuPoint());
}

void KTX_NoEraseListCtrl::keyPressEvent(QKeyEvent *p_poEvent) {
  // The menu key and Shift+F10 ask for the context menu wherever the platform
  // does not turn them into a context menu request of its own.
  const bool menuKey = p_poEvent->key() == Qt::Key_Menu && p_poEvent->modifiers() == Qt::NoModifier;
  const bool shiftF10 = p_poEvent->key() == Qt::Key_F10 && p_poEvent->modifiers() == Qt::ShiftModifier;
  if (c_oContextMenu && (menuKey || shiftF10)) {
    p_poEvent->accept();
    c_oContextMenu(KeyboardMenuPoint());
    return;
  }
  QTreeWidget::keyPressEvent(p_poEvent);
}

void KTX_NoEraseListCtrl::resizeEvent(QResizeEvent *p_poEvent) {
  QTreeWidget::resizeEvent(p_poEvent);
  FitColumns();
}
