#pragma once
// Where the user calibrates the two cameras against each other: the left and
// right camera pictures of the selected snapshot side by side, each hosting
// its camera's calibration tool, a line of instructions the tool keeps up to
// date and, from four points on, the "Show calibration:" slider that sets how
// strongly the grid is drawn. The display images are re-rendered once after a
// burst of changes: 500 ms after the last point change, 50 ms after the last
// slider move.

#include "host/WizardPage.h"
#include "imaging/ImagePool.h"
#include "model/WizardModelViewWindow.h"
#include "viewers/DrawToolStereoCalibration.h"

class KTX_WizardDrawToolWnd;
class QLabel;
class QSlider;
class QTimer;

class KTX_WizardPageConfigureCalibration : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 107;
  static constexpr int32_t IDC_LEFT_VIEWER = 1022;
  static constexpr int32_t IDC_RIGHT_VIEWER = 1023;
  static constexpr int32_t IDC_HIDDEN_TEXT = 1036;
  static constexpr int32_t IDC_INSTRUCTIONS = 1037;
  static constexpr int32_t IDC_OPACITY = 1096;
  static constexpr int32_t IDC_OPACITY_LABEL = 1097;
  // Timer 1's delays after a point change and after a slider move.
  static constexpr int32_t c_i32PointsDelayMs = 500;
  static constexpr int32_t c_i32SliderDelayMs = 50;

  KTX_WizardPageConfigureCalibration();
  ~KTX_WizardPageConfigureCalibration() override;

  // Entered when a sensor is selected and it has a selected image.
  bool CanEnter() override;
  void Activate() override;
  // Stores the seed's index in the configuration when it changed.
  bool Leave() override;
  void SetModel(KTX_WizardModel *p_poModel) override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  KTX_DrawToolStereoCalibration *GetTool() { return &c_oTool; }
  KTX_WizardDrawToolWnd *GetViewer(int32_t p_i32Camera) const { return p_i32Camera == 0 ? c_poLeftViewer : c_poRightViewer; }
  QLabel *GetInstructions() const { return c_poInstructions; }
  QLabel *GetOpacityLabel() const { return c_poOpacityLabel; }
  QSlider *GetOpacitySlider() const { return c_poOpacity; }
  QTimer *GetTimer() const { return c_poTimer; }
  // How often the timer rendered the display images.
  int32_t GetRenderCount() const { return c_i32RenderCount; }

protected:
  void OnInitDialog() override;

private:
  void RefreshImages();
  void PointsChanged();
  void OnTimer();
  void OnSliderMoved(int p_iValue);
  void HostTools(bool p_bHost);

  KTX_DrawToolStereoCalibration c_oTool;
  KTX_ImagePool c_oLeftPool;
  KTX_ImagePool c_oRightPool;
  KTX_WizardDrawToolWnd *c_poLeftViewer;
  KTX_WizardDrawToolWnd *c_poRightViewer;
  KTX_WizardModelViewWindow *c_poLeftView;
  KTX_WizardModelViewWindow *c_poRightView;
  QLabel *c_poInstructions;
  QLabel *c_poHiddenText;
  QLabel *c_poOpacityLabel;
  QSlider *c_poOpacity;
  QTimer *c_poTimer;
  int32_t c_i32RenderCount;
};
