#include "ImageTestSupport.h"

#include "buffers/BufferResource.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int32_t W = KTX_SampleScene::c_i32SampleWidth;
constexpr int32_t H = KTX_SampleScene::c_i32SampleHeight;

struct Sample {
  const char *szPrefix;
  KTX_SampleScene::Kind eKind;
};
const Sample c_aoSamples[] = {{"IDR_WAITING_AREA_", KTX_SampleScene::WAITING_AREA},
                              {"IDR_ON_CROSSING_", KTX_SampleScene::ON_CROSSING}};

std::vector<uint8_t> Resource(const std::string &p_strName) {
  KTX_BufferResource resource;
  resource.SetStackVariable();
  if (resource.LoadFromResource(p_strName.c_str(), "SNAPSHOT") != KTX_RC_OK) {
    return {};
  }
  return {resource.GetData(), resource.GetData() + resource.GetCapacity()};
}

// Grey planes (top row first) of both camera halves of a snapshot.
void GreyHalves(const std::vector<uint8_t> &p_rvu8Jpeg, std::vector<uint8_t> &p_rvu8Left,
                std::vector<uint8_t> &p_rvu8Right) {
  KTX_Image *frame = nullptr;
  ASSERT_EQ(CreateImageFromMemory(p_rvu8Jpeg.data(), static_cast<uint32_t>(p_rvu8Jpeg.size()), W, 2 * H,
                                  KTX_IMAGE_FORMAT_JPEG, &frame),
            KTX_RC_OK);
  std::unique_ptr<KTX_Image> frameOwner(frame);
  KTX_Image *left = nullptr;
  KTX_Image *right = nullptr;
  ASSERT_EQ(SplitStereo(frame, &left, &right), KTX_RC_OK);
  std::unique_ptr<KTX_Image> leftOwner(left), rightOwner(right);
  auto planes = std::make_unique<KTX_StereoWorkData>();
  ASSERT_EQ(planes->Refresh(W, H), KTX_RC_OK);
  const int32_t cameras[] = {KTX_StereoWorkData::c_i32LeftCamera, KTX_StereoWorkData::c_i32RightCamera};
  const KTX_Image *halves[] = {left, right};
  std::vector<uint8_t> *out[] = {&p_rvu8Left, &p_rvu8Right};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(planes->SetGreyPlane(cameras[i], halves[i]->GetData()->GetData(), W, H, halves[i]->GetStride(), true,
                                   halves[i]->GetBitCount() / 8),
              KTX_RC_OK);
    const uint8_t *plane = planes->GetGreyPlane(cameras[i]);
    out[i]->assign(plane, plane + static_cast<size_t>(W) * H);
  }
}

// Sum of absolute differences between a right block around (x, y) and the
// left plane sampled d pixels further right (linear interpolation between
// columns). The block is wide and low: ground disparity changes from row to row.
constexpr int32_t c_i32HalfWidth = 20;
constexpr int32_t c_i32HalfHeight = 2;
double BlockDifference(const std::vector<uint8_t> &p_rvu8Left, const std::vector<uint8_t> &p_rvu8Right, int32_t x,
                       int32_t y, double d) {
  const int32_t whole = static_cast<int32_t>(std::floor(d));
  const double frac = d - whole;
  double sum = 0;
  for (int32_t dy = -c_i32HalfHeight; dy <= c_i32HalfHeight; ++dy) {
    for (int32_t dx = -c_i32HalfWidth; dx <= c_i32HalfWidth; ++dx) {
      const size_t row = static_cast<size_t>(y + dy) * W;
      const double l = (1 - frac) * p_rvu8Left[row + x + dx + whole] + frac * p_rvu8Left[row + x + dx + whole + 1];
      sum += std::fabs(l - p_rvu8Right[row + x + dx]);
    }
  }
  return sum;
}

} // namespace

TEST(SampleSnapshots, EveryKindIsEmbeddedAsNumberedJpegStereoFrames) {
  for (const Sample &s : c_aoSamples) {
    for (int32_t n = 1; n <= KTX_SampleScene::c_i32SampleCount; ++n) {
      const std::string name = s.szPrefix + std::to_string(n);
      const std::vector<uint8_t> bytes = Resource(name);
      ASSERT_FALSE(bytes.empty()) << name;
      KTX_Image *frame = nullptr;
      ASSERT_EQ(CreateImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), W, 2 * H,
                                      KTX_IMAGE_FORMAT_JPEG, &frame),
                KTX_RC_OK)
          << name;
      std::unique_ptr<KTX_Image> owner(frame);
      KTX_Image *bitmap = nullptr;
      EXPECT_EQ(frame->GetBitmap(&bitmap), KTX_RC_OK) << name;
    }
    // Numbered without gaps: the sequence ends after the last one.
    EXPECT_TRUE(Resource(s.szPrefix + std::to_string(KTX_SampleScene::c_i32SampleCount + 1)).empty());
  }
  // Frames of one kind differ (the pedestrians move).
  EXPECT_NE(Resource("IDR_WAITING_AREA_1"), Resource("IDR_WAITING_AREA_2"));
}

TEST(SampleSnapshots, TheBuildMakesTheSameBytesAsTheRendererNow) {
  for (const Sample &s : c_aoSamples) {
    std::vector<uint8_t> again;
    ASSERT_EQ(KTX_SampleScene::EncodeStacked(s.eKind, W, H, 1, KTX_SampleScene::c_i32SampleQuality, again),
              KTX_RC_OK);
    EXPECT_EQ(Resource(s.szPrefix + std::string("2")), again) << s.szPrefix;
  }
}

TEST(SampleSnapshots, ACameraRowSpansTheAngleOfTwoColumns) {
  // The pages draw every camera row twice, so that a camera picture shows the
  // scene at its true shape: one screen pixel spans the same angle across and
  // down. Seen that way, the horizon lies tan(tilt) focal lengths above the
  // picture's centre, which is half as many camera rows. It is found where the
  // centre column's rays stop seeing sky and start seeing ground (the
  // pedestrians and poles stand to either side of it).
  struct Size {
    int32_t i32Width, i32Height;
  };
  const Size aoSizes[] = {{720, 576}, {640, 480}, {320, 240}, {160, 120}};
  const double tilt = KTX_SampleScene::c_f64TiltDegrees * 3.14159265358979323846 / 180.0;
  for (const Sample &s : c_aoSamples) {
    for (const Size &z : aoSizes) {
      const double focal = KTX_SampleScene::c_f64FocalPerWidth * z.i32Width;
      const double horizon = (z.i32Height - 1) / 2.0 - focal * std::tan(tilt) / 2;
      const std::string strCase =
          std::string(s.szPrefix) + " " + std::to_string(z.i32Width) + " x " + std::to_string(z.i32Height);
      for (int32_t camera = 0; camera < 2; ++camera) {
        const double x = (z.i32Width - 1) / 2.0;
        EXPECT_FALSE(KTX_SampleScene::SeesGround(s.eKind, camera, z.i32Width, z.i32Height, 0, x, horizon - 0.05))
            << strCase;
        EXPECT_TRUE(KTX_SampleScene::SeesGround(s.eKind, camera, z.i32Width, z.i32Height, 0, x, horizon + 0.05))
            << strCase;
      }
    }
  }
}

TEST(SampleSnapshots, GroundDisparityModelMatchesThePictures) {
  // The model: disparity grows linearly towards the bottom of the picture.
  const double top = KTX_SampleScene::GroundDisparity(W, H, 0);
  const double bottom = KTX_SampleScene::GroundDisparity(W, H, H - 1);
  EXPECT_GT(top, 2.0);
  EXPECT_GT(bottom, top + 5);
  EXPECT_NEAR(KTX_SampleScene::GroundDisparity(W, H, (H - 1) / 2.0), (top + bottom) / 2, 1e-9);

  for (const Sample &s : c_aoSamples) {
    std::vector<uint8_t> left, right;
    GreyHalves(Resource(s.szPrefix + std::string("1")), left, right);
    int32_t checked = 0;
    double error = 0;
    for (int32_t y = 40; y < H - 20; y += 37) {
      for (int32_t x = 60; x < W - 60; x += 83) {
        // Only blocks that see nothing but ground in both pictures (poles are thin).
        const double model = KTX_SampleScene::GroundDisparity(W, H, y);
        bool ground = true;
        for (int32_t dy = -c_i32HalfHeight - 1; ground && dy <= c_i32HalfHeight + 1; ++dy) {
          for (int32_t dx = -c_i32HalfWidth - 4; ground && dx <= c_i32HalfWidth + 4; ++dx) {
            ground = KTX_SampleScene::SeesGround(s.eKind, 1, W, H, 0, x + dx, y + dy) &&
                     KTX_SampleScene::SeesGround(s.eKind, 0, W, H, 0, x + model + dx, y + dy);
          }
        }
        if (!ground) {
          continue;
        }
        // Search around the model with a tenth of a pixel; the best shift is the model's.
        double best = 0;
        double bestSum = 1e30;
        for (double d = model - 3; d <= model + 3; d += 0.1) {
          const double sum = BlockDifference(left, right, x, y, d);
          if (sum < bestSum) {
            bestSum = sum;
            best = d;
          }
        }
        EXPECT_NEAR(best, model, 0.4) << s.szPrefix << " at " << x << "," << y;
        error += std::fabs(best - model);
        ++checked;
      }
    }
    ASSERT_GT(checked, 10) << s.szPrefix;
    // On average the pictures agree with the model to a few hundredths of a pixel.
    EXPECT_LT(error / checked, 0.1) << s.szPrefix;
  }
}

namespace {

// The camera pair of a sample snapshot loaded the way the calibration loads it:
// the embedded JPEG decoded and split, both halves as grey planes.
class SampleSceneMatching : public ::testing::Test {
protected:
  void Load(const Sample &p_roSample) {
    c_eKind = p_roSample.eKind;
    GreyHalves(Resource(p_roSample.szPrefix + std::string("1")), c_au8Left, c_au8Right);
    SetPlanes(c_au8Left);
  }
  void SetPlanes(const std::vector<uint8_t> &p_rvu8Left) {
    ASSERT_EQ(c_oData.Refresh(W, H), KTX_RC_OK);
    ASSERT_EQ(c_oData.SetGreyPlane(KTX_StereoWorkData::c_i32LeftCamera, p_rvu8Left.data(), W, H, W, false, 1),
              KTX_RC_OK);
    ASSERT_EQ(c_oData.SetGreyPlane(KTX_StereoWorkData::c_i32RightCamera, c_au8Right.data(), W, H, W, false, 1),
              KTX_RC_OK);
  }
  // True when the right camera sees nothing but textured ground (no pole,
  // pedestrian, road marking, kerb or paving joint) in the w x h area around
  // (x, y), and the left camera sees textured ground where that area lies for it.
  bool TexturedGroundAround(int32_t x, int32_t y, int32_t w, int32_t h) const {
    for (int32_t r = y - h / 2; r <= y + h / 2; ++r) {
      const double d = KTX_SampleScene::GroundDisparity(W, H, r);
      for (int32_t c = x - w / 2; c <= x + w / 2; ++c) {
        if (!KTX_SampleScene::SeesTexturedGround(c_eKind, 1, W, H, 0, c, r) ||
            !KTX_SampleScene::SeesTexturedGround(c_eKind, 0, W, H, 0, c + d, r)) {
          return false;
        }
      }
    }
    return true;
  }

  // The left picture with the ground's slope taken out around row p_i32Row:
  // every row moved sideways (cubic interpolation) so that the ground shows
  // the disparity of p_i32Row on all rows, as a level surface facing the
  // cameras would. Columns too near the border to interpolate stay as they are.
  std::vector<uint8_t> LevelledLeft(int32_t p_i32Row) const {
    std::vector<uint8_t> au8Out = c_au8Left;
    const double f64Level = KTX_SampleScene::GroundDisparity(W, H, p_i32Row);
    for (int32_t y = 0; y < H; ++y) {
      const double f64Shift = KTX_SampleScene::GroundDisparity(W, H, y) - f64Level;
      const uint8_t *pu8Row = c_au8Left.data() + static_cast<ptrdiff_t>(y) * W;
      for (int32_t x = 0; x < W; ++x) {
        const double f64At = x + f64Shift;
        const int32_t i = static_cast<int32_t>(std::floor(f64At));
        if (i < 1 || i + 2 >= W) {
          continue;
        }
        const double t = f64At - i;
        const double a = pu8Row[i - 1], b = pu8Row[i], c = pu8Row[i + 1], d = pu8Row[i + 2];
        const double v = b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
        au8Out[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
    return au8Out;
  }

  // FineAdjust from a partner clicked a pixel or two off, at every point of a
  // grid whose matched block (48 x 40, with the edge filter's margin) sees
  // textured ground. Blocks that take in a road marking, the kerb or paving
  // joints are left out: their strong edges lie on a few rows and pull the
  // match to the disparity of those rows.
  //
  // With p_bLevelled each point is matched in a left picture whose ground is
  // levelled at the point's row (LevelledLeft): the block sees a single
  // disparity, and the refined left position is the generator's within a
  // quarter pixel.
  //
  // Without, the ground slopes: a camera row spans the angle of two columns, so
  // the disparity changes by 3.4 pixels over the block's 40 rows, and the
  // match settles on a disparity of those rows weighted by where the block's
  // edges happen to lie (on these pictures up to 0.7 pixel from the disparity
  // at its centre). What holds is that it is one of the block's own rows'
  // disparities, within the matcher's quarter pixel. Here the points whose
  // search area takes in drawn structure are left out too: its strong edges
  // make every row of positions look about equally good beside the largest
  // sum, and the matcher then falls back to its preferred row, which is off
  // by the row the partner was missed by (on the crossing, where the centre
  // line's dashes lie beside the far blocks, that lands whole pixels away).
  void CheckFineAdjust(bool p_bLevelled) {
    const int32_t i32SeedY = H / 2;
    c_oData.SetSeed({static_cast<int32_t>(std::lround((W / 2 + KTX_SampleScene::GroundDisparity(W, H, i32SeedY)) * 256)),
                     i32SeedY * 256, W / 2, i32SeedY});
    const int32_t ai32MissX[] = {-2, 1, 2, -1};
    const int32_t ai32MissY[] = {1, 0, -1, 2};
    int32_t i32Checked = 0;
    int32_t i32LevelledRow = -1;
    // Up to x = W - 80 the search for the largest disparity stays inside the picture at full block width.
    for (int32_t yR = 30; yR <= H - 30; yR += 8) {
      for (int32_t xR = 40; xR <= W - 80; xR += 20) {
        if (!TexturedGroundAround(xR, yR, 48 + 4, 40 + 4)) {
          continue;
        }
        // The search area: 32 positions across and 8 down around the block, the partner missed by up to 2.
        if (!p_bLevelled && !TexturedGroundAround(xR, yR, 48 + 32 + 8, 40 + 8 + 8)) {
          continue;
        }
        if (p_bLevelled && i32LevelledRow != yR) {
          SetPlanes(LevelledLeft(yR));
          i32LevelledRow = yR;
        }
        const double f64TrueX = (xR + KTX_SampleScene::GroundDisparity(W, H, yR)) * 256;
        const int32_t k = i32Checked % 4;
        KTX_CalibrationPoint o{static_cast<int32_t>(std::lround(f64TrueX / 256)) + ai32MissX[k], yR + ai32MissY[k], xR,
                               yR};
        ASSERT_EQ(c_oData.FineAdjust(&o, false), KTX_RC_OK) << xR << "," << yR;
        if (p_bLevelled) {
          EXPECT_NEAR(o.i32LeftX, f64TrueX, 64) << xR << "," << yR;
        } else {
          // The block covers rows yR - 20 .. yR + 19; the disparity grows downwards.
          EXPECT_GE(o.i32LeftX, (xR + KTX_SampleScene::GroundDisparity(W, H, yR - 20)) * 256 - 64) << xR << "," << yR;
          EXPECT_LE(o.i32LeftX, (xR + KTX_SampleScene::GroundDisparity(W, H, yR + 19)) * 256 + 64) << xR << "," << yR;
        }
        EXPECT_NEAR(o.i32LeftY, yR * 256, 64) << xR << "," << yR;
        ++i32Checked;
      }
    }
    EXPECT_GT(i32Checked, 50);
  }

  KTX_SampleScene::Kind c_eKind = KTX_SampleScene::WAITING_AREA;
  std::vector<uint8_t> c_au8Left, c_au8Right;
  KTX_StereoWorkData c_oData;
};

TEST_F(SampleSceneMatching, FineAdjustOnSlopedGroundFindsTheDisparityOfOneOfItsBlocksRows) {
  for (const Sample &s : c_aoSamples) {
    SCOPED_TRACE(s.szPrefix);
    Load(s);
    CheckFineAdjust(false);
  }
}

// On ground levelled at each point's row the matched block sees a single
// disparity: what is left is the matcher's own error on these pictures
// (edge planes, integer search, parabola) and the pictures' agreement with
// the generator's disparity, on both scenes well within a quarter pixel.
TEST_F(SampleSceneMatching, FineAdjustRecoversTheDisparityOfLevelledGroundWithinAQuarterPixel) {
  for (const Sample &s : c_aoSamples) {
    SCOPED_TRACE(s.szPrefix);
    Load(s);
    CheckFineAdjust(true);
  }
}

TEST_F(SampleSceneMatching, EstimateMeanOffsetFindsTheGlobalOffset) {
  // The cameras are rectified, so the ground's partners lie on the same row;
  // the left picture is then moved up or down a few rows as a mount that is
  // out of true would. Seeds are clicked a few pixels and rows off.
  struct Case {
    int32_t i32MissX, i32MissY;
    int32_t i32RowsUp; // the left picture moved up by this many rows
  };
  const Case aoCases[] = {{0, 0, 0}, {4, -3, 0}, {-5, 2, 0}, {3, 1, 3}, {-2, -4, -2}, {6, 5, 4}};
  const int32_t i32SeedY = H / 2;
  const double f64Mid = KTX_SampleScene::GroundDisparity(W, H, i32SeedY);
  for (const Sample &s : c_aoSamples) {
    Load(s);
    int32_t i32FirstX = 0;
    for (const Case &c : aoCases) {
      std::vector<uint8_t> au8Moved(c_au8Left.size());
      for (int32_t y = 0; y < H; ++y) {
        const int32_t from = std::clamp(y + c.i32RowsUp, 0, H - 1);
        std::copy_n(c_au8Left.begin() + static_cast<ptrdiff_t>(from) * W, W,
                    au8Moved.begin() + static_cast<ptrdiff_t>(y) * W);
      }
      SetPlanes(au8Moved);
      c_oData.SetSeed({static_cast<int32_t>(std::lround((W / 2 + f64Mid + c.i32MissX) * 256)),
                       (i32SeedY - c.i32RowsUp + c.i32MissY) * 256, W / 2, i32SeedY});
      c_oData.ComputeEdgePlanes();
      c_oData.EstimateMeanOffset();
      ASSERT_TRUE(c_oData.IsOffsetComputed());
      const std::string strCase = std::string(s.szPrefix) + " miss " + std::to_string(c.i32MissX) + "," +
                                  std::to_string(c.i32MissY) + " rows up " + std::to_string(c.i32RowsUp);
      EXPECT_EQ(c_oData.GetOffsetY(), -c.i32RowsUp) << strCase;
      // One shift for the whole picture: a disparity of the ground between the
      // top and the bottom of the matched block (rows 20 to H - 29), whatever the seed.
      EXPECT_GE(c_oData.GetOffsetX(), std::floor(KTX_SampleScene::GroundDisparity(W, H, 20))) << strCase;
      EXPECT_LE(c_oData.GetOffsetX(), std::ceil(KTX_SampleScene::GroundDisparity(W, H, H - 29))) << strCase;
      if (&c == aoCases) {
        i32FirstX = c_oData.GetOffsetX();
      }
      EXPECT_EQ(c_oData.GetOffsetX(), i32FirstX) << strCase;
    }
  }
}

} // namespace
