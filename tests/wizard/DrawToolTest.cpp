// The region tool in its window, driven with real mouse events: the hit radii
// of corners, sides and centres, switching outputs, excluded and
// pedestrian-extend regions, dragging corners, the view mapping and what is
// painted.

#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImagePool.h"
#include "model/WizardModel.h"
#include "model/WizardModelViewWindow.h"
#include "runtime/ReturnCode.h"
#include "viewers/DrawToolPedCall.h"
#include "viewers/WizardDrawToolWnd.h"

#include <gtest/gtest.h>

namespace {

using Tool = KTX_DrawToolPedCall;

// Counts the detector notifications the tool sends through the model.
class DetectorChanges : public KTX_WizardModelListener {
public:
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *, int32_t) override {
    if (p_i32Type == KTX_MODEL_CONTENT_CHANGED && p_i32Kind == KTX_MODEL_KIND_DETECTOR) {
      ++count;
    }
  }
  int count = 0;
};

// A 400 x 300 image shown one to one in a window of 500 x 400, with the tool
// attached to a model whose selected sensor owns the detection settings.
class RegionTool : public ::testing::Test {
protected:
  void SetUp() override {
    sensor = ShapeTestSensor(NewTestSensor(), true, 0, 0, 0);
    detection = sensor->GetDetectionSettings();
    model.AddSensor(sensor);
    model.SelectSensor(sensor);
    model.AddListener(&changes);
    model.SetDrawTool(&tool);
    tool.SetDetection(detection);
    tool.SetImageSize(400, 300);
    // A 400 x 300 camera image shown at two screen rows per image row.
    auto *image = new KTX_ImageBitmap();
    ASSERT_EQ(image->Create(400, 300, 24), KTX_RC_OK);
    for (int32_t y = 0; y < 300; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        image->SetPixel(x, y, 0x3C3C3C);
      }
    }
    ASSERT_EQ(pool.Put(image, 0), KTX_RC_OK);
    window.AddStyle(KTX_ImageViewer::c_u32StyleSingleImage);
    window.SetImagePool(&pool);
    window.SetHorizontalScale(1, false);
    window.SetVerticalScale(2, false);
    window.SetSelection(0);
    window.SetDrawTool(&tool);
    model.AddView(&repaint);
    window.resize(560, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_FALSE(window.GetViewRect().isEmpty());
  }
  void TearDown() override {
    model.SetDrawTool(nullptr);
    window.SetImagePool(nullptr);
    pool.Clear();
  }

  KTX_Detector *AddRegion(int32_t p_i32Type, KTX_RegionPoint p_oTopLeft, int32_t p_i32Width, int32_t p_i32Height) {
    KTX_Detector *detector = detection->GetDetectorCount() > 0 ? detection->GetDetector(0) : nullptr;
    if (detector == nullptr) {
      EXPECT_EQ(detection->CreateDetector(p_i32Type, &detector), KTX_RC_OK);
    }
    const KTX_RegionPoint corners[4] = {p_oTopLeft,
                                        {p_oTopLeft.i32X + p_i32Width, p_oTopLeft.i32Y},
                                        {p_oTopLeft.i32X + p_i32Width, p_oTopLeft.i32Y + p_i32Height},
                                        {p_oTopLeft.i32X, p_oTopLeft.i32Y + p_i32Height}};
    EXPECT_EQ(detector->AddRegion(corners), KTX_RC_OK);
    return detector;
  }
  // Where an image point is shown in the viewport.
  QPoint Shown(QPoint p_oImage) {
    return window.ViewToViewport(QPoint(tool.ImageToViewX(p_oImage.x()), tool.ImageToViewY(p_oImage.y())));
  }
  // A left click on the image point p_oImage.
  void Click(QPoint p_oImage, Qt::KeyboardModifiers p_oModifiers = Qt::NoModifier) {
    QTest::mouseClick(window.viewport(), Qt::LeftButton, p_oModifiers, Shown(p_oImage));
  }

  KTX_WizardModel model;
  KTX_Sensor *sensor = nullptr;
  KTX_ConfigDetection *detection = nullptr;
  DetectorChanges changes;
  Tool tool;
  KTX_ImagePool pool;
  KTX_WizardDrawToolWnd window;
  KTX_WizardModelViewWindow repaint{window.viewport()};
};

// The hit tests alone, on a view that shows the image one to one.
Tool *OneToOne(Tool &p_roTool, KTX_ConfigDetection *p_poDetection) {
  p_roTool.SetDetection(p_poDetection);
  p_roTool.SetImageSize(400, 300);
  p_roTool.SetViewRect(0, 0, 400, 300);
  return &p_roTool;
}

struct CornerCase {
  int32_t i32Side;   // distance of the neighbouring corners
  int32_t i32Offset; // distance of the mouse straight left of corner 0
  bool bHit;
};

TEST_F(RegionTool, ACornerIsHitWithinARadiusThatGrowsWithItsNeighbours) {
  // (h - min(h / 3, 20)) / 2: 10 for neighbours 30 away, 35 for 90.
  const CornerCase cases[] = {{30, 10, true}, {30, 11, false}, {90, 35, true}, {90, 36, false}};
  for (const CornerCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.i32Side) + " " + std::to_string(c.i32Offset));
    KTX_Detector *old = detection->GetDetector(0);
    if (old != nullptr) {
      ASSERT_EQ(detection->RemoveDetector(&old), KTX_RC_OK);
    }
    AddRegion(KTX_DETECTOR_PED_CALL, {100, 100}, c.i32Side, c.i32Side);
    Tool plain;
    const Tool::Hover hover = OneToOne(plain, detection)->HitTest(100 - c.i32Offset, 100);
    EXPECT_EQ(hover.i32Kind == Tool::KTX_HOVER_CORNER, c.bHit);
    if (c.bHit) {
      EXPECT_EQ(hover.i32First, 0);
    }
  }
}

TEST_F(RegionTool, ASideIsHitOnlyCloserToItsLineThanAnEighthOfTheMeanDiagonal) {
  AddRegion(KTX_DETECTOR_PED_CALL, {100, 100}, 200, 100);
  Tool plain;
  Tool &tool = *OneToOne(plain, detection);
  // D = sqrt(200^2 + 100^2) = 223.6, D / 8 = 27.95.
  const Tool::Hover near = tool.HitTest(200, 100 - 27);
  EXPECT_EQ(near.i32Kind, Tool::KTX_HOVER_SIDE);
  EXPECT_EQ(near.i32First, 0);
  EXPECT_EQ(near.i32Second, 1);
  EXPECT_EQ(tool.HitTest(200, 100 - 28).i32Kind, Tool::KTX_HOVER_NONE);
  const Tool::Hover centre = tool.HitTest(200, 150);
  EXPECT_EQ(centre.i32Kind, Tool::KTX_HOVER_SIDE);
  EXPECT_EQ(centre.i32First, -1);
  EXPECT_EQ(Tool::HoverOutput(centre), KTX_OUTPUT_PRESENCE);
  EXPECT_EQ(tool.HitTestInside(150, 120).i32Kind, Tool::KTX_HOVER_INSIDE);
  EXPECT_EQ(tool.HitTestInside(350, 120).i32Kind, Tool::KTX_HOVER_NONE);
}

TEST_F(RegionTool, ClicksSwitchPresenceAndSideOutputsOnAndOffAndMarkTheConfigurationModified) {
  KTX_Detector *detector = AddRegion(KTX_DETECTOR_PED_CALL, {100, 100}, 200, 100);
  sensor->SetConfigurationModified(false);
  Click(QPoint(200, 150));
  EXPECT_TRUE(detector->HasOutput(0, KTX_OUTPUT_PRESENCE));
  EXPECT_TRUE(sensor->IsConfigurationModified());
  EXPECT_EQ(changes.count, 1);
  Click(QPoint(200, 150));
  EXPECT_FALSE(detector->HasOutput(0, KTX_OUTPUT_PRESENCE));
  Click(QPoint(300, 150)); // the right side's middle
  EXPECT_TRUE(detector->HasOutput(0, KTX_OUTPUT_SIDE_1));
  Click(QPoint(200, 200)); // the bottom side's middle
  EXPECT_TRUE(detector->HasOutput(0, KTX_OUTPUT_SIDE_2));
  EXPECT_EQ(tool.GetWarningCount(), 0u);

  // What is painted: the green outline and a red arrow on the right side.
  const QImage shot = window.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(Shown(QPoint(150, 100)))), QColor(0, 255, 0));
  bool red = false;
  for (int x = 300; x < 330 && !red; ++x) {
    red = QColor(shot.pixel(Shown(QPoint(x, 150)))) == QColor(255, 0, 0);
  }
  EXPECT_TRUE(red);
}

TEST_F(RegionTool, AnExcludedRegionOnlyLetsOutputsBeSwitchedOffWithoutABeep) {
  KTX_Detector *detector = AddRegion(KTX_DETECTOR_PED_CALL, {100, 100}, 200, 100);
  ASSERT_EQ(detector->ToggleExcluded(0), KTX_RC_OK);
  const int before = changes.count;
  Click(QPoint(300, 150));
  Click(QPoint(200, 150));
  EXPECT_FALSE(detector->HasOutput(0, KTX_OUTPUT_SIDE_1));
  EXPECT_FALSE(detector->HasOutput(0, KTX_OUTPUT_PRESENCE));
  EXPECT_TRUE(detector->HasOutput(0, KTX_OUTPUT_EXCLUDED));
  EXPECT_EQ(changes.count, before);
  EXPECT_EQ(tool.GetWarningCount(), 0u);
  // Yellow outline.
  EXPECT_EQ(QColor(window.viewport()->grab().toImage().pixel(Shown(QPoint(150, 100)))), QColor(255, 255, 0));
}

TEST_F(RegionTool, APedestrianExtendRegionRefusesItsLeftAndRightSidesWithABeep) {
  KTX_Detector *detector = AddRegion(KTX_DETECTOR_PED_EXTEND, {100, 100}, 200, 100);
  sensor->SetConfigurationModified(false);
  Click(QPoint(300, 150));
  Click(QPoint(100, 150));
  EXPECT_FALSE(detector->HasOutput(0, KTX_OUTPUT_SIDE_1));
  EXPECT_FALSE(detector->HasOutput(0, KTX_OUTPUT_SIDE_3));
  EXPECT_EQ(tool.GetWarningCount(), 2u);
  EXPECT_FALSE(sensor->IsConfigurationModified());
  Click(QPoint(200, 100));
  EXPECT_TRUE(detector->HasOutput(0, KTX_OUTPUT_SIDE_0));
}

TEST_F(RegionTool, ACornerDraggedAcrossTheOppositeSideLandsInAConvexRegionOnRelease) {
  KTX_Detector *detector = AddRegion(KTX_DETECTOR_PED_CALL, {100, 100}, 200, 100);
  QTest::mouseMove(window.viewport(), Shown(QPoint(300, 200)));
  QTest::mousePress(window.viewport(), Qt::LeftButton, Qt::NoModifier, Shown(QPoint(300, 200)));
  ASSERT_EQ(tool.GetHover().i32Kind, Tool::KTX_HOVER_CORNER);
  QTest::mouseMove(window.viewport(), Shown(QPoint(250, 120)));
  QTest::mouseMove(window.viewport(), Shown(QPoint(200, 60)));
  EXPECT_EQ(tool.GetHover().i32Kind, Tool::KTX_HOVER_CORNER); // not recomputed while dragging
  // The blue rubber band runs from corner 1 to the mouse.
  const QImage band = window.viewport()->grab().toImage();
  EXPECT_EQ(QColor(band.pixel(Shown(QPoint(250, 80)))), QColor(0, 0, 255));
  QTest::mouseRelease(window.viewport(), Qt::LeftButton, Qt::NoModifier, Shown(QPoint(200, 60)));
  KTX_RegionPoint corners[4];
  detector->GetCorners(0, corners);
  // Still a clockwise convex quadrilateral holding the new corner.
  bool moved = false;
  for (int k = 0; k < 4; ++k) {
    const KTX_RegionPoint a = corners[k], b = corners[(k + 1) % 4], c = corners[(k + 2) % 4];
    const long cross = static_cast<long>(b.i32X - a.i32X) * (c.i32Y - b.i32Y) - static_cast<long>(b.i32Y - a.i32Y) * (c.i32X - b.i32X);
    EXPECT_GE(cross, 0) << k;
    moved = moved || (corners[k] == KTX_RegionPoint{200, 60});
  }
  EXPECT_TRUE(moved);
}

TEST_F(RegionTool, ClicksOutsideTheImageAreNotPassedToTheTool) {
  KTX_Detector *detector = AddRegion(KTX_DETECTOR_PED_CALL, {300, 100}, 99, 100);
  // The corner (399, 100) is near; a click right of the image lies outside the view rectangle.
  const QRect view = window.GetViewRect();
  ASSERT_LT(view.right() + 6, window.viewport()->width());
  QTest::mouseClick(window.viewport(), Qt::LeftButton, Qt::NoModifier,
                    window.ViewToViewport(QPoint(view.right() + 5, Shown(QPoint(399, 100)).y())));
  KTX_RegionPoint corners[4];
  detector->GetCorners(0, corners);
  EXPECT_EQ(corners[1], (KTX_RegionPoint{399, 100}));
}

TEST(DrawToolMapping, ImageAndViewCoordinatesFollowTheViewRectangleAndAZeroSizeLeavesThemAlone) {
  KTX_DrawToolPedCall tool;
  tool.SetViewRect(10, 20, 730, 596);
  EXPECT_EQ(tool.ImageToViewX(100), 100);
  tool.SetImageSize(720, 288);
  EXPECT_EQ(tool.ImageToViewX(100), 110);
  EXPECT_EQ(tool.ImageToViewY(100), 220);
  EXPECT_EQ(tool.ViewToImageY(221), 101); // (201 * 288 / 576) + 0.5 = 101
  EXPECT_EQ(tool.ViewToImageX(110), 100);
  tool.SetViewRect(10, 20, 10, 20);
  EXPECT_EQ(tool.ViewToImageX(55), 55);
}

} // namespace
