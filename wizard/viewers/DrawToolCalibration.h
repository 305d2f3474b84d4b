#pragma once
// The calibration tool of one camera image: it paints the calibration points
// as crosses over its camera's picture, shows the display image (the picture
// with the calibration grid) instead of the plain picture when it has one, and
// hands the clicks to the stereo tool that owns it, in image coordinates.

#include "viewers/DrawToolWizard.h"

class KTX_DrawToolStereoCalibration;
class KTX_Image;

class KTX_DrawToolCalibration : public KTX_DrawToolWizard {
public:
  static constexpr int32_t c_i32LeftCamera = 0;
  static constexpr int32_t c_i32RightCamera = 1;

  KTX_DrawToolCalibration(KTX_DrawToolStereoCalibration *p_poOwner, int32_t p_i32Camera);

  // Neither image is owned; the display image is drawn in place of the camera image.
  void SetImages(KTX_Image *p_poImage, KTX_Image *p_poDisplay);
  KTX_Image *GetImage() const { return c_poImage; }
  KTX_Image *GetDisplayImage() const { return c_poDisplay; }
  int32_t GetCamera() const { return c_i32Camera; }

  void Draw(QPainter &p_roPainter) override;
  bool DrawBackground(QPainter &p_roPainter, int32_t p_i32Left, int32_t p_i32Top, int32_t p_i32Right,
                      int32_t p_i32Bottom) override;
  void OnLButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) override;
  void OnRButtonDown(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags) override;

private:
  // A cross of the points' red pen from p_i32Before pixels before to p_i32After after the view point.
  static void DrawCross(QPainter &p_roPainter, int32_t p_i32X, int32_t p_i32Y, int32_t p_i32Before,
                        int32_t p_i32After);

  int32_t c_i32Camera;
  KTX_Image *c_poImage;
  KTX_Image *c_poDisplay;
  KTX_DrawToolStereoCalibration *c_poOwner;
};
