#pragma once
// An image viewer that shows the progress of an image being fetched: a
// progress bar and a text over the selected cell (hiding its image), or with
// the text-below flag a bar below the image that stays visible.

#include "viewers/ImageViewer.h"

class QProgressBar;

class KTX_ImageViewerAsync : public KTX_ImageViewer {
public:
  explicit KTX_ImageViewerAsync(QWidget *p_poParent = nullptr, int32_t p_i32ControlId = 0);
  ~KTX_ImageViewerAsync() override;

  // Shows the bar from 0 to p_i32Maximum at p_i32Position with the text of
  // p_i32StringId (none for 0); only while a cell is selected.
  void ShowProgress(int32_t p_i32StringId, int32_t p_i32Position, int32_t p_i32Maximum);
  // Moves the bar; a non-zero p_i32StringId also changes the text.
  void SetProgress(int32_t p_i32Position, int32_t p_i32StringId = 0);
  void SetProgressText(int32_t p_i32Position, const std::string &p_strText);
  void HideProgress();
  void SetTextBelow();

  bool IsProgressShown() const;
  const std::string &GetProgressText() const { return c_strProgressText; }
  // The bar, absent until first used.
  QProgressBar *GetProgressBar() const { return c_poProgress; }

protected:
  void DrawCells(QPainter &p_roPainter) override;
  void AdjustContentSize(int32_t &p_ri32Width, int32_t &p_ri32Height) override;
  void OnLayoutChanged() override;
  bool DrawCellOverlay(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) override;

private:
  void PlaceProgress();
  int32_t GetBarHeight() const;

  QProgressBar *c_poProgress;
  std::string c_strProgressText;
  QPoint c_oTextPosition;
  bool c_bTextBelow;
};
