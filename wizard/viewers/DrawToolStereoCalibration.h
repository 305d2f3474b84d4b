#pragma once
// The stereo calibration tool: the user clicks a seed correspondence in both
// camera images, then further ground points in the right image only, whose
// left partners are found by block matching; a click near a point moves it, a
// right click deletes it. From four points on the sensor builds the mapping
// between the pictures, and the tool renders it back as a grid of 16 x 12
// cells over both display images (warped in the right one, with the areas
// without a partner greyed out), so the user sees where the cameras agree.
//
// It follows the model's selected sensor: its point set and stereo work data
// are the sensor's. The page hosts the left camera tool in its left viewer and
// the right camera tool in its right viewer; the model's draw tool is this one.

#include "imaging/CalibrationPoint.h"
#include "viewers/DrawToolCalibration.h"

#include <QMessageBox>
#include <QPointer>

class KTX_CalibrationPointSet;
class KTX_StereoWorkData;
class QLabel;

class KTX_DrawToolStereoCalibration : public KTX_DrawToolWizard {
public:
  // Seed flags: which halves of the seed were clicked.
  static constexpr uint32_t c_u32SeedLeft = 1;
  static constexpr uint32_t c_u32SeedRight = 2;
  static constexpr uint32_t c_u32SeedComplete = c_u32SeedLeft | c_u32SeedRight;
  // A click this close to a point (in image pixels, rows scaled by the frame's aspect) addresses it.
  static constexpr double c_f64NearDistance = 30.0;
  static constexpr int32_t c_i32DefaultOpacity = 32;
  // Instruction strings.
  static constexpr int32_t c_i32StringSeed = 152;
  static constexpr int32_t c_i32StringMorePoints = 153;
  static constexpr int32_t c_i32StringGrid = 154;
  // Grid cells across and down.
  static constexpr int32_t c_i32GridColumns = 16;
  static constexpr int32_t c_i32GridRows = 12;

  KTX_DrawToolStereoCalibration();
  ~KTX_DrawToolStereoCalibration() override;

  KTX_DrawToolCalibration *GetLeftTool() { return &c_oLeft; }
  KTX_DrawToolCalibration *GetRightTool() { return &c_oRight; }
  KTX_DrawToolCalibration *GetCameraTool(int32_t p_i32Camera) { return p_i32Camera == 0 ? &c_oLeft : &c_oRight; }

  void SetModel(KTX_WizardModel *p_poModel) override;
  int32_t OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  void OnImageSizeChanged() override;

  // Takes the sensor's point set and stereo work data (none drops them) and
  // restores the seed from the configuration's seed index.
  void FollowSensor(KTX_Sensor *p_poSensor);
  KTX_CalibrationPointSet *GetPointSet() const { return c_poPoints; }

  // Gives the camera tools their images and starts each display image as a
  // copy of its camera image; the image size becomes the right image's.
  void SetImages(KTX_Image *p_poLeft, KTX_Image *p_poLeftDisplay, KTX_Image *p_poRight, KTX_Image *p_poRightDisplay);
  // Both display images with the grid; nothing with fewer than 4 points.
  void RenderDisplayImage();
  // One display image from its camera image.
  void RenderDisplayImage(KTX_Image *p_poImage, KTX_Image *p_poDisplay, bool p_bRight);

  // The page's instruction text (not owned); it also parents the error messages.
  void SetStatusText(QLabel *p_poStatus);
  int32_t GetGridOpacity() const { return c_i32Opacity; }
  void SetGridOpacity(int32_t p_i32Opacity);

  uint32_t GetSeedFlags() const { return c_u32SeedFlags; }
  bool IsSeedComplete() const { return c_u32SeedFlags == c_u32SeedComplete; }
  // The seed as last clicked (left in 1/256 pixel once complete).
  KTX_CalibrationPoint GetSeed() const;
  // Index of the point equal to the seed in all four values, -1 when there is none.
  int32_t GetSeedIndex() const;
  // The point nearest to an image position of a camera within 30 pixels, -1 when there is none.
  int32_t FindNearestPoint(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y) const;
  // The error message box last raised (none while none is open).
  QMessageBox *GetMessageBox() const { return c_poMessage; }

  // The camera tools' clicks, in image coordinates.
  void OnCameraLButtonDown(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);
  void OnCameraRButtonDown(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Flags);

  // The steps behind the mouse actions.
  void AfterChange();
  void Reset();

private:
  void ShowInstruction(int32_t p_i32String);
  // A fine adjustment's error in a message box that does not block the page.
  void ShowError(int32_t p_i32Result);
  // Notification (1, 5) and a redraw.
  void Announce();

  KTX_DrawToolCalibration c_oLeft;
  KTX_DrawToolCalibration c_oRight;
  KTX_CalibrationPointSet *c_poPoints;
  KTX_StereoWorkData *c_poStereo;
  uint32_t c_u32SeedFlags;
  KTX_Image *c_poLeftImage;
  KTX_Image *c_poRightImage;
  QLabel *c_poStatus;
  int32_t c_i32Opacity;
  QPointer<QMessageBox> c_poMessage;
};
