/*
 * Adds a progress display for an image being fetched to the image viewer: a QProgressBar created
 * on first use as a child of the viewport, plus a text the viewer paints itself. PlaceProgress
 * derives the bar's geometry and c_oTextPosition from the selected cell, and OnLayoutChanged
 * repeats that after each layout. DrawCellOverlay blanks the selected cell and writes the text
 * over it; in text-below mode DrawCells writes the text under the bar instead, and
 * AdjustContentSize shrinks the image height to leave room.
 */
#include "viewers/ImageViewerAsync.h"

#include "app/WizardStrings.h"

#include <QPainter>
#include <QProgressBar>

KTX_ImageViewerAsync::KTX_ImageViewerAsync(QWidget *p_poParent, int32_t p_i32ControlId)
    : KTX_ImageViewer(p_poParent, p_i32ControlId), c_poProgress(nullptr), c_bTextBelow(false) {}

KTX_ImageViewerAsync::~KTX_ImageViewerAsync() = default;

bool KTX_ImageViewerAsync::IsProgressShown() const { return c_poProgress != nullptr && !c_poProgress->isHidden(); }

// One and a half font heights, for example 24 px for a 16 px font; PlaceProgress computes the bar
// height with the same formula.
int32_t KTX_ImageViewerAsync::GetBarHeight() const { return 3 * QFontMetrics(font()).height() / 2; }

void KTX_ImageViewerAsync::ShowProgress(int32_t p_i32StringId, int32_t p_i32Position, int32_t p_i32Maximum) {
  // With no selected cell there is nowhere to place the bar, so nothing is created or changed.
  if (GetSelection() < 0) {
    return;
  }
  c_strProgressText = p_i32StringId != 0 ? GetWizardString(p_i32StringId) : std::string();
  if (c_poProgress == nullptr) {
    c_poProgress = new QProgressBar(viewport());
    c_poProgress->setTextVisible(false);
    c_poProgress->hide();
  }
  c_poProgress->setRange(0, p_i32Maximum);
  c_poProgress->setValue(p_i32Position);
  PlaceProgress();
  // RecalcLayout must come after show(), because AdjustContentSize only reserves room below the
  // image while IsProgressShown is true.
  c_poProgress->show();
  if (c_bTextBelow) {
    RecalcLayout();
  }
  viewport()->update();
}

void KTX_ImageViewerAsync::SetProgress(int32_t p_i32Position, int32_t p_i32StringId) {
  if (c_poProgress == nullptr) {
    return;
  }
  c_poProgress->setValue(p_i32Position);
  if (p_i32StringId != 0) {
    c_strProgressText = GetWizardString(p_i32StringId);
    // A new text has a new width, so its centred position must be computed again.
    PlaceProgress();
  }
  // The bar is a widget and repaints itself, but the text is painted by the viewer, so the
  // viewport is repainted only when there is a text.
  if (!c_strProgressText.empty()) {
    viewport()->update();
  }
}

void KTX_ImageViewerAsync::SetProgressText(int32_t p_i32Position, const std::string &p_strText) {
  if (c_poProgress != nullptr) {
    c_poProgress->setValue(p_i32Position);
  }
  c_strProgressText = p_strText;
  PlaceProgress();
  viewport()->update();
}

void KTX_ImageViewerAsync::HideProgress() {
  if (c_poProgress != nullptr) {
    c_poProgress->hide();
    // Once the bar is hidden, the height reserved below the image is given back to it.
    if (c_bTextBelow) {
      RecalcLayout();
    }
  }
  viewport()->update();
}

void KTX_ImageViewerAsync::SetTextBelow() { c_bTextBelow = true; }

void KTX_ImageViewerAsync::AdjustContentSize(int32_t &p_ri32Width, int32_t &p_ri32Height) {
  (void)p_ri32Width;
  if (c_bTextBelow && IsProgressShown()) {
    const int32_t i32Bar = GetBarHeight();
    // Room below the image for the bar and the text above it.
    p_ri32Height = std::max(0, p_ri32Height - i32Bar - 3 * i32Bar / 4 - 2 * QFontMetrics(font()).height());
  }
}

void KTX_ImageViewerAsync::OnLayoutChanged() {
  if (IsProgressShown()) {
    PlaceProgress();
  }
}

void KTX_ImageViewerAsync::PlaceProgress() {
  if (c_poProgress == nullptr) {
    return;
  }
  // The rectangle is in viewport coordinates, which fits the bar because its parent is the
  // viewport.
  const QRect oCell = GetSelectedCellRect();
  const QFontMetrics oMetrics(font());
  const int32_t t = oMetrics.height();
  const int32_t i32Bar = 3 * t / 2;
  int32_t i32BarTop = 0;
  if (c_bTextBelow) {
    // With t = 16 the bar starts 6 px below the cell; otherwise a 200 px cell puts the 24 px bar
    // 88 px below the cell's top.
    i32BarTop = oCell.bottom() + 1 + 3 * t / 8;
  } else {
    i32BarTop = oCell.top() + (oCell.height() - i32Bar) / 2;
  }
  c_poProgress->setGeometry(oCell.left(), i32BarTop, oCell.width(), i32Bar);
  const QString strText = QString::fromStdString(c_strProgressText);
  const int32_t i32TextWidth = oMetrics.horizontalAdvance(strText);
  // The text is centred above the bar, its top one and a half of its height above it.
  c_oTextPosition = QPoint(oCell.left() + (oCell.width() - i32TextWidth) / 2, i32BarTop - 3 * t / 2);
  if (c_bTextBelow) {
    // Below the image the text goes under the bar so that it does not cover the picture.
    c_oTextPosition.setY(i32BarTop + i32Bar + t / 4);
  }
}

bool KTX_ImageViewerAsync::DrawCellOverlay(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) {
  (void)p_poImage;
  if (!IsProgressShown()) {
    return false;
  }
  const bool bSingle = (GetStyle() & c_u32StyleSingleImage) != 0;
  // In single-image mode the selected image is always cell 0; its rectangle is moved into viewport
  // coordinates so it can be compared with the rectangle being drawn.
  const QRect oSelected = GetCellRect(bSingle ? 0 : GetSelection()).translated(-GetScrollPosition());
  if (GetSelection() < 0 || oSelected != p_roRect) {
    return false;
  }
  if (c_bTextBelow) {
    // The image is drawn; the text follows in DrawCells, over the filled room below it.
    return false;
  }
  const QFontMetrics oMetrics(font());
  // Filling the whole cell hides the image, with the bar widget over its middle and the text above
  // it. Adding the ascent turns the text's top into the baseline that drawText expects.
  p_roPainter.fillRect(p_roRect, palette().color(QPalette::Base));
  p_roPainter.setPen(palette().color(QPalette::Text));
  p_roPainter.setFont(font());
  p_roPainter.drawText(c_oTextPosition + QPoint(0, oMetrics.ascent()), QString::fromStdString(c_strProgressText));
  return true;
}

void KTX_ImageViewerAsync::DrawCells(QPainter &p_roPainter) {
  KTX_ImageViewer::DrawCells(p_roPainter);
  if (c_bTextBelow && IsProgressShown() && GetSelection() >= 0 && !c_strProgressText.empty()) {
    // The text lies below the cell, so the clip is widened to the whole viewport before the text
    // is drawn.
    p_roPainter.setClipRect(viewport()->rect());
    p_roPainter.setPen(palette().color(QPalette::Text));
    p_roPainter.setFont(font());
    p_roPainter.drawText(c_oTextPosition + QPoint(0, QFontMetrics(font()).ascent()),
                         QString::fromStdString(c_strProgressText));
  }
}
