/*
 * Makes a tree widget look and act like a set of hyperlinks. Each node stores a pointer to its
 * wizard item under c_iItemRole; the delegate reads it to pick a colour, and GetItem reads it for
 * callers. Every user move by mouse or key goes through RequestSelection, which asks the owner's
 * check first, while the base class's click, double-click and collapse handling is suppressed.
 */
#include "host/LinkWindow.h"

#include "model/WizardItem.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Room left of a link's text.
constexpr int c_iTextMargin = 6;

const QColor c_oLinkColour(0, 0, 255);
const QColor c_oSelectedColour(128, 0, 128);
const QColor c_oGreyColour(127, 127, 127);

// Paints a node as a link on the window background, in the colour that says
// whether it is current, enterable or not.
class LinkDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The row is filled with the base colour, replacing any selection highlight; grey for an item
  // that cannot be entered wins over the selected purple, and a node with no item is drawn as an
  // ordinary link.
  void paint(QPainter *p_poPainter, const QStyleOptionViewItem &p_roOption, const QModelIndex &p_roIndex) const override {
    QStyleOptionViewItem option(p_roOption);
    initStyleOption(&option, p_roIndex);
    p_poPainter->save();
    p_poPainter->fillRect(option.rect, option.palette.color(QPalette::Base));
    auto *item = static_cast<KTX_WizardItem *>(p_roIndex.data(KTX_LinkWindow::c_iItemRole).value<void *>());
    QColor colour = c_oLinkColour;
    if (item != nullptr && !item->CanEnter()) {
      colour = c_oGreyColour;
    } else if (option.state & QStyle::State_Selected) {
      colour = c_oSelectedColour;
    }
    p_poPainter->setPen(colour);
    p_poPainter->setFont(option.font);
    p_poPainter->drawText(option.rect.adjusted(c_iTextMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, option.text);
    p_poPainter->restore();
  }

  // Height is five thirds of the font height, e.g. 15 px for a 9 px font; width is the text plus a
  // margin on each side.
  QSize sizeHint(const QStyleOptionViewItem &p_roOption, const QModelIndex &p_roIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(p_roOption, p_roIndex);
    size.setHeight(QFontMetrics(p_roOption.font).height() * 5 / 3);
    size.setWidth(QFontMetrics(p_roOption.font).horizontalAdvance(p_roIndex.data().toString()) + 2 * c_iTextMargin);
    return size;
  }
};

} // namespace

KTX_LinkWindow::KTX_LinkWindow(QWidget *p_poParent) : QTreeWidget(p_poParent) {
  setWindowTitle("Navigation LinkBar");
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setIndentation(QFontMetrics(font()).averageCharWidth() * 2);
  QFont linkFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  linkFont.setUnderline(true);
  setFont(linkFont);
  setItemDelegate(new LinkDelegate(this));
  setFocusPolicy(Qt::StrongFocus);
  // A branch never closes: the whole tree stays in view.
  connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *p_poNode) { p_poNode->setExpanded(true); });
}

KTX_WizardItem *KTX_LinkWindow::GetItem(const QTreeWidgetItem *p_poNode) {
  return p_poNode != nullptr ? static_cast<KTX_WizardItem *>(p_poNode->data(0, c_iItemRole).value<void *>()) : nullptr;
}

// The row rectangle is cut to the text width plus both margins, the same width sizeHint gives, so
// a click in the empty part of a row selects nothing.
QTreeWidgetItem *KTX_LinkWindow::LinkAt(const QPoint &p_oPos) const {
  QTreeWidgetItem *node = itemAt(p_oPos);
  if (node == nullptr) {
    return nullptr;
  }
  QRect rect = visualItemRect(node);
  rect.setWidth(QFontMetrics(font()).horizontalAdvance(node->text(0)) + 2 * c_iTextMargin);
  return rect.contains(p_oPos) ? node : nullptr;
}

// Asking for the current node does nothing; when the check refuses, the viewport is repainted and
// the selection stays where it was.
void KTX_LinkWindow::RequestSelection(QTreeWidgetItem *p_poNode) {
  if (p_poNode == nullptr || p_poNode == currentItem()) {
    return;
  }
  if (c_oCheck && !c_oCheck(p_poNode)) {
    viewport()->update();
    return;
  }
  setCurrentItem(p_poNode);
}

// Every press is accepted here, so the base class never selects on its own; only a left press on
// link text asks for a move.
void KTX_LinkWindow::mousePressEvent(QMouseEvent *p_poEvent) {
  setFocus(Qt::MouseFocusReason);
  if (p_poEvent->button() == Qt::LeftButton) {
    RequestSelection(LinkAt(p_poEvent->position().toPoint()));
  }
  p_poEvent->accept();
}

void KTX_LinkWindow::drawBranches(QPainter *p_poPainter, const QRect &p_roRect, const QModelIndex &) const {
  p_poPainter->fillRect(p_roRect, palette().color(QPalette::Base));
}

void KTX_LinkWindow::mouseDoubleClickEvent(QMouseEvent *p_poEvent) { p_poEvent->accept(); }

void KTX_LinkWindow::mouseMoveEvent(QMouseEvent *p_poEvent) {
  viewport()->setCursor(LinkAt(p_poEvent->position().toPoint()) != nullptr ? Qt::PointingHandCursor : Qt::ArrowCursor);
  p_poEvent->accept();
}

void KTX_LinkWindow::keyPressEvent(QKeyEvent *p_poEvent) {
  QTreeWidgetItem *current = currentItem();
  switch (p_poEvent->key()) {
  case Qt::Key_Up:
    // Up from the first node, or with no current node, requests nullptr, which RequestSelection
    // ignores.
    RequestSelection(current != nullptr ? itemAbove(current) : nullptr);
    break;
  case Qt::Key_Down:
    // With no current node, Down starts at the first top-level node; itemAbove and itemBelow walk
    // the expanded tree in display order, children included.
    RequestSelection(current != nullptr ? itemBelow(current) : topLevelItem(0));
    break;
  case Qt::Key_Home:
    RequestSelection(topLevelItem(0));
    break;
  default:
    // Other keys are ignored and go to the parent, so the base class's keyboard navigation never
    // runs.
    p_poEvent->ignore();
    return;
  }
  p_poEvent->accept();
}
