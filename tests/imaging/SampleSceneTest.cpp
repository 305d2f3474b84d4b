#include "ImageTestSupport.h"

#include "buffers/BufferResource.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <gtest/gtest.h>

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
  p_rvu8Left.resize(static_cast<size_t>(W) * H);
  p_rvu8Right.resize(p_rvu8Left.size());
  ASSERT_EQ(CopyToGreyPlane(left, p_rvu8Left.data(), W, H), KTX_RC_OK);
  ASSERT_EQ(CopyToGreyPlane(right, p_rvu8Right.data(), W, H), KTX_RC_OK);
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
