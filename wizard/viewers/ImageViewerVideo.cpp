/*
 * Shows one camera's half of side-by-side frames. GetImageSize halves the width so that the base
 * class fits the cell to that half's aspect, and DrawCellImage copies only that half into the
 * cell. Any camera value other than left or right shows the whole frame.
 */
#include "viewers/ImageViewerVideo.h"

#include "imaging/Image.h"
#include "viewers/GraphicsPainter.h"

KTX_ImageViewerVideo::KTX_ImageViewerVideo(QWidget *p_poParent, int32_t p_i32ControlId)
    : KTX_ImageViewerAsync(p_poParent, p_i32ControlId), c_i32Camera(c_i32CameraBoth) {}

KTX_ImageViewerVideo::~KTX_ImageViewerVideo() = default;

void KTX_ImageViewerVideo::SetCamera(int32_t p_i32Camera) { c_i32Camera = p_i32Camera; }

void KTX_ImageViewerVideo::GetImageSize(KTX_Image *p_poImage, int32_t &p_ri32Width, int32_t &p_ri32Height) {
  KTX_ImageViewerAsync::GetImageSize(p_poImage, p_ri32Width, p_ri32Height);
  // For one camera, a 1280×480 frame is fitted as 640×480.
  if (c_i32Camera == c_i32CameraLeft || c_i32Camera == c_i32CameraRight) {
    p_ri32Width /= 2;
  }
}

void KTX_ImageViewerVideo::DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) {
  if (c_i32Camera != c_i32CameraLeft && c_i32Camera != c_i32CameraRight) {
    KTX_ImageViewerAsync::DrawCellImage(p_roPainter, p_roRect, p_poImage);
    return;
  }
  const int32_t w = p_poImage->GetWidth();
  // An odd width gives the extra column to the right half: with w = 1281 the left half covers
  // 0..639 (640 wide), and the right half starts at 640 and is 641 wide.
  const int32_t i32SrcX = c_i32Camera == c_i32CameraLeft ? 0 : w / 2;
  const int32_t i32SrcW = c_i32Camera == c_i32CameraLeft ? w / 2 : w - w / 2;
  KTX_GraphicsPainter oGraphics(p_roPainter);
  oGraphics.DrawImage(p_poImage, p_roRect.x(), p_roRect.y(), p_roRect.width(), p_roRect.height(), i32SrcX, 0, i32SrcW,
                      p_poImage->GetHeight(), KTX_ROP_SRCCOPY);
}
