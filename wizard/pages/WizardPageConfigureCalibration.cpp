/*
 * The two-camera calibration page of the sensor wizard. Two draw-tool viewers show the left and
 * right images of the selected snapshot through page-owned image pools, and each hosts one half of
 * a stereo calibration tool. Model notifications, Activate and slider moves feed PointsChanged or
 * OnSliderMoved. These restart one single-shot timer, so OnTimer renders the grid display images
 * once after a burst of changes and then refreshes the model's views. The model's draw tool is set
 * to this page's tool on Activate, and the viewers host its halves only while the model reports
 * that tool as current.
 */
#include "pages/WizardPageConfigureCalibration.h"

#include "config/ConfigCalibration.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/ImagePoolStereoMask.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>

namespace {

const char *const c_szShowCalibration = "Show calibration:";

} // namespace

KTX_WizardPageConfigureCalibration::KTX_WizardPageConfigureCalibration()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poLeftViewer(nullptr),
      c_poRightViewer(nullptr), c_poLeftView(nullptr), c_poRightView(nullptr), c_poInstructions(nullptr),
      c_poHiddenText(nullptr), c_poOpacityLabel(nullptr), c_poOpacity(nullptr), c_poTimer(new QTimer(this)),
      c_i32RenderCount(0) {
  // Each viewer shows its pool's image 0, one screen pixel per column and two screen rows per row.
  const std::pair<KTX_WizardDrawToolWnd **, KTX_ImagePool *> viewers[] = {{&c_poLeftViewer, &c_oLeftPool},
                                                                         {&c_poRightViewer, &c_oRightPool}};
  // The ids are handed out in array order, so the left viewer gets IDC_LEFT_VIEWER and the right
  // one the next id, IDC_RIGHT_VIEWER.
  int32_t id = IDC_LEFT_VIEWER;
  for (const auto &[viewer, pool] : viewers) {
    *viewer = new KTX_WizardDrawToolWnd(this, id++);
    (*viewer)->SetImagePool(pool);
    (*viewer)->SetHorizontalScale(1, false);
    (*viewer)->SetVerticalScale(2, false);
  }
  // The view wrappers point at the viewers' viewports, so a model refresh repaints the picture
  // area.
  c_poLeftView = new KTX_WizardModelViewWindow(c_poLeftViewer->viewport());
  c_poRightView = new KTX_WizardModelViewWindow(c_poRightViewer->viewport());
  // Single shot: each start() replaces any pending timeout, so only the last change in a burst
  // triggers a render.
  c_poTimer->setSingleShot(true);
  connect(c_poTimer, &QTimer::timeout, this, [this] { OnTimer(); });
}

KTX_WizardPageConfigureCalibration::~KTX_WizardPageConfigureCalibration() {
  // The model's draw tool is reset only while it is still this page's tool, so another page's tool
  // is left in place.
  if (GetModel() != nullptr && GetModel()->GetDrawTool() == &c_oTool) {
    GetModel()->SetDrawTool(nullptr);
  }
  // The pools only borrow the sensor's images.
  for (KTX_WizardDrawToolWnd *viewer : {c_poLeftViewer, c_poRightViewer}) {
    viewer->SetDrawTool(nullptr);
    viewer->SetImagePool(nullptr);
  }
  // Emptying the pools lets go of the images they borrowed from the sensor.
  c_oLeftPool.Replace(nullptr, 0, false);
  c_oRightPool.Replace(nullptr, 0, false);
  // The instructions label is a child widget of the page, so the tool drops its pointer to it
  // before the page goes away.
  c_oTool.SetStatusText(nullptr);
  // The view wrappers are plain objects created by the constructor, so the page deletes them
  // itself.
  delete c_poLeftView;
  delete c_poRightView;
}

bool KTX_WizardPageConfigureCalibration::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->HasSelectedImage();
}

void KTX_WizardPageConfigureCalibration::SetModel(KTX_WizardModel *p_poModel) {
  KTX_WizardPage::SetModel(p_poModel);
  if (p_poModel != nullptr) {
    // Registering the views lets RefreshViews, called from OnTimer, repaint both viewports.
    p_poModel->AddView(c_poLeftView);
    p_poModel->AddView(c_poRightView);
  }
}

void KTX_WizardPageConfigureCalibration::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics metrics(font());
  // Dialog units: x counts quarters of the average character width and y counts eighths of the
  // font height. With 6-pixel characters, the 105-unit viewer width becomes 105 × 6 / 4 = 157
  // pixels.
  const auto dx = [&](int p_iUnits) { return p_iUnits * metrics.averageCharWidth() / 4; };
  const auto dy = [&](int p_iUnits) { return p_iUnits * metrics.height() / 8; };
  const auto place = [&](QWidget *p_poControl, int32_t p_i32Id, int p_iX, int p_iY, int p_iWidth, int p_iHeight,
                         const char *p_szExpression) {
    p_poControl->setProperty("controlId", p_i32Id);
    p_poControl->setGeometry(dx(p_iX), dy(p_iY), dx(p_iWidth), dy(p_iHeight));
    p_poControl->setFont(font());
    BindExpression(p_i32Id, p_szExpression, p_poControl);
  };
  // The two pictures share the page's extra width and take all of its extra height.
  place(c_poLeftViewer, IDC_LEFT_VIEWER, 7, 7, 105, 128, "CX[.5]+CY");
  place(c_poRightViewer, IDC_RIGHT_VIEWER, 115, 7, 105, 128, "X[.5]+CX[.5]+CY");
  for (KTX_WizardDrawToolWnd *viewer : {c_poLeftViewer, c_poRightViewer}) {
    viewer->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // One picture, fitted to the window at its two screen rows per image row.
    viewer->AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect);
  }
  c_poHiddenText = new QLabel(this);
  // The hidden label and the instructions label take the same rectangle; the hidden one is cleared
  // and never shown.
  place(c_poHiddenText, IDC_HIDDEN_TEXT, 7, 140, 213, 50, "CX+Y");
  c_poHiddenText->clear();
  c_poHiddenText->hide();
  c_poInstructions = new QLabel(this);
  place(c_poInstructions, IDC_INSTRUCTIONS, 7, 140, 213, 50, "CX+Y");
  c_poInstructions->setWordWrap(true);
  c_poInstructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  c_oTool.SetStatusText(c_poInstructions);
  c_poOpacityLabel = new QLabel(c_szShowCalibration, this);
  place(c_poOpacityLabel, IDC_OPACITY_LABEL, 7, 196, 72, 10, "Y");
  c_poOpacity = new QSlider(Qt::Horizontal, this);
  place(c_poOpacity, IDC_OPACITY, 82, 194, 138, 14, "Y");
  // The slider covers 0 to 255. It stays disabled until PointsChanged finds at least four points.
  c_poOpacity->setRange(0, 255);
  c_poOpacity->setValue(c_oTool.GetGridOpacity());
  c_poOpacityLabel->setBuddy(c_poOpacity);
  c_poOpacity->setEnabled(false);
  c_poOpacityLabel->setEnabled(false);
  connect(c_poOpacity, &QSlider::valueChanged, this, [this](int p_iValue) { OnSliderMoved(p_iValue); });
}

void KTX_WizardPageConfigureCalibration::Activate() {
  KTX_WizardPage::Activate();
  // The points may have changed on other pages (a configuration read or
  // loaded): the tool takes them, the seed and its instruction afresh.
  KTX_Sensor *sensor = GetSelectedSensor();
  // The tool follows the sensor first, so the opacity read just below and the images it renders
  // belong to this sensor.
  c_oTool.FollowSensor(sensor);
  if (GetModel() != nullptr) {
    GetModel()->SetDrawTool(&c_oTool);
  }
  if (c_poOpacity != nullptr) {
    // The blocker keeps this programmatic value change from reaching OnSliderMoved and restarting
    // the timer.
    const QSignalBlocker quiet(c_poOpacity);
    c_poOpacity->setValue(c_oTool.GetGridOpacity());
  }
  RefreshImages();
  // A sensor that already has its points shows its grid without a click first.
  if (sensor != nullptr) {
    PointsChanged();
  }
}

bool KTX_WizardPageConfigureCalibration::Leave() {
  const bool left = KTX_WizardPage::Leave();
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_ConfigCalibration *calibration = sensor != nullptr ? sensor->GetCalibrationSettings() : nullptr;
  // The seed is written back only while the tool is still working on this sensor's own point set,
  // and the configuration is marked modified only when the index really differs. The base class's
  // answer is returned either way.
  if (calibration != nullptr && c_oTool.GetPointSet() == sensor->GetCalibrationPoints()) {
    const int32_t seed = c_oTool.GetSeedIndex();
    if (seed != calibration->GetSeedPointIndex()) {
      calibration->SetSeedPointIndex(seed);
      sensor->SetConfigurationModified(true);
    }
  }
  return left;
}

void KTX_WizardPageConfigureCalibration::HostTools(bool p_bHost) {
  c_poLeftViewer->SetDrawTool(p_bHost ? c_oTool.GetLeftTool() : nullptr);
  c_poRightViewer->SetDrawTool(p_bHost ? c_oTool.GetRightTool() : nullptr);
}

void KTX_WizardPageConfigureCalibration::RefreshImages() {
  // Selections are cleared before the pools are replaced, so no viewer keeps pointing at an image
  // that is about to be swapped out.
  c_poLeftViewer->SetSelection(-1);
  c_poRightViewer->SetSelection(-1);
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_Image *left = nullptr, *leftDisplay = nullptr, *right = nullptr, *rightDisplay = nullptr;
  if (sensor != nullptr && sensor->HasSelectedImage()) {
    const auto index = static_cast<uint32_t>(sensor->GetSelectedIndex());
    left = sensor->GetSelectedLeftImage();
    right = sensor->GetSelectedRightImage();
    leftDisplay = sensor->GetImagePool()->GetLeftMask(index);
    rightDisplay = sensor->GetSelectedMaskImage();
  }
  c_oLeftPool.Replace(left, 0, false);
  c_oRightPool.Replace(right, 0, false);
  c_oTool.SetImages(left, leftDisplay, right, rightDisplay);
  for (KTX_WizardDrawToolWnd *viewer : {c_poLeftViewer, c_poRightViewer}) {
    // Image 0 is selected only when both cameras have an image; otherwise both viewers stay
    // unselected and only relayout and repaint.
    if (left != nullptr && right != nullptr) {
      viewer->SetSelection(0);
    }
    viewer->RecalcLayout();
    viewer->viewport()->update();
  }
}

void KTX_WizardPageConfigureCalibration::PointsChanged() {
  KTX_Sensor *sensor = GetSelectedSensor();
  // A grid needs at least four points. With fewer, the plain images are shown at once and the
  // slider is disabled, but the timer still restarts so the views get refreshed.
  const bool grid = sensor != nullptr && sensor->GetCalibrationPointCount() >= 4;
  if (!grid) {
    // The plain pictures again: fewer than four points show no grid.
    RefreshImages();
  }
  if (c_poOpacity != nullptr) {
    c_poOpacity->setEnabled(grid);
    c_poOpacityLabel->setEnabled(grid);
  }
  c_poTimer->start(c_i32PointsDelayMs);
}

void KTX_WizardPageConfigureCalibration::OnTimer() {
  c_poTimer->stop();
  KTX_Sensor *sensor = GetSelectedSensor();
  // The point count is checked again at timeout, because points may have been removed during the
  // delay. The views are refreshed even when nothing was rendered.
  if (sensor != nullptr && sensor->GetCalibrationPointCount() >= 4) {
    c_oTool.RenderDisplayImage();
    ++c_i32RenderCount;
  }
  if (GetModel() != nullptr) {
    GetModel()->RefreshViews();
  }
}

void KTX_WizardPageConfigureCalibration::OnSliderMoved(int p_iValue) {
  c_oTool.SetGridOpacity(p_iValue);
  // The shorter delay also replaces a pending 500 ms point delay, so a slider move during that
  // wait makes the render come 50 ms after the move.
  c_poTimer->start(c_i32SliderDelayMs);
}

void KTX_WizardPageConfigureCalibration::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                                      int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  switch (p_i32Kind) {
  case KTX_MODEL_KIND_SENSOR:
    // The model tells its draw tool itself; the tool hears it once either way.
    if (GetModel() == nullptr || GetModel()->GetDrawTool() != &c_oTool) {
      c_oTool.OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
    }
    if (p_i32Type == KTX_MODEL_CHANGED) {
      RefreshImages();
      // Another sensor's points: its grid follows after the usual delay.
      if (p_poObject != nullptr) {
        PointsChanged();
      }
    } else if (p_i32Type == KTX_MODEL_CONTENT_CHANGED && p_poObject != nullptr) {
      PointsChanged();
    }
    break;
  case KTX_MODEL_KIND_IMAGE:
    // The CHANGING announcement comes before the new images exist, so only the later types
    // refresh.
    if (p_i32Type != KTX_MODEL_CHANGING) {
      // New pictures start plain; the grid is rendered over them after the usual delay.
      RefreshImages();
      if (GetSelectedSensor() != nullptr) {
        PointsChanged();
      }
    }
    break;
  case KTX_MODEL_KIND_CALIBRATION_POINTS:
    if (p_i32Type == KTX_MODEL_CONTENT_CHANGED) {
      PointsChanged();
    }
    break;
  case KTX_MODEL_KIND_DRAW_TOOL:
    if (p_i32Type == KTX_MODEL_CHANGED) {
      // The viewers host the tool's halves only when the newly current tool is this page's tool.
      // Any upcoming change unhosts them first, so a tool that is being replaced is never left
      // attached.
      HostTools(p_poObject != nullptr && static_cast<KTX_ModelDrawTool *>(p_poObject) == &c_oTool);
    } else if (p_i32Type == KTX_MODEL_CHANGING) {
      HostTools(false);
    }
    break;
  default:
    break;
  }
}
