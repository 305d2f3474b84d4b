#pragma once
// The viewer of the live pictures: each image is a frame of the two cameras
// side by side, of which it shows both, only the left half or only the right.

#include "viewers/ImageViewerAsync.h"

class KTX_ImageViewerVideo : public KTX_ImageViewerAsync {
public:
  static constexpr int32_t c_i32CameraBoth = 0;
  static constexpr int32_t c_i32CameraLeft = 1;
  static constexpr int32_t c_i32CameraRight = 2;

  explicit KTX_ImageViewerVideo(QWidget *p_poParent = nullptr, int32_t p_i32ControlId = 0);
  ~KTX_ImageViewerVideo() override;

  void SetCamera(int32_t p_i32Camera);
  int32_t GetCamera() const { return c_i32Camera; }

protected:
  void DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) override;
  void GetImageSize(KTX_Image *p_poImage, int32_t &p_ri32Width, int32_t &p_ri32Height) override;

private:
  int32_t c_i32Camera;
};
