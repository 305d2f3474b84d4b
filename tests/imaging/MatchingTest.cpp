// Block matching and the refinement of calibration points on a synthetic
// textured ground with a known, sloped disparity.

#include "SyntheticGround.h"

#include "imaging/BlockMatcher.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Uniform random bytes from a fixed seed; the cast keeps the low eight bits of each 32-bit draw.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> a(n);
  for (uint8_t &b : a) {
    b = static_cast<uint8_t>(rng());
  }
  return a;
}

// Copies the bw x bh block whose top left is (x, y) out of a plane W bytes wide. Bounds are not
// checked, so the caller keeps the block inside the plane.
std::vector<uint8_t> Cut(const std::vector<uint8_t> &p, int32_t W, int32_t x, int32_t y, int32_t bw, int32_t bh) {
  std::vector<uint8_t> a(static_cast<size_t>(bw) * bh);
  for (int32_t r = 0; r < bh; ++r) {
    for (int32_t c = 0; c < bw; ++c) {
      a[static_cast<size_t>(r) * bw + c] = p[static_cast<size_t>(y + r) * W + x + c];
    }
  }
  return a;
}

// Block width and height, and the number of positions searched across (nx) and down (ny).
struct SumsCase {
  int32_t bw, bh, nx, ny;
};

// Each kernel matches the same block at every position from (3, 5) on and must fill the same nx x
// ny table of sums of absolute differences. AVX2 is tried only where it is available. The largest
// case stays inside the 700 x 260 plane: its last position reaches column 3 + 49 + 599 = 651 and
// row 5 + 19 + 219 = 243. Its largest possible sum, 255 x 600 x 220 = 33,660,000, fits in 32 bits.
TEST(BlockMatcher, EveryKernelFillsTheSameTableOfSums) {
  const int32_t W = 700, H = 260;
  const std::vector<uint8_t> au8Plane = Noise(W * H, 1);
  const SumsCase aoCases[] = {{8, 9, 1, 1}, {24, 40, 32, 8}, {40, 12, 3, 5}, {48, 40, 33, 8},
                              {72, 7, 50, 20}, {600, 220, 50, 20}, {56, 3, 7, 2}};
  std::vector<KTX_BlockMatchKernel> aeKernels = {KTX_BLOCK_MATCH_SCALAR, KTX_BLOCK_MATCH_SSE2};
  if (KTX_BlockMatcher::IsKernelAvailable(KTX_BLOCK_MATCH_AVX2)) {
    aeKernels.push_back(KTX_BLOCK_MATCH_AVX2);
  }
  for (const SumsCase &c : aoCases) {
    const std::vector<uint8_t> au8Block = Noise(static_cast<size_t>(c.bw) * c.bh, 2);
    std::vector<uint32_t> au32First;
    for (KTX_BlockMatchKernel e : aeKernels) {
      KTX_BlockMatcher o;
      ASSERT_TRUE(o.SetKernel(e));
      KTX_BlockMatchResult oResult;
      ASSERT_EQ(o.Match(au8Block.data(), c.bw, c.bh, au8Plane.data(), W, H, 3, 5, c.nx, c.ny, 0, &oResult), KTX_RC_OK);
      std::vector<uint32_t> au32(o.GetSums(), o.GetSums() + c.nx * c.ny);
      if (au32First.empty()) {
        au32First = au32;
        // Spot-check the first kernel's table against sums taken here.
        for (int32_t j : {0, c.ny - 1}) {
          for (int32_t i : {0, c.nx - 1}) {
            uint32_t u32Sum = 0;
            for (int32_t r = 0; r < c.bh; ++r) {
              for (int32_t x = 0; x < c.bw; ++x) {
                u32Sum += std::abs(au8Block[r * c.bw + x] - au8Plane[(5 + j + r) * W + 3 + i + x]);
              }
            }
            EXPECT_EQ(au32[j * c.nx + i], u32Sum);
          }
        }
      } else {
        // Every later kernel must match the first one entry for entry.
        EXPECT_EQ(au32, au32First) << "kernel " << e << " block " << c.bw << " x " << c.bh;
      }
    }
  }
}

// The block is cut 13 columns and 5 rows into the search that starts at (40, 20), so the match is
// exact with a sum of 0. Offsets come in 1/256 pixel and are rounded to whole pixels by adding 128
// and shifting by 8: 13 x 256 = 3328 gives 3456 >> 8 = 13.
TEST(BlockMatcher, FindsTheBlockWhereItWasCut) {
  const int32_t W = 200, H = 100;
  const std::vector<uint8_t> au8Plane = Noise(W * H, 3);
  const std::vector<uint8_t> au8Block = Cut(au8Plane, W, 40 + 13, 20 + 5, 48, 40);
  KTX_BlockMatcher o;
  KTX_BlockMatchResult oResult;
  ASSERT_EQ(o.Match(au8Block.data(), 48, 40, au8Plane.data(), W, H, 40, 20, 32, 8, 4, &oResult), KTX_RC_OK);
  EXPECT_EQ((oResult.i32OffsetX + 128) >> 8, 13);
  EXPECT_EQ((oResult.i32OffsetY + 128) >> 8, 5);
  EXPECT_EQ(oResult.u32Smallest, 0u);
}

TEST(BlockMatcher, TakesThePreferredRowWhenAllRowsFitAlike) {
  // Vertical stripes: every row of positions matches equally well.
  const int32_t W = 120, H = 60;
  std::vector<uint8_t> au8Plane(W * H);
  const std::vector<uint8_t> au8Stripes = Noise(W, 4);
  for (int32_t y = 0; y < H; ++y) {
    std::copy(au8Stripes.begin(), au8Stripes.end(), au8Plane.begin() + y * W);
  }
  const std::vector<uint8_t> au8Block = Cut(au8Plane, W, 30 + 9, 10, 16, 12);
  KTX_BlockMatcher o;
  KTX_BlockMatchResult oResult;
  // The last argument, 6, is the row of positions taken when all rows fit alike. The result then
  // carries exactly 6 x 256 down with no sub-pixel part, while across the block is still found 9
  // columns into the search.
  ASSERT_EQ(o.Match(au8Block.data(), 16, 12, au8Plane.data(), W, H, 30, 10, 20, 8, 6, &oResult), KTX_RC_OK);
  EXPECT_EQ(oResult.i32OffsetY, 6 * 256); // no vertical refinement across equal rows
  EXPECT_EQ((oResult.i32OffsetX + 128) >> 8, 9);
}

TEST(BlockMatcher, RefusesBlocksAndSearchesThatDoNotFit) {
  const int32_t W = 100, H = 50;
  const std::vector<uint8_t> au8Plane = Noise(W * H, 5);
  const std::vector<uint8_t> au8Block = Noise(64 * 40, 6);
  KTX_BlockMatcher o;
  KTX_BlockMatchResult oResult;
  // A block 12 wide is refused at the origin even though it fits in the 100 x 50 plane.
  EXPECT_EQ(o.Match(au8Block.data(), 12, 10, au8Plane.data(), W, H, 0, 0, 4, 4, 0, &oResult), KTX_RC_INVALID_PARAMETER);
  // With the 64-wide block at column 10, 28 positions across reach column 10 + 27 + 63 = 100, past
  // the last one. With 27 positions the search ends at 99 and is accepted.
  EXPECT_EQ(o.Match(au8Block.data(), 64, 10, au8Plane.data(), W, H, 10, 0, 28, 4, 0, &oResult), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(o.Match(au8Block.data(), 64, 10, au8Plane.data(), W, H, 10, 0, 27, 4, 0, &oResult), KTX_RC_OK);
  // Forty rows from row 8 with 4 positions down end at row 8 + 3 + 39 = 50, one past the plane.
  EXPECT_EQ(o.Match(au8Block.data(), 64, 40, au8Plane.data(), W, H, 0, 8, 4, 4, 0, &oResult), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(o.Match(au8Block.data(), 64, 10, au8Plane.data(), W, H, -1, 0, 4, 4, 0, &oResult), KTX_RC_INVALID_PARAMETER);
  // A preferred row of 4 lies outside the 4 rows of positions, 0 .. 3.
  EXPECT_EQ(o.Match(au8Block.data(), 64, 10, au8Plane.data(), W, H, 0, 0, 4, 4, 4, &oResult), KTX_RC_INVALID_PARAMETER);
}

// The 720 x 288 camera pair of a sloped ground plane: disparity 18 columns at
// the top growing by 0.04 per row, and the left picture 2 rows lower.
constexpr int32_t W = 720, H = 288;
// Left X is right X plus 18 plus 0.04 of the row, and left Y is the row plus 2. At row 150, a
// right point (200, 150) has its partner at (224, 152).
constexpr double k_f64D0 = 18.0, k_f64Slope = 0.04, k_f64Rows = 2.0;

// Renders a synthetic pair with a known ground and loads both pictures as grey planes. Refresh
// sets the size before the planes; index 0 takes the left picture and 1 the right.
class GroundPair : public ::testing::Test {
protected:
  void Load(double d0, double slope, double rows, double contrast = 200) {
    SyntheticGround oGround(42, 4.0, contrast);
    oGround.Render(W, H, d0, slope, rows, c_au8Left, c_au8Right);
    ASSERT_EQ(c_oData.Refresh(W, H), KTX_RC_OK);
    ASSERT_EQ(c_oData.SetGreyPlane(0, c_au8Left.data(), W, H, W, false, 1), KTX_RC_OK);
    ASSERT_EQ(c_oData.SetGreyPlane(1, c_au8Right.data(), W, H, W, false, 1), KTX_RC_OK);
  }
  // Takes the right position first, but the stored point lists its left position first, in 1/256
  // pixel, and its right position in whole pixels.
  void Seed(int32_t xR, int32_t yR, int32_t xL, int32_t yL) { c_oData.SetSeed({xL * 256, yL * 256, xR, yR}); }

  KTX_StereoWorkData c_oData;
  std::vector<uint8_t> c_au8Left, c_au8Right;
};

// Each candidate starts with its left position equal to the right one, in whole pixels, and
// estimate mode must find the partner. The grid is 9 rows (40 to 240) by 9 columns (80 to 640),
// and the tolerance of 64 is a quarter pixel. At (80, 40) the partner is (80 + 18 + 1.6) x 256 =
// 25497.6 across and 42 x 256 = 10752 down.
TEST_F(GroundPair, FineAdjustRecoversTheGroundDisparityWithinAQuarterPixel) {
  Load(k_f64D0, k_f64Slope, k_f64Rows);
  Seed(360, 144, 360 + 24, 146); // clicked about right
  int32_t i32Checked = 0;
  for (int32_t yR = 40; yR <= 240; yR += 25) {
    for (int32_t xR = 80; xR <= 640; xR += 70) {
      KTX_CalibrationPoint o{xR, yR, xR, yR};
      ASSERT_EQ(c_oData.FineAdjust(&o, true), KTX_RC_OK) << xR << "," << yR;
      const double f64TrueX = (xR + k_f64D0 + k_f64Slope * yR) * 256;
      const double f64TrueY = (yR + k_f64Rows) * 256;
      EXPECT_NEAR(o.i32LeftX, f64TrueX, 64) << xR << "," << yR;
      EXPECT_NEAR(o.i32LeftY, f64TrueY, 64) << xR << "," << yR;
      ++i32Checked;
    }
  }
  EXPECT_EQ(i32Checked, 9 * 9);
}

// The clicked left position (225, 151) misses the partner (224, 152) by a pixel each way.
TEST_F(GroundPair, FineAdjustFromAClickedLeftPositionRefinesIt) {
  Load(k_f64D0, k_f64Slope, k_f64Rows);
  Seed(360, 144, 360 + 24, 146);
  // Estimate mode off: the search starts at the clicked left position.
  KTX_CalibrationPoint o{200 + 25, 150 + 1, 200, 150};
  ASSERT_EQ(c_oData.FineAdjust(&o, false), KTX_RC_OK);
  EXPECT_NEAR(o.i32LeftX, (200 + k_f64D0 + k_f64Slope * 150) * 256, 64);
  EXPECT_NEAR(o.i32LeftY, (150 + k_f64Rows) * 256, 64);
}

// The seed (327, 151) lies 3 pixels right of and a row above its partner (324, 152). After
// RefineSeed, the set's point at index 0 is the seed's, moved to the refined left position with
// its right position kept. The seed equals that point, and oOther is untouched.
TEST_F(GroundPair, RefiningTheSeedMovesItsPointInPlaceOrLeavesBothAlone) {
  Load(k_f64D0, k_f64Slope, k_f64Rows);
  const KTX_CalibrationPoint oSeed{(300 + 27) * 256, (150 + 1) * 256, 300, 150}; // 3 px right, a row high
  const auto Set = [](KTX_CalibrationPointSet &o, std::initializer_list<KTX_CalibrationPoint> l) {
    for (const KTX_CalibrationPoint &p : l) {
      o.AddPoint(p.i32LeftX, p.i32LeftY, p.i32RightX, p.i32RightY);
    }
  };
  const KTX_CalibrationPoint oOther{(500 + 38) * 256, 100 * 256, 500, 100};

  KTX_CalibrationPointSet oPoints;
  Set(oPoints, {oOther, oSeed});
  c_oData.SetPointSet(&oPoints);
  c_oData.SetSeed(oSeed);
  ASSERT_EQ(c_oData.RefineSeed(), KTX_RC_OK);
  const KTX_CalibrationPoint oRefined = oPoints.GetPoint(0);
  EXPECT_NEAR(oRefined.i32LeftX, (300 + k_f64D0 + k_f64Slope * 150) * 256, 64);
  EXPECT_NEAR(oRefined.i32LeftY, (150 + k_f64Rows) * 256, 64);
  EXPECT_EQ(oRefined.i32RightX, 300);
  EXPECT_EQ(c_oData.GetSeed(), oRefined);
  EXPECT_EQ(oPoints.GetPoint(1), oOther);

  struct Case {
    const char *szName;
    KTX_CalibrationPoint oInSet; // the seed's company, or the point in the seed's place
    int32_t i32Expected;
  };
  // Each case builds a fresh set that must come out of RefineSeed unchanged, with the seed
  // unchanged too. The first set holds a point one 1/256 pixel off the seed, without the seed. The
  // second holds a point with another right position at the refined left position, plus the seed.
  const Case cases[] = {
      // A seed the set does not hold (the user's points were reset) refines nothing.
      {"seed not in the set", {oSeed.i32LeftX + 1, oSeed.i32LeftY, 300, 150}, KTX_RC_ITEM_NOT_FOUND},
      // Two points never share a left position: the seed stays where it is.
      {"refined position taken", {oRefined.i32LeftX, oRefined.i32LeftY, 400, 150}, KTX_RC_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    KTX_CalibrationPointSet oSet;
    Set(oSet, {c.oInSet, oOther});
    // Only the collision case holds the seed itself.
    if (c.i32Expected != KTX_RC_ITEM_NOT_FOUND) {
      Set(oSet, {oSeed});
    }
    const std::vector<KTX_CalibrationPoint> before(oSet.GetPoints(), oSet.GetPoints() + oSet.GetPointCount());
    c_oData.SetPointSet(&oSet);
    c_oData.SetSeed(oSeed);
    EXPECT_EQ(c_oData.RefineSeed(), c.i32Expected) << c.szName;
    EXPECT_EQ(std::vector<KTX_CalibrationPoint>(oSet.GetPoints(), oSet.GetPoints() + oSet.GetPointCount()), before)
        << c.szName;
    EXPECT_EQ(c_oData.GetSeed(), oSeed) << c.szName;
  }
  // Detaches the local set, which goes out of scope while the fixture's work data lives on.
  c_oData.SetPointSet(nullptr);
}

// The true shift across and down, the ground's contrast, the seed's offset and the offsets
// expected back, all in whole pixels.
struct OffsetCase {
  const char *szName;
  int32_t i32TrueDx, i32TrueDy;
  double f64Contrast;
  int32_t i32SeedDx, i32SeedDy; // the seed's (rounded) offset
  int32_t i32ExpectDx, i32ExpectDy;
};

void PrintTo(const OffsetCase &c, std::ostream *os) { *os << c.szName; }

class MeanOffset : public GroundPair, public ::testing::WithParamInterface<OffsetCase> {};

// With slope 0 the whole picture has one shift. The seed's left position carries fractions of
// +40/256 across and -60/256 down, so it must be rounded. For SeedClose, (320 x 256 + 40, 151 x
// 256 - 60) is 320.16 and 150.77, an offset of 20 and 1. ComputeEdgePlanes runs before
// EstimateMeanOffset.
TEST_P(MeanOffset, EstimateMeanOffsetFindsTheGlobalShift) {
  const OffsetCase &c = GetParam();
  Load(c.i32TrueDx, 0, c.i32TrueDy, c.f64Contrast); // the same shift everywhere
  c_oData.SetSeed({(300 + c.i32SeedDx) * 256 + 40, (150 + c.i32SeedDy) * 256 - 60, 300, 150});
  c_oData.ComputeEdgePlanes();
  c_oData.EstimateMeanOffset();
  EXPECT_TRUE(c_oData.IsOffsetComputed());
  EXPECT_EQ(c_oData.GetOffsetX(), c.i32ExpectDx);
  EXPECT_EQ(c_oData.GetOffsetY(), c.i32ExpectDy);
}

// SeedFarLeft, like SeedBeyondThePicture, must return the seed's own offset.
const OffsetCase kOffsetCases[] = {
    {"SeedClose", 17, 3, 200, 20, 1, 17, 3},
    {"SeedWithSmallOffset", 7, 3, 200, 4, 0, 7, 3},       // the left search starts at column 5
    {"SeedRowsAbove", 17, -8, 200, 15, -9, 17, -8},       // the vertical search starts at row 5
    {"FlatPicture", 17, 3, 0, 20, 1, 20, 1},             // best at the border: the seed's own offset
    {"SeedBeyondThePicture", 17, 3, 200, 900, 0, 900, 0}, // no block fits: the seed's own offset
    {"SeedFarLeft", 17, 3, 200, -60, 0, -60, 0},
};

INSTANTIATE_TEST_SUITE_P(Seeds, MeanOffset, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<OffsetCase> &info) { return std::string(info.param.szName); });

// The candidate's left position is in whole pixels. After a failure, FineAdjust must still have
// scaled it to 1/256 pixel and kept the right position.
struct FailureCase {
  const char *szName;
  KTX_CalibrationPoint oCandidate; // left in whole pixels
  bool bEstimate;
  int32_t i32Expected;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.szName; }

class FineAdjustFailure : public GroundPair, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FineAdjustFailure, ReturnsTheCodeAndLeavesTheLeftPositionInSubPixels) {
  // Only FlatPicture, the contrast failure with right X 400, is rendered without contrast.
  // PartnerOnTheSearchBorder fails on contrast in the textured picture.
  Load(k_f64D0, k_f64Slope, k_f64Rows, GetParam().i32Expected == KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED &&
                                                GetParam().oCandidate.i32RightX == 400
                                            ? 0
                                            : 200);
  Seed(360, 144, 360 + 24, 146);
  KTX_CalibrationPoint o = GetParam().oCandidate;
  EXPECT_EQ(c_oData.FineAdjust(&o, GetParam().bEstimate), GetParam().i32Expected);
  // Scales in 64 bits and clamps to the int32_t range, so 150 becomes 38400 while INT32_MAX and
  // INT32_MIN stay as they are.
  auto Scaled = [](int32_t v) { return std::clamp<int64_t>(int64_t{v} * 256, INT32_MIN, INT32_MAX); };
  EXPECT_EQ(o.i32LeftX, Scaled(GetParam().oCandidate.i32LeftX));
  EXPECT_EQ(o.i32LeftY, Scaled(GetParam().oCandidate.i32LeftY));
  EXPECT_EQ(o.i32RightX, GetParam().oCandidate.i32RightX);
}

// The cases reach the column, row and contrast checks. The left start lies at column 10 or W - 20
// = 700, or on row H - 5 = 283. The right point lies at column 3 or W - 3, or on row 2.
const FailureCase kFailureCases[] = {
    {"LeftStartAtTheLeftBorder", {10, 150, 200, 150}, false, KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
    {"RightPointAtTheLeftBorder", {30, 150, 3, 150}, false, KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
    {"LeftStartAtTheRightBorder", {W - 20, 150, 600, 150}, false, KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
    {"RightPointAtTheRightBorder", {W - 3, 150, W - 3, 150}, true, KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
    {"RightPointAtTheTop", {300, 2, 280, 2}, false, KTX_RC_CAL_FINE_ADJUST_ROW_FAILED},
    {"LeftStartAtTheBottom", {300, H - 5, 280, 150}, false, KTX_RC_CAL_FINE_ADJUST_ROW_FAILED},
    // The partner (224, 152) lies at the first position of the search: on its border.
    {"PartnerOnTheSearchBorder", {224 + 12, 152, 200, 150}, false, KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED},
    // Values only a damaged configuration holds.
    {"DamagedValues", {INT32_MAX, INT32_MIN, INT32_MAX, 150}, true, KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED},
    {"DamagedRow", {300, INT32_MIN, 300, INT32_MIN}, false, KTX_RC_CAL_FINE_ADJUST_ROW_FAILED},
    // A picture without texture (contrast 0) has no edges to match.
    {"FlatPicture", {424, 150, 400, 150}, false, KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED},
};

// Names each case after szName.
INSTANTIATE_TEST_SUITE_P(Cases, FineAdjustFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.szName); });

} // namespace
