// The stereo calibration tool over the generated sample scene, driven with
// real mouse events on its two viewers: the seed in either order, the reach of
// a click, the fine adjustment's messages, deleting and resetting, the grid
// from the fourth point on, and points that land on the scene's known ground
// disparity. Then the Calibration page in the running program: its
// instructions and slider, the debounced re-rendering and the seed index it
// stores when left.

#include "CalibrationScene.h"
#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "app/WizardStrings.h"
#include "buffers/BufferFixed.h"
#include "buffers/BufferHeap.h"
#include "config/ConfigCalibration.h"
#include "config/ConfigSnapshot.h"
#include "imaging/BufferImage.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereoMask.h"
#include "imaging/StereoWorkData.h"
#include "model/WizardModelViewWindow.h"
#include "pages/WizardPageConfigureCalibration.h"
#include "runtime/ReturnCode.h"
#include "viewers/DrawToolStereoCalibration.h"

#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Tool = KTX_DrawToolStereoCalibration;
constexpr int32_t c_i32Left = 0;
constexpr int32_t c_i32Right = 1;

// The waiting-area scene as the sensor's selected snapshot (slot 0).
void GiveScene(KTX_Sensor *p_poSensor, KTX_SampleScene::Kind p_eKind = KTX_SampleScene::WAITING_AREA,
               int32_t p_i32Slot = 0) {
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(KTX_SampleScene::EncodeStacked(p_eKind, KTX_SampleScene::c_i32SampleWidth,
                                           KTX_SampleScene::c_i32SampleHeight, 0, KTX_SampleScene::c_i32SampleQuality,
                                           jpeg),
            KTX_RC_OK);
  KTX_BufferFixed source(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  source.SetStackVariable();
  auto *image = new KTX_ImageJpeg();
  ASSERT_EQ(image->Load(&source), KTX_RC_OK);
  ASSERT_EQ(p_poSensor->SetImage(image, p_i32Slot, true), KTX_RC_OK);
  ASSERT_EQ(p_poSensor->SelectImage(p_i32Slot), KTX_RC_OK);
}

// The bytes of a bitmap image.
std::vector<uint8_t> Bytes(KTX_Image *p_poImage) {
  const KTX_BufferImage *data = p_poImage->GetData();
  return data != nullptr ? std::vector<uint8_t>(data->GetData(), data->GetData() + p_poImage->GetDataSize())
                         : std::vector<uint8_t>();
}

// The tool attached to a model whose selected sensor holds the scene, with its
// camera tools hosted by two viewers that show the pictures one column per
// pixel and two rows per image row.
class CalibrationTool : public ::testing::Test {
protected:
  void SetUp() override {
    sensor = NewTestSensor();
    ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
    GiveScene(sensor);
    W = sensor->GetImageWidth();
    H = sensor->GetImageHeight();
    ASSERT_EQ(W, KTX_SampleScene::c_i32SampleWidth);
    ASSERT_EQ(H, KTX_SampleScene::c_i32SampleHeight);
    model.AddSensor(sensor);
    model.SetDrawTool(&tool);
    model.SelectSensor(sensor);
    ASSERT_EQ(tool.GetPointSet(), sensor->GetCalibrationPoints());
    status.setWordWrap(true);
    tool.SetStatusText(&status);
    const uint32_t slot = static_cast<uint32_t>(sensor->GetSelectedIndex());
    tool.SetImages(sensor->GetSelectedLeftImage(), sensor->GetImagePool()->GetLeftMask(slot),
                   sensor->GetSelectedRightImage(), sensor->GetSelectedMaskImage());
    KTX_Image *pictures[2] = {sensor->GetSelectedLeftImage(), sensor->GetSelectedRightImage()};
    for (int32_t camera = 0; camera < 2; ++camera) {
      ASSERT_EQ(pools[camera].Replace(pictures[camera], 0, false), KTX_RC_OK);
      viewers[camera].AddStyle(KTX_ImageViewer::c_u32StyleSingleImage);
      viewers[camera].SetImagePool(&pools[camera]);
      viewers[camera].SetHorizontalScale(1, false);
      viewers[camera].SetVerticalScale(2, false);
      viewers[camera].SetSelection(0);
      viewers[camera].SetDrawTool(tool.GetCameraTool(camera));
      viewers[camera].resize(W + 40, 2 * H + 40);
      viewers[camera].show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewers[camera]));
      ASSERT_FALSE(viewers[camera].GetViewRect().isEmpty());
    }
    // The seed on textured ground near the picture's centre, the others spread around it.
    static const std::vector<QPoint> spread = TexturedGroundPoints(KTX_SampleScene::WAITING_AREA, W, H, 6);
    ASSERT_EQ(spread.size(), 6u);
    seedRight = spread[0];
    ground.assign(spread.begin() + 1, spread.end());
  }
  void TearDown() override {
    model.SetDrawTool(nullptr);
    for (int32_t camera = 0; camera < 2; ++camera) {
      viewers[camera].SetDrawTool(nullptr);
      viewers[camera].SetImagePool(nullptr);
      pools[camera].Replace(nullptr, 0, false);
    }
  }

  void Click(int32_t p_i32Camera, QPoint p_oImage, Qt::KeyboardModifiers p_oModifiers = Qt::NoModifier) {
    ClickImage(&viewers[p_i32Camera], p_oImage, p_oModifiers);
  }
  void RightClick(int32_t p_i32Camera, QPoint p_oImage, Qt::KeyboardModifiers p_oModifiers = Qt::NoModifier) {
    ClickImage(&viewers[p_i32Camera], p_oImage, p_oModifiers, Qt::RightButton);
  }
  // The true partner of a right-image ground position, rounded to whole left pixels.
  QPoint Partner(QPoint p_oRight) const {
    return QPoint(static_cast<int32_t>(std::lround(TrueLeftX(W, H, p_oRight) / 256)), p_oRight.y());
  }
  // The seed clicked at the picture's centre: left half first, then the right.
  void ClickSeed() {
    Click(c_i32Left, Partner(seedRight));
    Click(c_i32Right, seedRight);
    ASSERT_EQ(Points(), 1);
  }
  // Further points put straight into the set, and the tool following the
  // sensor again: the seed restored from the configuration's seed index.
  void PlacePoints(const std::vector<KTX_CalibrationPoint> &p_roPoints, bool p_bKeepSeed) {
    const KTX_CalibrationPoint seed = p_bKeepSeed ? tool.GetSeed() : KTX_CalibrationPoint{};
    for (const KTX_CalibrationPoint &point : p_roPoints) {
      sensor->GetCalibrationPoints()->AddPoint(point.i32LeftX, point.i32LeftY, point.i32RightX, point.i32RightY);
    }
    int32_t index = -1;
    for (int32_t i = 0; p_bKeepSeed && i < Points(); ++i) {
      index = Point(i) == seed ? i : index;
    }
    sensor->GetCalibrationSettings()->SetSeedPointIndex(index);
    tool.FollowSensor(sensor);
    ASSERT_EQ(tool.GetSeedIndex(), index);
  }
  int32_t Points() const { return sensor->GetCalibrationPointCount(); }
  const KTX_CalibrationPoint &Point(int32_t p_i32Index) const {
    return sensor->GetCalibrationPoints()->GetPoint(p_i32Index);
  }
  QString Text(int32_t p_i32String) const { return QString::fromUtf8(GetWizardString(p_i32String)); }

  KTX_WizardModel model;
  KTX_Sensor *sensor = nullptr;
  int32_t W = 0;
  int32_t H = 0;
  QPoint seedRight;
  std::vector<QPoint> ground;
  Tool tool;
  QLabel status;
  KTX_ImagePool pools[2];
  KTX_WizardDrawToolWnd viewers[2];
};

TEST_F(CalibrationTool, TheSeedIsAddedOnlyOnceBothHalvesAreClickedInEitherOrder) {
  struct Order {
    const char *szName;
    int32_t i32First;
  };
  for (const Order &order : {Order{"left first", c_i32Left}, Order{"right first", c_i32Right}}) {
    SCOPED_TRACE(order.szName);
    RightClick(c_i32Right, seedRight, Qt::ControlModifier); // back to nothing
    ASSERT_EQ(Points(), 0);
    ASSERT_EQ(tool.GetSeedFlags(), 0u);
    EXPECT_EQ(status.text(), Text(152));
    const int32_t second = 1 - order.i32First;
    Click(order.i32First, order.i32First == c_i32Left ? Partner(seedRight) : seedRight);
    EXPECT_EQ(Points(), 0);
    EXPECT_EQ(tool.GetSeedFlags(), order.i32First == c_i32Left ? Tool::c_u32SeedLeft : Tool::c_u32SeedRight);
    EXPECT_EQ(status.text(), Text(152));
    Click(second, second == c_i32Left ? Partner(seedRight) : seedRight);
    ASSERT_EQ(Points(), 1);
    EXPECT_TRUE(tool.IsSeedComplete());
    EXPECT_EQ(tool.GetSeedIndex(), 0);
    EXPECT_EQ(status.text(), Text(153));
    // Refined onto the ground's own disparity.
    EXPECT_TRUE(MatchedOnItsBlocksGround(W, H, Point(0)));
    EXPECT_EQ(Point(0).i32RightX, seedRight.x());
    EXPECT_TRUE(sensor->IsConfigurationModified());
  }
}

TEST_F(CalibrationTool, AClickWithin30PixelsOfAPointMovesItAndFartherAwayAddsOne) {
  // Rows count 720 / 576 = 1.25 times: 23 rows are 28.75 away, 25 rows 31.25.
  struct Reach {
    QPoint oOffset;
    bool bMoves;
  };
  const Reach cases[] = {{{29, 0}, true}, {{31, 0}, false}, {{0, 23}, true}, {{0, 25}, false}, {{0, 0}, true}};
  for (const Reach &c : cases) {
    SCOPED_TRACE(std::to_string(c.oOffset.x()) + "," + std::to_string(c.oOffset.y()));
    sensor->GetCalibrationPoints()->ResetPoints();
    const QPoint right(300, 100);
    PlacePoints({{(right.x() + 20) * 256, right.y() * 256, right.x(), right.y()}}, false);
    Click(c_i32Right, right + c.oOffset, Qt::ShiftModifier);
    ASSERT_EQ(Points(), c.bMoves ? 1 : 2);
    bool there = false;
    for (int32_t i = 0; i < Points(); ++i) {
      there = there || (Point(i).i32RightX == right.x() + c.oOffset.x() && Point(i).i32RightY == right.y() + c.oOffset.y());
    }
    EXPECT_TRUE(there);
    if (c.bMoves) {
      // The left half stays where it was.
      EXPECT_EQ(Point(0).i32LeftX, (right.x() + 20) * 256);
    }
  }
}

TEST_F(CalibrationTool, AFailedFineAdjustmentShowsItsMessageInABoxThatDoesNotBlockAndChangesNothing) {
  ClickSeed();
  const KTX_CalibrationPoint seed = Point(0);
  PlacePoints({{static_cast<int32_t>(TrueLeftX(W, H, ground[0])), ground[0].y() * 256, ground[0].x(), ground[0].y()}},
              true);
  ASSERT_EQ(Points(), 2);
  const KTX_CalibrationPoint placed = Point(1 - tool.GetSeedIndex());
  struct Failure {
    const char *szName;
    int32_t i32Camera;
    QPoint oAt;
    int32_t i32String;
  };
  const Failure cases[] = {
      // The block cannot be placed: the left search would leave the picture.
      {"near the right border", c_i32Right, QPoint(W - 5, 150), 202},
      {"near the top", c_i32Right, QPoint(200, 3), 203},
      {"near the bottom", c_i32Right, QPoint(200, H - 3), 203},
      // Moving a point's left half 12 rows below its partner: the search
      // reaches 4 rows up, and the best match lies on the range's border.
      {"no match in the range", c_i32Left, QPoint(placed.i32LeftX / 256, placed.i32LeftY / 256 + 12), 204},
  };
  for (const Failure &c : cases) {
    SCOPED_TRACE(c.szName);
    Click(c.i32Camera, c.oAt);
    QMessageBox *box = tool.GetMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), Text(c.i32String));
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(Points(), 2);
    EXPECT_EQ(Point(tool.GetSeedIndex()), seed);
    EXPECT_EQ(Point(1 - tool.GetSeedIndex()), placed);
    box->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return tool.GetMessageBox() == nullptr; }));
  }
}

TEST_F(CalibrationTool, RightClicksDeleteResetAndRecomputeButNeverTakeTheSeedOrTheLastPoint) {
  ClickSeed();
  // The seed alone: neither it nor the last point goes.
  RightClick(c_i32Right, seedRight);
  EXPECT_EQ(Points(), 1);
  std::vector<KTX_CalibrationPoint> extra;
  for (const QPoint &p : std::vector<QPoint>(ground.begin(), ground.begin() + 4)) {
    extra.push_back({static_cast<int32_t>(TrueLeftX(W, H, p)), p.y() * 256, p.x(), p.y()});
  }
  PlacePoints(extra, true);
  ASSERT_EQ(Points(), 5);
  const KTX_CalibrationPoint seed = Point(tool.GetSeedIndex());

  struct Action {
    const char *szName;
    QPoint oAt;
    Qt::KeyboardModifiers oModifiers;
    int32_t i32Points;     // afterwards
    int32_t i32Recomputed; // mapping rebuilds it caused
  };
  const Action actions[] = {
      {"the seed stays", seedRight, Qt::NoModifier, 5, 0},
      {"a point near the click goes", ground[3] + QPoint(10, 5), Qt::NoModifier, 4, 1},
      {"nothing near: nothing happens", QPoint(40, 270), Qt::NoModifier, 4, 0},
      {"Shift recomputes", QPoint(40, 270), Qt::ShiftModifier, 4, 1},
      {"below four points no mapping", ground[2], Qt::NoModifier, 3, 0},
      {"Ctrl starts again", QPoint(40, 270), Qt::ControlModifier, 0, 0},
  };
  for (const Action &a : actions) {
    SCOPED_TRACE(a.szName);
    const int32_t before = sensor->GetRecomputeCount();
    RightClick(c_i32Right, a.oAt, a.oModifiers);
    EXPECT_EQ(Points(), a.i32Points);
    EXPECT_EQ(sensor->GetRecomputeCount() - before, a.i32Recomputed);
    if (a.i32Points > 0) {
      EXPECT_EQ(Point(tool.GetSeedIndex()), seed);
    }
  }
  EXPECT_EQ(tool.GetSeedFlags(), 0u);
  EXPECT_EQ(tool.GetSeedIndex(), -1);
  EXPECT_EQ(status.text(), Text(152));
}

TEST_F(CalibrationTool, ClicksOnTheSeedBeepAndAClickOnAPointsOwnPositionKeepsTheCount) {
  ClickSeed();
  const KTX_CalibrationPoint seed = Point(0);
  Click(c_i32Right, seedRight + QPoint(3, 0));
  EXPECT_EQ(tool.GetWarningCount(), 1u);
  EXPECT_EQ(Point(0), seed);
  const QPoint right(200, 200);
  Click(c_i32Right, right, Qt::ShiftModifier);
  ASSERT_EQ(Points(), 2);
  // The same right position again, exactly: the point stays the only one there.
  Click(c_i32Right, right, Qt::ShiftModifier);
  EXPECT_EQ(Points(), 2);
}

TEST_F(CalibrationTool, GroundPointsClickedInTheRightPictureLandOnTheScenesDisparityAndTheFourthBringsTheGrid) {
  ClickSeed();
  // Clicked on the right only, a point's partner is searched from the
  // picture's one global offset: 32 positions from 12 pixels short of it, a
  // match on positions 1 to 30 taken, so ground 11 pixels less to 18 more;
  // less the 1.7 pixels the matched block's rows span either side of the
  // point. On field pictures the ground's disparity runs from 4 to 29 pixels,
  // wider than that, so the points are spread over the ground within reach:
  // three besides the seed, the last of them the fourth point, which brings the grid.
  ASSERT_TRUE(sensor->GetStereoWorkData()->IsOffsetComputed());
  const int32_t offset = sensor->GetStereoWorkData()->GetOffsetX();
  const std::vector<QPoint> reachable =
      TexturedGroundPoints(KTX_SampleScene::WAITING_AREA, W, H, 4, offset - 11 + 2, offset + 18 - 2);
  ASSERT_EQ(reachable.size(), 4u);
  ASSERT_EQ(reachable[0], seedRight);
  ground.assign(reachable.begin() + 1, reachable.end());
  const std::vector<uint8_t> plainLeft = Bytes(tool.GetLeftTool()->GetDisplayImage());
  for (size_t n = 0; n < ground.size(); ++n) {
    SCOPED_TRACE(std::to_string(ground[n].x()) + "," + std::to_string(ground[n].y()));
    const int32_t recomputed = sensor->GetRecomputeCount();
    Click(c_i32Right, ground[n]);
    ASSERT_EQ(tool.GetMessageBox(), nullptr) << tool.GetMessageBox()->text().toStdString();
    ASSERT_EQ(Points(), static_cast<int32_t>(n) + 2);
    if (Points() < 4) {
      EXPECT_EQ(status.text(), Text(153));
      EXPECT_EQ(sensor->GetRecomputeCount(), recomputed);
      tool.RenderDisplayImage();
      EXPECT_EQ(Bytes(tool.GetLeftTool()->GetDisplayImage()), plainLeft) << "no grid below four points";
    } else {
      EXPECT_EQ(status.text(), Text(154));
      EXPECT_EQ(sensor->GetRecomputeCount(), recomputed + 1);
    }
  }
  for (int32_t i = 0; i < Points(); ++i) {
    const KTX_CalibrationPoint &p = Point(i);
    SCOPED_TRACE(std::to_string(p.i32RightX) + "," + std::to_string(p.i32RightY));
    EXPECT_TRUE(MatchedOnItsBlocksGround(W, H, p));
  }

  // The grid: straight in the left picture, carried through the mapping in
  // the right one, and the two agree on the ground.
  tool.SetGridOpacity(255);
  tool.RenderDisplayImage();
  auto *left = dynamic_cast<KTX_ImageBitmap *>(tool.GetLeftTool()->GetDisplayImage());
  auto *right = dynamic_cast<KTX_ImageBitmap *>(tool.GetRightTool()->GetDisplayImage());
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(Bytes(left), plainLeft);
  // With full opacity a vertical grid line's pixel is its brightness: line k
  // has |(k mod 6) - 2| * 85. The middle column of cell k lies on line k.
  const int32_t cw = W / 16;
  const int32_t row = H / 2 + 5; // away from the horizontal lines
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t x = k * cw + cw / 2;
    const uint32_t expected = static_cast<uint32_t>(std::abs((k % 6) - 2) * 85);
    EXPECT_EQ(left->GetPixel(x, row) & 0xFF, expected) << k;
  }
  // Where the right picture sees ground, its grid lines lie where the left
  // picture's lie at the partner: compared well inside the left's vertical lines.
  const QPoint at(ground[0]);
  const int32_t shift = static_cast<int32_t>(std::lround(TrueLeftX(W, H, at) / 256)) - at.x();
  const int32_t stored = H - 1 - at.y();
  int32_t compared = 0, agree = 0;
  for (int32_t x = at.x() - 60; x <= at.x() + 60; ++x) {
    const int32_t m = (x + shift) % cw;
    if (m < 18 || m > 26) {
      continue;
    }
    ++compared;
    agree += right->GetPixel(x, stored) == left->GetPixel(x + shift, stored);
  }
  EXPECT_GT(compared, 10);
  EXPECT_EQ(agree, compared);
  // Pixels without a partner are greyed: the right picture's rightmost columns
  // show ground the left camera does not see.
  auto *picture = dynamic_cast<KTX_ImageBitmap *>(sensor->GetSelectedRightImage());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(right->GetPixel(W - 2, H / 2) & 0xFF, (picture->GetPixel(W - 2, H / 2) & 0xFF) / 3);

  // The crosses are painted in red over the display image.
  const QImage shot = viewers[c_i32Right].viewport()->grab().toImage();
  const QPoint cross = viewers[c_i32Right].ViewToViewport(
      QPoint(tool.GetRightTool()->ImageToViewX(ground[0].x() + 5), tool.GetRightTool()->ImageToViewY(ground[0].y())));
  EXPECT_EQ(QColor(shot.pixel(cross)), QColor(255, 0, 0));
}

// ---- The seed point when the calibration is recomputed ----

constexpr int32_t c_i32SceneW = KTX_SampleScene::c_i32SampleWidth;
constexpr int32_t c_i32SceneH = KTX_SampleScene::c_i32SampleHeight;

// The ground point seen at right position p_oRight, its left position where the scene puts it.
KTX_CalibrationPoint GroundPoint(QPoint p_oRight) {
  return {static_cast<int32_t>(std::lround(TrueLeftX(c_i32SceneW, c_i32SceneH, p_oRight))), p_oRight.y() * 256,
          p_oRight.x(), p_oRight.y()};
}

// A configuration file with the waiting-area scene as snapshot 0, the points
// and the seed (one of the points) as its seed point.
KTX_BufferHeap *SceneConfiguration(const std::vector<KTX_CalibrationPoint> &p_roPoints,
                                   const KTX_CalibrationPoint &p_roSeed) {
  std::unique_ptr<KTX_Sensor> author(NewTestSensor());
  EXPECT_EQ(author->CreateNewConfiguration(), KTX_RC_OK);
  std::vector<uint8_t> jpeg;
  EXPECT_EQ(KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, c_i32SceneW, c_i32SceneH, 0,
                                           KTX_SampleScene::c_i32SampleQuality, jpeg),
            KTX_RC_OK);
  EXPECT_EQ(author->GetSnapshotSettings(0)->SetImage(jpeg.data(), static_cast<uint32_t>(jpeg.size()), c_i32SceneW,
                                                     2 * c_i32SceneH, KTX_SNAPSHOT_FORMAT_JPEG),
            KTX_RC_OK);
  for (const KTX_CalibrationPoint &p : p_roPoints) {
    author->GetCalibrationPoints()->AddPoint(p.i32LeftX, p.i32LeftY, p.i32RightX, p.i32RightY);
  }
  int32_t seed = -1;
  for (int32_t i = 0; i < author->GetCalibrationPointCount(); ++i) {
    seed = author->GetCalibrationPoints()->GetPoint(i) == p_roSeed ? i : seed;
  }
  EXPECT_GE(seed, 0);
  author->GetCalibrationSettings()->SetSeedPointIndex(seed);
  auto *file = new KTX_BufferHeap();
  EXPECT_EQ(author->SerializeConfiguration(file, false), KTX_RC_OK);
  return file;
}

// Three ground points around the picture's centre and the seed nearest to it.
std::vector<QPoint> SeedAndGround() {
  static const std::vector<QPoint> spread =
      TexturedGroundPoints(KTX_SampleScene::WAITING_AREA, c_i32SceneW, c_i32SceneH, 4);
  return spread;
}

TEST(CalibrationRecompute, ALoadedSeedPlacedSlightlyOffLandsOnTheGroundsDisparityAndStaysTheSeed) {
  const std::vector<QPoint> spread = SeedAndGround();
  ASSERT_EQ(spread.size(), 4u);
  struct Case {
    const char *szName;
    int32_t i32ErrorX, i32ErrorY; // 1/256 pixel
  };
  const Case cases[] = {
      {"5 px right", 5 * 256, 0},
      {"4 px left, 2 rows low", -4 * 256, 2 * 256},
      {"fractions up", 666, -300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    std::vector<KTX_CalibrationPoint> points;
    for (const QPoint &p : spread) {
      points.push_back(GroundPoint(p));
    }
    points[0].i32LeftX += c.i32ErrorX;
    points[0].i32LeftY += c.i32ErrorY;
    std::unique_ptr<KTX_Sensor> sensor(NewTestSensor());
    ASSERT_EQ(sensor->LoadConfiguration(SceneConfiguration(points, points[0])), KTX_RC_OK);
    ASSERT_EQ(sensor->GetImageWidth(), c_i32SceneW);
    ASSERT_EQ(sensor->GetCalibrationPointCount(), 4);
    const int32_t index = sensor->GetCalibrationSettings()->GetSeedPointIndex();
    ASSERT_GE(index, 0);
    const KTX_CalibrationPoint seed = sensor->GetCalibrationPoints()->GetPoint(index);
    EXPECT_EQ(seed.i32RightX, spread[0].x());
    EXPECT_EQ(seed.i32RightY, spread[0].y());
    EXPECT_TRUE(MatchedOnItsBlocksGround(c_i32SceneW, c_i32SceneH, seed));
    // Still the seed for the tool, and the one the global offset comes from.
    EXPECT_EQ(sensor->GetStereoWorkData()->GetSeed(), seed);
    EXPECT_TRUE(sensor->GetStereoWorkData()->IsMappingBuilt());
    // The other points are the user's and stay as loaded.
    for (int32_t i = 0; i < 4; ++i) {
      if (i != index) {
        const KTX_CalibrationPoint &p = sensor->GetCalibrationPoints()->GetPoint(i);
        EXPECT_EQ(p, GroundPoint(QPoint(p.i32RightX, p.i32RightY))) << i;
      }
    }
    EXPECT_FALSE(sensor->IsConfigurationModified());
    // Refining a refined seed finds it where it is.
    ASSERT_EQ(sensor->RecomputeCalibration(), KTX_RC_OK);
    EXPECT_EQ(sensor->GetCalibrationPoints()->GetPoint(index), seed);
    EXPECT_EQ(sensor->GetStereoWorkData()->GetSeed(), seed);
  }
}

TEST(CalibrationRecompute, ASeedTheMatchingCannotPlaceStaysAsLoadedAndTheMappingIsStillBuilt) {
  const std::vector<QPoint> spread = SeedAndGround();
  ASSERT_EQ(spread.size(), 4u);
  struct Case {
    const char *szName;
    QPoint oRight;
    int32_t i32Expected;
  };
  const Case cases[] = {
      {"on the top rows", QPoint(c_i32SceneW / 2, 2), KTX_RC_CAL_FINE_ADJUST_ROW_FAILED},
      {"at the right border", QPoint(c_i32SceneW - 3, c_i32SceneH / 2), KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    std::vector<KTX_CalibrationPoint> points{GroundPoint(c.oRight)};
    points[0].i32LeftX += 3 * 256 + 17; // off, and not on a whole pixel
    for (size_t i = 1; i < spread.size(); ++i) {
      points.push_back(GroundPoint(spread[i]));
    }
    std::unique_ptr<KTX_Sensor> sensor(NewTestSensor());
    ASSERT_EQ(sensor->LoadConfiguration(SceneConfiguration(points, points[0])), KTX_RC_OK);
    ASSERT_EQ(sensor->GetCalibrationPointCount(), 4);
    const int32_t index = sensor->GetCalibrationSettings()->GetSeedPointIndex();
    ASSERT_GE(index, 0);
    const KTX_CalibrationPoint &seed = sensor->GetCalibrationPoints()->GetPoint(index);
    EXPECT_EQ(seed, points[0]);
    for (const KTX_CalibrationPoint &p : points) {
      int32_t found = 0;
      for (int32_t i = 0; i < 4; ++i) {
        found += sensor->GetCalibrationPoints()->GetPoint(i) == p;
      }
      EXPECT_EQ(found, 1) << p.i32RightX << "," << p.i32RightY;
    }
    KTX_StereoWorkData *stereo = sensor->GetStereoWorkData();
    EXPECT_EQ(stereo->GetSeed(), points[0]);
    EXPECT_TRUE(stereo->IsMappingBuilt());
    EXPECT_GT(sensor->GetCalibrationPoints()->GetTriangulation().GetTriangleCount(), 0);
    EXPECT_FALSE(sensor->IsConfigurationModified());
    // The seed is indeed out of the matching's reach, and recomputing again changes nothing.
    KTX_CalibrationPoint candidate{(points[0].i32LeftX + 128) >> 8, (points[0].i32LeftY + 128) >> 8,
                                   points[0].i32RightX, points[0].i32RightY};
    EXPECT_EQ(stereo->FineAdjust(&candidate, false), c.i32Expected);
    EXPECT_EQ(sensor->RecomputeCalibration(), KTX_RC_OK);
    EXPECT_EQ(sensor->GetCalibrationPoints()->GetPoint(index), points[0]);
    EXPECT_EQ(stereo->GetSeed(), points[0]);
  }
}

// ---- The Calibration page in the running program ----

using Page = KTX_WizardPageConfigureCalibration;

class CalibrationPage : public ::testing::Test {
protected:
  // The scene's sensor selected, with p_i32Points ground points put into its
  // set (the first one the seed), and the page shown.
  void Open(int32_t p_i32Points) {
    ASSERT_TRUE(wizard.Start());
    sensor = NewTestSensor();
    ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
    GiveScene(sensor);
    W = sensor->GetImageWidth();
    H = sensor->GetImageHeight();
    static const std::vector<QPoint> spread = TexturedGroundPoints(KTX_SampleScene::WAITING_AREA, W, H, 6);
    ASSERT_GE(static_cast<int32_t>(spread.size()), p_i32Points);
    for (int32_t i = 0; i < p_i32Points; ++i) {
      sensor->GetCalibrationPoints()->AddPoint(static_cast<int32_t>(TrueLeftX(W, H, spread[i])), spread[i].y() * 256,
                                               spread[i].x(), spread[i].y());
    }
    sensor->SetConfigurationModified(false);
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    Show();
  }
  void Show() {
    ClickLink(wizard.Links(), "Calibration");
    ASSERT_EQ(wizard.Visible(), "Calibration");
    page = dynamic_cast<Page *>(wizard.Host()->GetVisiblePage());
    ASSERT_NE(page, nullptr);
  }
  // Waits for the debounce timer to run out.
  bool Settled() {
    return ProcessEventsUntil([&] { return !page->GetTimer()->isActive(); }, 5000);
  }
  std::vector<uint8_t> RightDisplay() { return Bytes(page->GetTool()->GetRightTool()->GetDisplayImage()); }

  RunningWizard wizard;
  KTX_Sensor *sensor = nullptr;
  Page *page = nullptr;
  int32_t W = 0;
  int32_t H = 0;
};

TEST_F(CalibrationPage, WithoutPointsItShowsTheFirstInstructionTheTwoPicturesSideBySideAndADisabledSlider) {
  Open(0);
  EXPECT_EQ(page->GetInstructions()->text(), QString::fromUtf8(GetWizardString(152)));
  EXPECT_FALSE(page->GetOpacitySlider()->isEnabled());
  EXPECT_FALSE(page->GetOpacityLabel()->isEnabled());
  EXPECT_EQ(page->GetOpacityLabel()->text(), "Show calibration:");
  EXPECT_EQ(page->GetOpacitySlider()->value(), KTX_DrawToolStereoCalibration::c_i32DefaultOpacity);
  EXPECT_EQ(page->GetOpacitySlider()->maximum(), 255);
  const QRect left = page->GetViewer(0)->geometry(), right = page->GetViewer(1)->geometry();
  EXPECT_LT(left.right(), right.left());
  EXPECT_EQ(left.top(), right.top());
  EXPECT_EQ(page->GetViewer(0)->GetImagePool()->Get(0), sensor->GetSelectedLeftImage());
  EXPECT_EQ(page->GetViewer(1)->GetImagePool()->Get(0), sensor->GetSelectedRightImage());
  EXPECT_EQ(page->GetViewer(0)->GetDrawTool(), page->GetTool()->GetLeftTool());
  EXPECT_EQ(page->GetViewer(1)->GetDrawTool(), page->GetTool()->GetRightTool());
  ASSERT_TRUE(Settled());
  EXPECT_EQ(page->GetRenderCount(), 0);
}

TEST_F(CalibrationPage, SeveralSliderMovesRenderTheGridOnce50MillisecondsAfterTheLast) {
  Open(5);
  EXPECT_TRUE(page->GetOpacitySlider()->isEnabled());
  EXPECT_EQ(page->GetInstructions()->text(), QString::fromUtf8(GetWizardString(154)));
  // Entering with points renders once, after the points' delay.
  EXPECT_EQ(page->GetTimer()->interval(), Page::c_i32PointsDelayMs);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(page->GetRenderCount(), 1);
  const std::vector<uint8_t> before = RightDisplay();
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(page->GetOpacitySlider(), Qt::Key_PageUp);
    EXPECT_EQ(page->GetRenderCount(), 1);
    EXPECT_TRUE(page->GetTimer()->isActive());
  }
  EXPECT_EQ(page->GetTimer()->interval(), Page::c_i32SliderDelayMs);
  EXPECT_EQ(page->GetTool()->GetGridOpacity(), page->GetOpacitySlider()->value());
  EXPECT_GT(page->GetOpacitySlider()->value(), KTX_DrawToolStereoCalibration::c_i32DefaultOpacity);
  EXPECT_EQ(RightDisplay(), before) << "not before the timer";
  ASSERT_TRUE(Settled());
  EXPECT_EQ(page->GetRenderCount(), 2);
  EXPECT_NE(RightDisplay(), before);
}

TEST_F(CalibrationPage, LeavingAfterClickingTheSeedStoresItsIndexOnceAndMarksTheConfigurationModified) {
  Open(0);
  ASSERT_EQ(sensor->GetCalibrationSettings()->GetSeedPointIndex(), -1);
  const std::vector<QPoint> spread = TexturedGroundPoints(KTX_SampleScene::WAITING_AREA, W, H, 1);
  ClickImage(page->GetViewer(0), QPoint(static_cast<int32_t>(std::lround(TrueLeftX(W, H, spread[0]) / 256)), spread[0].y()));
  ClickImage(page->GetViewer(1), spread[0]);
  ASSERT_EQ(sensor->GetCalibrationPointCount(), 1);
  EXPECT_EQ(page->GetInstructions()->text(), QString::fromUtf8(GetWizardString(153)));
  sensor->SetConfigurationModified(false);
  ClickLink(wizard.Links(), "Layout");
  ASSERT_EQ(wizard.Current(), "Layout");
  EXPECT_EQ(sensor->GetCalibrationSettings()->GetSeedPointIndex(), 0);
  EXPECT_TRUE(sensor->IsConfigurationModified());

  sensor->SetConfigurationModified(false);
  Show();
  ClickLink(wizard.Links(), "Layout");
  ASSERT_EQ(wizard.Current(), "Layout");
  EXPECT_EQ(sensor->GetCalibrationSettings()->GetSeedPointIndex(), 0);
  EXPECT_FALSE(sensor->IsConfigurationModified());
}

TEST_F(CalibrationPage, AnotherSnapshotReplacesBothPicturesAndIsRenderedAfterThePointsDelay) {
  Open(5);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(page->GetRenderCount(), 1);
  GiveScene(sensor, KTX_SampleScene::ON_CROSSING, 1);
  wizard.Model()->SelectImage(0);
  wizard.Model()->SelectImage(1);
  EXPECT_EQ(page->GetViewer(0)->GetImagePool()->Get(0), sensor->GetSelectedLeftImage());
  EXPECT_EQ(page->GetViewer(1)->GetImagePool()->Get(0), sensor->GetSelectedRightImage());
  EXPECT_EQ(page->GetTool()->GetRightTool()->GetImage(), sensor->GetSelectedRightImage());
  // Plain until the timer: the display starts as a copy of the new picture.
  auto *picture = dynamic_cast<KTX_ImageBitmap *>(sensor->GetSelectedRightImage());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(RightDisplay(), Bytes(picture));
  EXPECT_EQ(page->GetTimer()->interval(), Page::c_i32PointsDelayMs);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(page->GetRenderCount(), 2);
  EXPECT_NE(RightDisplay(), Bytes(picture));
}

} // namespace
