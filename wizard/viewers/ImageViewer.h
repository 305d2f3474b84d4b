#pragma once
// The control that shows the images of an image pool: one image large, or all
// of them as a scrollable vertical list or horizontal strip of cells with one
// selected cell. Pages and the draw tools derive from it to draw over images.
//
// Painting never flickers: the background is not erased, each image is drawn
// with one stretched copy into its cell and everything no cell covers is
// filled once, as one region.

#include <QAbstractScrollArea>
#include <QRect>
#include <QVector>

#include <cstdint>
#include <functional>
#include <string>

class KTX_Image;
class KTX_ImagePool;
class QPainter;

class KTX_ImageViewer : public QAbstractScrollArea {
public:
  // Style bits.
  static constexpr uint32_t c_u32StyleSingleImage = 0x1;
  static constexpr uint32_t c_u32StyleKeepAspect = 0x2;
  static constexpr uint32_t c_u32StyleFixedSlots = 0x4;
  static constexpr uint32_t c_u32StyleHorizontal = 0x8;
  // Code of the notification sent when the user changed the selection.
  static constexpr int32_t c_i32NotifySelectionChanged = -100;

  // Receives the viewer's notifications: its control id and the code.
  using NotifyHandler = std::function<void(int32_t p_i32ControlId, int32_t p_i32Code)>;

  explicit KTX_ImageViewer(QWidget *p_poParent = nullptr, int32_t p_i32ControlId = 0);
  ~KTX_ImageViewer() override;

  void SetNotifyHandler(NotifyHandler p_oHandler) { c_oNotify = std::move(p_oHandler); }
  int32_t GetControlId() const { return c_i32ControlId; }

  // The pool is not owned; it may be absent.
  void SetImagePool(KTX_ImagePool *p_poPool);
  KTX_ImagePool *GetImagePool() const { return c_poImagePool; }
  void SetHorizontalScale(int32_t p_i32Scale, bool p_bUpdate);
  void SetVerticalScale(int32_t p_i32Scale, bool p_bUpdate);
  int32_t GetHorizontalScale() const { return c_i32HorizontalScale; }
  int32_t GetVerticalScale() const { return c_i32VerticalScale; }
  void AddStyle(uint32_t p_u32Flags);
  uint32_t GetStyle() const { return c_u32Style; }
  // Drawn in empty slots of a viewer with fixed slots.
  void SetEmptyText(const std::string &p_strText);
  const std::string &GetEmptyText() const { return c_strEmptyText; }

  int32_t GetSelection() const { return c_i32SelectedIndex; }
  // Selects without notifying; -1 clears the selection.
  void SetSelection(int32_t p_i32Index);

  // Places the cells again and sets the scroll bars (also on every size change).
  void RecalcLayout();

  // Number of cells: 1 for a single image, 4 with fixed slots, otherwise the images present.
  int32_t GetCellCount() const;
  // Cell rectangle in content coordinates (before scrolling).
  QRect GetCellRect(int32_t p_i32Index) const;
  int32_t GetMargin() const { return c_i32Margin; }
  // The cell's image: the pool's image at the cell's index (the selected one for a single image).
  KTX_Image *GetCellImage(int32_t p_i32Cell) const;
  QPoint GetScrollPosition() const;

protected:
  virtual void DrawCells(QPainter &p_roPainter);
  virtual void DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage);
  // Shrinks p_roRect to the image's display aspect, centred.
  virtual void FitImageRect(KTX_Image *p_poImage, QRect &p_roRect);
  virtual void GetImageSize(KTX_Image *p_poImage, int32_t &p_ri32Width, int32_t &p_ri32Height);
  virtual void AdjustContentSize(int32_t &p_ri32Width, int32_t &p_ri32Height);
  virtual void OnLayoutChanged();
  // True when the cell was drawn here and its image is not to be drawn.
  virtual bool DrawCellOverlay(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage);

  // Selects with clamping; with p_bNotify the parent hears of a change.
  void Select(int32_t p_i32Index, bool p_bNotify);
  // The selected cell's rectangle as shown (fitted to the image in single-image mode).
  QRect GetSelectedCellRect();

  void paintEvent(QPaintEvent *p_poEvent) override;
  void resizeEvent(QResizeEvent *p_poEvent) override;
  void scrollContentsBy(int p_iDx, int p_iDy) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;
  void mousePressEvent(QMouseEvent *p_poEvent) override;
  void wheelEvent(QWheelEvent *p_poEvent) override;
  void focusInEvent(QFocusEvent *p_poEvent) override;
  void focusOutEvent(QFocusEvent *p_poEvent) override;
  void changeEvent(QEvent *p_poEvent) override;
  bool viewportEvent(QEvent *p_poEvent) override;

private:
  // Number of selectable indices: 4 with fixed slots, otherwise the images present; 0 without pool.
  int32_t GetSelectableCount() const;
  int32_t GetCellExtent() const;
  void EnsureVisible(int32_t p_i32Index);

  KTX_ImagePool *c_poImagePool;
  QVector<QRect> c_voCellRects;
  int32_t c_i32CellHeight;
  int32_t c_i32CellWidth;
  int32_t c_i32HorizontalScale;
  int32_t c_i32VerticalScale;
  int32_t c_i32Margin;
  int32_t c_i32SelectedIndex;
  uint32_t c_u32Style;
  std::string c_strEmptyText;
  int32_t c_i32ControlId;
  NotifyHandler c_oNotify;
  bool c_bInLayout;
};
