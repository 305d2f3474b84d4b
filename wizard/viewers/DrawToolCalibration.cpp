/*
 * Per-camera view of the stereo calibration. It reads the point set, the seed and the grid opacity
 * from the owning stereo tool and paints them as red crosses, and paints the display image as the
 * background when one is set. Left and right clicks are converted from view to image coordinates
 * and passed back to the owner with this tool's camera index. All calibration state lives in the
 * owner; this class keeps only its camera and image pointers.
 */
#include "viewers/DrawToolCalibration.h"

#include "imaging/CalibrationPointSet.h"
#include "imaging/Image.h"
#include "viewers/DrawToolStereoCalibration.h"
#include "viewers/GraphicsPainter.h"

#include <QPainter>

// Every branch below treats any camera index other than c_i32LeftCamera as the right camera.
KTX_DrawToolCalibration::KTX_DrawToolCalibration(KTX_DrawToolStereoCalibration *p_poOwner, int32_t p_i32Camera)
    : c_i32Camera(p_i32Camera), c_poImage(nullptr), c_poDisplay(nullptr), c_poOwner(p_poOwner) {}

void KTX_DrawToolCalibration::SetImages(KTX_Image *p_poImage, KTX_Image *p_poDisplay) {
  c_poImage = p_poImage;
  c_poDisplay = p_poDisplay;
}

void KTX_DrawToolCalibration::DrawCross(QPainter &p_roPainter, int32_t p_i32X, int32_t p_i32Y, int32_t p_i32Before,
                                        int32_t p_i32After) {
  p_roPainter.drawLine(p_i32X - p_i32Before, p_i32Y, p_i32X + p_i32After, p_i32Y);
  p_roPainter.drawLine(p_i32X, p_i32Y - p_i32Before, p_i32X, p_i32Y + p_i32After);
}

void KTX_DrawToolCalibration::Draw(QPainter &p_roPainter) {
  // Higher opacity makes the crosses larger and bolder: 0 gives arms of 5 and 6 pixels at width 1,
  // and 255 gives 12 and 13 at width 3.
  const int32_t opacity = c_poOwner->GetGridOpacity();
  p_roPainter.save();
  QPen pen(QColor(255, 0, 0));
  pen.setWidth(opacity > 200 ? 3 : 1);
  p_roPainter.setPen(pen);
  const int32_t before = 5 + opacity / 32;
  const int32_t after = 6 + opacity / 32;
  if (const KTX_CalibrationPointSet *points = c_poOwner->GetPointSet()) {
    for (int32_t i = 0; i < points->GetPointCount(); ++i) {
      const KTX_CalibrationPoint &point = points->GetPoint(i);
      // Left positions are kept in 1/256 pixel and rounded here, so 25727 becomes (25727 + 128) >>
      // 8 = 100; right positions are already whole pixels.
      const int32_t x = c_i32Camera == c_i32LeftCamera ? (point.i32LeftX + 128) >> 8 : point.i32RightX;
      const int32_t y = c_i32Camera == c_i32LeftCamera ? (point.i32LeftY + 128) >> 8 : point.i32RightY;
      DrawCross(p_roPainter, ImageToViewX(x), ImageToViewY(y), before, after);
    }
  }
  // The half of an unfinished seed that was clicked in this camera.
  const uint32_t flag = c_i32Camera == c_i32LeftCamera ? KTX_DrawToolStereoCalibration::c_u32SeedLeft
                                                       : KTX_DrawToolStereoCalibration::c_u32SeedRight;
  // Left seed coordinates are used unscaled because a half seed holds the click in whole pixels
  // until both halves exist.
  if (!c_poOwner->IsSeedComplete() && (c_poOwner->GetSeedFlags() & flag) != 0) {
    const KTX_CalibrationPoint seed = c_poOwner->GetSeed();
    const int32_t x = c_i32Camera == c_i32LeftCamera ? seed.i32LeftX : seed.i32RightX;
    const int32_t y = c_i32Camera == c_i32LeftCamera ? seed.i32LeftY : seed.i32RightY;
    DrawCross(p_roPainter, ImageToViewX(x), ImageToViewY(y), 10, 11);
  }
  p_roPainter.restore();
}

bool KTX_DrawToolCalibration::DrawBackground(QPainter &p_roPainter, int32_t p_i32Left, int32_t p_i32Top,
                                             int32_t p_i32Right, int32_t p_i32Bottom) {
  if (c_poDisplay == nullptr) {
    return false;
  }
  KTX_GraphicsPainter graphics(p_roPainter);
  // Stretches the whole display image over the given rectangle. Returning true keeps the viewer
  // from painting the camera image underneath.
  c_poDisplay->DrawOn(graphics, p_i32Left, p_i32Top, p_i32Right - p_i32Left, p_i32Bottom - p_i32Top, 0, 0,
                      c_poDisplay->GetWidth(), c_poDisplay->GetHeight());
  return true;
}

void KTX_DrawToolCalibration::OnLButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) {
  c_poOwner->OnCameraLButtonDown(c_i32Camera, ViewToImageX(p_i32X), ViewToImageY(p_i32Y), p_u32Flags);
}

void KTX_DrawToolCalibration::OnRButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) {
  c_poOwner->OnCameraRButtonDown(c_i32Camera, ViewToImageX(p_i32X), ViewToImageY(p_i32Y), p_u32Flags);
}
