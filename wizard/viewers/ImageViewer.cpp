/*
 * A scrolling viewer that lays out an image pool's images as cells. The style flags choose between
 * one fitted image, a horizontal strip of 8:3 cells and a vertical column of square cells.
 * RecalcLayout turns the pool, style, scales and widget size into cell rectangles in content
 * coordinates and into scroll bar ranges. Painting, clicks and EnsureVisible read those rectangles
 * and subtract the scroll position. Only Select changes the selected index; it keeps the index
 * within the selectable count and reports user changes through the notify callback. The default
 * GetImageSize reports the image's own size, while the default AdjustContentSize, DrawCellOverlay
 * and OnLayoutChanged change nothing.
 */
#include "viewers/ImageViewer.h"

#include "imaging/Image.h"
#include "imaging/ImagePool.h"
#include "viewers/GraphicsPainter.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

KTX_ImageViewer::KTX_ImageViewer(QWidget *p_poParent, int32_t p_i32ControlId)
    : QAbstractScrollArea(p_poParent), c_poImagePool(nullptr), c_i32CellHeight(0), c_i32CellWidth(0),
      c_i32HorizontalScale(1), c_i32VerticalScale(1), c_i32Margin(0), c_i32SelectedIndex(-1), c_u32Style(0),
      c_i32ControlId(p_i32ControlId), c_bInLayout(false) {
  setObjectName("KTX_ImageViewer");
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::ArrowCursor);
  // Every pixel is painted by DrawCells: no background erase before it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

KTX_ImageViewer::~KTX_ImageViewer() = default;

void KTX_ImageViewer::SetImagePool(KTX_ImagePool *p_poPool) {
  if (p_poPool == c_poImagePool) {
    return;
  }
  // Cell count and sizes come from the pool, so the layout is rebuilt and the viewport repainted.
  c_poImagePool = p_poPool;
  RecalcLayout();
  viewport()->update();
}

// With p_bUpdate false, the new scale takes effect at the next layout. This lets both scales be
// set before a single rebuild.
void KTX_ImageViewer::SetHorizontalScale(int32_t p_i32Scale, bool p_bUpdate) {
  c_i32HorizontalScale = p_i32Scale;
  if (p_bUpdate) {
    RecalcLayout();
    viewport()->update();
  }
}

void KTX_ImageViewer::SetVerticalScale(int32_t p_i32Scale, bool p_bUpdate) {
  c_i32VerticalScale = p_i32Scale;
  if (p_bUpdate) {
    RecalcLayout();
    viewport()->update();
  }
}

// Flags are only ever added. A rebuild happens only when this call turns the single image style
// on; any other new flag shows at the next layout.
void KTX_ImageViewer::AddStyle(uint32_t p_u32Flags) {
  const uint32_t u32Old = c_u32Style;
  c_u32Style |= p_u32Flags;
  if (((u32Old ^ c_u32Style) & c_u32StyleSingleImage) != 0) {
    RecalcLayout();
    viewport()->update();
  }
}

void KTX_ImageViewer::SetEmptyText(const std::string &p_strText) {
  c_strEmptyText = p_strText;
  viewport()->update();
}

int32_t KTX_ImageViewer::GetSelectableCount() const {
  if (c_poImagePool == nullptr) {
    return 0;
  }
  // In fixed slots style, the count is the pool's fixed size however many images it holds, so
  // empty slots can be selected and are drawn with the empty text.
  if ((c_u32Style & c_u32StyleFixedSlots) != 0) {
    return static_cast<int32_t>(KTX_ImagePool::GetPoolSize());
  }
  return static_cast<int32_t>(c_poImagePool->Count());
}

int32_t KTX_ImageViewer::GetCellCount() const {
  if (c_poImagePool == nullptr) {
    return 0;
  }
  if ((c_u32Style & c_u32StyleSingleImage) != 0) {
    return 1;
  }
  return GetSelectableCount();
}

QRect KTX_ImageViewer::GetCellRect(int32_t p_i32Index) const {
  return p_i32Index >= 0 && p_i32Index < c_voCellRects.size() ? c_voCellRects[p_i32Index] : QRect();
}

KTX_Image *KTX_ImageViewer::GetCellImage(int32_t p_i32Cell) const {
  if (c_poImagePool == nullptr) {
    return nullptr;
  }
  // In single image style, every cell shows the selected image; a selection of -1 gives no image.
  const int32_t i32Index = (c_u32Style & c_u32StyleSingleImage) != 0 ? c_i32SelectedIndex : p_i32Cell;
  if (i32Index < 0 || i32Index >= static_cast<int32_t>(KTX_ImagePool::GetPoolSize())) {
    return nullptr;
  }
  return c_poImagePool->Get(static_cast<uint32_t>(i32Index));
}

QPoint KTX_ImageViewer::GetScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void KTX_ImageViewer::SetSelection(int32_t p_i32Index) {
  const int32_t i32Old = c_i32SelectedIndex;
  Select(p_i32Index, false);
  // This is the programmatic path, so it sends no notification.
  if (i32Old != c_i32SelectedIndex && (c_u32Style & c_u32StyleSingleImage) != 0) {
    // The newly selected image may have another size.
    RecalcLayout();
  }
}

// A non-negative index past the end is clamped: 7 with 5 selectable cells gives 4. A negative
// index other than -1 gives 0, and -1 stays as no selection. Without a pool or a selectable cell,
// the result is -1. An unchanged result neither repaints nor notifies.
void KTX_ImageViewer::Select(int32_t p_i32Index, bool p_bNotify) {
  int32_t i32Index = p_i32Index;
  const int32_t i32Count = GetSelectableCount();
  if (c_poImagePool == nullptr) {
    i32Index = -1;
  } else if (i32Index != -1) {
    i32Index = i32Count > 0 ? std::clamp(i32Index, 0, i32Count - 1) : -1;
  }
  if (i32Index == c_i32SelectedIndex) {
    return;
  }
  c_i32SelectedIndex = i32Index;
  viewport()->update();
  if (p_bNotify && c_oNotify) {
    c_oNotify(c_i32ControlId, c_i32NotifySelectionChanged);
  }
}

void KTX_ImageViewer::GetImageSize(KTX_Image *p_poImage, int32_t &p_ri32Width, int32_t &p_ri32Height) {
  p_ri32Width = p_poImage->GetWidth();
  p_ri32Height = p_poImage->GetHeight();
}

void KTX_ImageViewer::AdjustContentSize(int32_t &p_ri32Width, int32_t &p_ri32Height) {
  (void)p_ri32Width;
  (void)p_ri32Height;
}

void KTX_ImageViewer::OnLayoutChanged() {}

bool KTX_ImageViewer::DrawCellOverlay(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) {
  (void)p_roPainter;
  (void)p_roRect;
  (void)p_poImage;
  return false;
}

void KTX_ImageViewer::RecalcLayout() {
  // Setting scroll bar ranges can resize the viewport, and its Resize event would call back in
  // here mid-layout; this flag stops that re-entry.
  if (c_bInLayout) {
    return;
  }
  c_bInLayout = true;
  // Showing or hiding a scroll bar changes the client area: lay out again then (twice at most).
  for (int iPass = 0; iPass < 3; ++iPass) {
    const QSize oClientBefore = viewport()->size();
    int iButton = style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, this);
    if (iButton <= 0) {
      iButton = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    }
    // The margin is half the style's title bar button size, at least 1 (a 16 pixel button gives
    // 8). It spaces the cells and sets the width of the selection frame.
    const int32_t m = std::max(1, iButton / 2);
    c_i32Margin = m;
    const int32_t W = width();
    const int32_t H = height();
    const int32_t i32ClientW = oClientBefore.width();
    const int32_t i32ClientH = oClientBefore.height();
    const int32_t i32ScrollExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int32_t n = GetCellCount();
    c_voCellRects.clear();
    int32_t i32ContentW = 0;
    int32_t i32ContentH = 0;
    if ((c_u32Style & c_u32StyleSingleImage) != 0) {
      KTX_Image *poImage = GetCellImage(0);
      int32_t w = 0;
      int32_t h = 0;
      // With an image and no keep-aspect style, the cell is the image size times the scales:
      // 640x480 at scales 2 and 1 gives 1280x480, which scrolls if the client is smaller.
      // Keep-aspect, or an empty fixed slot, fills the client inside the margins. Any other case
      // leaves a 0x0 cell.
      if (poImage != nullptr && (c_u32Style & c_u32StyleKeepAspect) == 0) {
        GetImageSize(poImage, w, h);
        w *= c_i32HorizontalScale;
        h *= c_i32VerticalScale;
      } else if ((c_u32Style & c_u32StyleKeepAspect) != 0 ||
                 (poImage == nullptr && (c_u32Style & c_u32StyleFixedSlots) != 0)) {
        w = std::max(0, i32ClientW - 2 * m);
        h = std::max(0, i32ClientH - 2 * m);
      }
      c_i32CellWidth = w + m;
      c_i32CellHeight = h + m;
      AdjustContentSize(w, h);
      // n is 0 only without a pool; then there is no cell and no scroll range.
      if (n > 0) {
        c_voCellRects.append(QRect(m, m, std::max(0, w), std::max(0, h)));
        i32ContentW = w + 2 * m;
        i32ContentH = h + 2 * m;
      }
    } else if ((c_u32Style & c_u32StyleHorizontal) != 0) {
      // Example: height 200, margin 8 and scroll bar extent 16 give h = 200-24-16 = 160 and w =
      // 8*160/3 = 426.
      const int32_t h = std::max(0, H - 3 * m - i32ScrollExtent);
      const int32_t w = 8 * h / 3;
      // The pitch uses the size before AdjustContentSize, so that hook changes only the drawn
      // rectangles, not the spacing of cells or the keyboard paging.
      c_i32CellWidth = w + m;
      c_i32CellHeight = h + m;
      int32_t cw = w;
      int32_t ch = h;
      AdjustContentSize(cw, ch);
      // Cells are centred vertically and the content height stays 0, so this style never scrolls
      // vertically.
      const int32_t y = (i32ClientH - h) / 2;
      for (int32_t i = 0; i < n; ++i) {
        c_voCellRects.append(QRect(2 * m + i * (w + 3 * m), y, std::max(0, cw), std::max(0, ch)));
      }
      // With the sizes above, the cells start at x = 16 + i*450; two cells give a content width of
      // 16+900-8 = 908.
      i32ContentW = n > 0 ? 2 * m + n * (w + 3 * m) - m : 0;
    } else {
      // Cells are square and sized from the widget width: width 300, margin 8 and extent 16 give d
      // = 252, centred in the client.
      const int32_t d = std::max(0, W - 4 * m - i32ScrollExtent);
      c_i32CellWidth = d + m;
      c_i32CellHeight = d + m;
      int32_t cw = d;
      int32_t ch = d;
      AdjustContentSize(cw, ch);
      const int32_t x = (i32ClientW - d) / 2;
      for (int32_t i = 0; i < n; ++i) {
        c_voCellRects.append(QRect(x, m + i * (d + m), std::max(0, cw), std::max(0, ch)));
      }
      // The content ends one margin below the last cell: three cells of 252 with margin 8 give
      // 8+3*260 = 788. The content width stays 0, so this style never scrolls horizontally.
      i32ContentH = m + n * (d + m);
    }
    // A scroll bar arrow moves a sixteenth of the first cell's length along the list, at least 1
    // pixel.
    const int32_t i32Line = std::max(1, GetCellExtent() / 16);
    horizontalScrollBar()->setRange(0, std::max(0, i32ContentW - i32ClientW));
    horizontalScrollBar()->setPageStep(std::max(1, i32ClientW));
    horizontalScrollBar()->setSingleStep(i32Line);
    verticalScrollBar()->setRange(0, std::max(0, i32ContentH - i32ClientH));
    verticalScrollBar()->setPageStep(std::max(1, i32ClientH));
    verticalScrollBar()->setSingleStep(i32Line);
    // Once the scroll bars no longer change the viewport size the layout is final; otherwise the
    // next pass uses the new client size.
    if (viewport()->size() == oClientBefore) {
      break;
    }
  }
  c_bInLayout = false;
  // The hook runs once per layout, after the guard is cleared, rather than once per pass.
  OnLayoutChanged();
}

// This is the first cell's drawn length along the list, after AdjustContentSize, and 0 when there
// is no cell.
int32_t KTX_ImageViewer::GetCellExtent() const {
  const QRect oCell = GetCellRect(0);
  return (c_u32Style & c_u32StyleHorizontal) != 0 ? oCell.width() : oCell.height();
}

void KTX_ImageViewer::FitImageRect(KTX_Image *p_poImage, QRect &p_roRect) {
  int32_t w = 0;
  int32_t h = 0;
  GetImageSize(p_poImage, w, h);
  // The scaled sizes are held in 64 bits so the cross products below cannot overflow. A zero-size
  // image or an empty rectangle leaves the rectangle unchanged.
  const int64_t i64AspectW = static_cast<int64_t>(w) * c_i32HorizontalScale;
  const int64_t i64AspectH = static_cast<int64_t>(h) * c_i32VerticalScale;
  if (i64AspectW <= 0 || i64AspectH <= 0 || p_roRect.isEmpty()) {
    return;
  }
  const int64_t i64RectW = p_roRect.width();
  const int64_t i64RectH = p_roRect.height();
  // Example: an image of 640x480 in a 400x200 rectangle gives 192000 > 128000. The width becomes
  // 200*640/480 = 266, and the rectangle's left moves right by 67.
  if (i64RectW * i64AspectH > i64RectH * i64AspectW) {
    // Wider than the image: bars left and right.
    const int32_t i32NewW = static_cast<int32_t>(i64RectH * i64AspectW / i64AspectH);
    p_roRect = QRect(p_roRect.left() + (p_roRect.width() - i32NewW) / 2, p_roRect.top(), i32NewW, p_roRect.height());
  } else {
    // Example: 640x480 in 400x400 gives a height of 400*480/640 = 300, with the top moved down by
    // 50.
    const int32_t i32NewH = static_cast<int32_t>(i64RectW * i64AspectH / i64AspectW);
    p_roRect = QRect(p_roRect.left(), p_roRect.top() + (p_roRect.height() - i32NewH) / 2, p_roRect.width(), i32NewH);
  }
}

// The whole image is stretched into the rectangle; its aspect is kept only when the caller has
// fitted the rectangle first.
void KTX_ImageViewer::DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) {
  KTX_GraphicsPainter oGraphics(p_roPainter);
  oGraphics.DrawImage(p_poImage, p_roRect.x(), p_roRect.y(), p_roRect.width(), p_roRect.height(), 0, 0,
                      p_poImage->GetWidth(), p_poImage->GetHeight(), KTX_ROP_SRCCOPY);
}

// Returns the selected cell in viewport coordinates, fitted to its image in single image style. It
// returns an empty rectangle when there is no selection or no laid-out cell.
QRect KTX_ImageViewer::GetSelectedCellRect() {
  const bool bSingle = (c_u32Style & c_u32StyleSingleImage) != 0;
  if (c_i32SelectedIndex < 0) {
    return QRect();
  }
  QRect oRect = GetCellRect(bSingle ? 0 : c_i32SelectedIndex);
  if (oRect.isNull()) {
    return oRect;
  }
  KTX_Image *poImage = GetCellImage(bSingle ? 0 : c_i32SelectedIndex);
  if (bSingle && poImage != nullptr) {
    FitImageRect(poImage, oRect);
  }
  return oRect.translated(-GetScrollPosition());
}

void KTX_ImageViewer::DrawCells(QPainter &p_roPainter) {
  const QRect oClient = viewport()->rect();
  const QPoint oScroll = GetScrollPosition();
  const bool bSingle = (c_u32Style & c_u32StyleSingleImage) != 0;
  const QColor oWindow = palette().color(QPalette::Base);
  // Each area painted for a cell is collected here so that the final fill touches only the rest.
  // Nothing clears the viewport before painting, so every pixel must be painted by this method.
  QRegion oCovered;
  p_roPainter.setClipRect(oClient);
  for (int32_t i = 0; i < c_voCellRects.size(); ++i) {
    QRect oCell = c_voCellRects[i].translated(-oScroll);
    const bool bSelectedFrame = !bSingle && i == c_i32SelectedIndex;
    // In list styles, the selected cell's frame reaches one margin beyond the cell; the single
    // image style draws no frame.
    const QRect oOuter = bSelectedFrame ? oCell.adjusted(-c_i32Margin, -c_i32Margin, c_i32Margin, c_i32Margin) : oCell;
    // The test includes the frame, so a cell that lies just outside the view still has its visible
    // frame edge painted.
    if (!oOuter.intersects(oClient)) {
      continue;
    }
    KTX_Image *poImage = GetCellImage(i);
    // An overlay that returns true owns the whole cell, and no image is drawn under it.
    if (DrawCellOverlay(p_roPainter, oCell, poImage)) {
      oCovered += oCell;
    } else if (poImage != nullptr) {
      QRect oImageRect = oCell;
      // List cells are stretched unless the keep-aspect style is set; a single image is always
      // letterboxed, and the bars are left to the final fill.
      if (bSingle || (c_u32Style & c_u32StyleKeepAspect) != 0) {
        FitImageRect(poImage, oImageRect);
      }
      DrawCellImage(p_roPainter, oImageRect, poImage);
      oCovered += oImageRect;
    } else if ((c_u32Style & c_u32StyleFixedSlots) != 0 && !oCell.isEmpty()) {
      p_roPainter.fillRect(oCell, oWindow);
      p_roPainter.setPen(palette().color(QPalette::Text));
      p_roPainter.setFont(font());
      p_roPainter.drawText(oCell, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(c_strEmptyText));
      oCovered += oCell;
    }
    if (bSelectedFrame) {
      const QColor oFrame = hasFocus() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button);
      // Only the ring between the cell and its frame is filled, so the cell's image is not painted
      // over.
      const QRegion oRing = QRegion(oOuter) - QRegion(oCell);
      p_roPainter.save();
      p_roPainter.setClipRegion(oRing.intersected(oClient));
      p_roPainter.fillRect(oOuter, oFrame);
      p_roPainter.restore();
      oCovered += oRing;
      if (hasFocus()) {
        QStyleOptionFocusRect oOption;
        oOption.initFrom(this);
        oOption.rect = oOuter.adjusted(1, 1, -1, -1);
        oOption.backgroundColor = oFrame;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &oOption, &p_roPainter, this);
      }
    }
  }
  // The rest of the client area, in one fill.
  const QRegion oUncovered = QRegion(oClient) - oCovered;
  if (!oUncovered.isEmpty()) {
    p_roPainter.save();
    p_roPainter.setClipRegion(oUncovered);
    p_roPainter.fillRect(oClient, oWindow);
    p_roPainter.restore();
  }
}

void KTX_ImageViewer::paintEvent(QPaintEvent *p_poEvent) {
  (void)p_poEvent;
  QPainter oPainter(viewport());
  DrawCells(oPainter);
}

void KTX_ImageViewer::resizeEvent(QResizeEvent *p_poEvent) {
  QAbstractScrollArea::resizeEvent(p_poEvent);
  // A new widget size changes both the cell sizes and the scroll ranges.
  RecalcLayout();
}

// The cell rectangles stay in content coordinates, so scrolling needs only a repaint;
// OnLayoutChanged is still called so that a subclass sees the shown area move.
void KTX_ImageViewer::scrollContentsBy(int p_iDx, int p_iDy) {
  (void)p_iDx;
  (void)p_iDy;
  OnLayoutChanged();
  viewport()->update();
}

// Scrolls only when the cell is not wholly shown. It puts the cell at the start of the view, with
// two margins before it in a strip or one in a column; the scroll bar clamps values outside its
// range.
void KTX_ImageViewer::EnsureVisible(int32_t p_i32Index) {
  const QRect oCell = GetCellRect(p_i32Index);
  if (oCell.isNull()) {
    return;
  }
  const QRect oShown = oCell.translated(-GetScrollPosition());
  if (viewport()->rect().contains(oShown)) {
    return;
  }
  if ((c_u32Style & c_u32StyleHorizontal) != 0) {
    horizontalScrollBar()->setValue(oCell.left() - 2 * c_i32Margin);
  } else {
    verticalScrollBar()->setValue(oCell.top() - c_i32Margin);
  }
}

void KTX_ImageViewer::keyPressEvent(QKeyEvent *p_poEvent) {
  const int32_t n = GetCellCount();
  if ((c_u32Style & c_u32StyleSingleImage) != 0 || n <= 0) {
    QAbstractScrollArea::keyPressEvent(p_poEvent);
    return;
  }
  const bool bHorizontal = (c_u32Style & c_u32StyleHorizontal) != 0;
  // A page is the number of whole cell pitches that fit the viewport: a viewport of 500 with a
  // pitch of 260 gives 1. A viewport smaller than one pitch gives 0, so PageUp and PageDown leave
  // an existing selection where it is.
  const int32_t i32Pitch = std::max(1, (bHorizontal ? c_i32CellWidth : c_i32CellHeight));
  const int32_t i32PerPage = (bHorizontal ? viewport()->width() : viewport()->height()) / i32Pitch;
  const int32_t i32Current = c_i32SelectedIndex;
  int32_t i32New = i32Current;
  switch (p_poEvent->key()) {
  case Qt::Key_PageUp:
    i32New = i32Current - i32PerPage;
    break;
  case Qt::Key_PageDown:
    i32New = i32Current + i32PerPage;
    break;
  case Qt::Key_Home:
    i32New = 0;
    break;
  case Qt::Key_End:
    i32New = n - 1;
    break;
  case Qt::Key_Up:
  case Qt::Key_Down:
    // Keys that cross the list direction are passed to the base class.
    if (bHorizontal) {
      QAbstractScrollArea::keyPressEvent(p_poEvent);
      return;
    }
    i32New = i32Current + (p_poEvent->key() == Qt::Key_Up ? -1 : 1);
    break;
  case Qt::Key_Left:
  case Qt::Key_Right:
    if (!bHorizontal) {
      QAbstractScrollArea::keyPressEvent(p_poEvent);
      return;
    }
    i32New = i32Current + (p_poEvent->key() == Qt::Key_Left ? -1 : 1);
    break;
  default:
    QAbstractScrollArea::keyPressEvent(p_poEvent);
    return;
  }
  if (i32New < 0) {
    // Moving back from "no selection" or past the start stays at the first cell.
    i32New = 0;
  }
  // Select clamps a move past the end and notifies: PageDown by 4 from index 3 in 5 cells selects
  // 4. The new selection is then scrolled into view.
  Select(i32New, true);
  EnsureVisible(c_i32SelectedIndex);
  p_poEvent->accept();
}

// Any click takes focus. Only left clicks in list styles select, by testing content coordinates
// against the cells, and a click between cells changes nothing.
void KTX_ImageViewer::mousePressEvent(QMouseEvent *p_poEvent) {
  setFocus(Qt::MouseFocusReason);
  if (p_poEvent->button() != Qt::LeftButton || (c_u32Style & c_u32StyleSingleImage) != 0) {
    return;
  }
  const QPoint oPoint = p_poEvent->position().toPoint() + GetScrollPosition();
  for (int32_t i = 0; i < c_voCellRects.size(); ++i) {
    if (c_voCellRects[i].contains(oPoint)) {
      Select(i, true);
      return;
    }
  }
}

void KTX_ImageViewer::wheelEvent(QWheelEvent *p_poEvent) {
  const bool bHorizontalList = (c_u32Style & c_u32StyleHorizontal) != 0;
  const bool bShift = (p_poEvent->modifiers() & Qt::ShiftModifier) != 0;
  // The wheel scrolls along the list, and Shift switches to the other bar. With no scroll range
  // the event is ignored, so a parent widget can take it.
  QScrollBar *poBar = (bHorizontalList != bShift) ? horizontalScrollBar() : verticalScrollBar();
  if (poBar->maximum() <= poBar->minimum()) {
    p_poEvent->ignore();
    return;
  }
  int iDelta = p_poEvent->angleDelta().y();
  if (iDelta == 0) {
    iDelta = p_poEvent->angleDelta().x();
  }
  // One notch of 120 with a 320 pixel cell moves 20*1*3 = 60 pixels, towards the start for a
  // positive delta. Integer division gives no movement for a delta below 120.
  const int32_t i32Step = (GetCellExtent() / 16) * (iDelta / 120) * 3;
  poBar->setValue(poBar->value() - i32Step);
  p_poEvent->accept();
}

// The selected frame's colour and the focus rectangle depend on focus, so focus changes repaint.
void KTX_ImageViewer::focusInEvent(QFocusEvent *p_poEvent) {
  QAbstractScrollArea::focusInEvent(p_poEvent);
  viewport()->update();
}

void KTX_ImageViewer::focusOutEvent(QFocusEvent *p_poEvent) {
  QAbstractScrollArea::focusOutEvent(p_poEvent);
  viewport()->update();
}

void KTX_ImageViewer::changeEvent(QEvent *p_poEvent) {
  QAbstractScrollArea::changeEvent(p_poEvent);
  // Font and style changes can alter the margin and the scroll bar extent, so the cells are laid
  // out again.
  if (p_poEvent->type() == QEvent::FontChange || p_poEvent->type() == QEvent::StyleChange) {
    RecalcLayout();
    viewport()->update();
  }
}

bool KTX_ImageViewer::viewportEvent(QEvent *p_poEvent) {
  // A viewport resize, for example when a scroll bar appears, lays out again unless RecalcLayout
  // itself caused it.
  if (p_poEvent->type() == QEvent::Resize && !c_bInLayout) {
    RecalcLayout();
  }
  return QAbstractScrollArea::viewportEvent(p_poEvent);
}
