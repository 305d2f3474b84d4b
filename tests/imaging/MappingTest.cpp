// The mapping planes against the plain per-pixel reference, bit for bit, over
// point sets that reach every branch of the triangulation and mapping.

#include "MappingReference.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Points = std::vector<KTX_CalibrationPoint>;

// A ground-like disparity: about 14 pixels to the right, growing downwards,
// with a fraction so the left positions use their 1/256 steps.
KTX_CalibrationPoint Ground(int32_t x, int32_t y, std::mt19937 &rng) {
  // Left coordinates are in 1/256 pixel and right ones in whole pixels. With x = 10, y = 40 and no
  // jitter the left X is 2560 + 3584 + 320 = 6464, that is 25.25 pixels, or 15.25 right of the
  // right point. The jitter of up to 200/256 across and 100/256 down leaves a fraction in both
  // left coordinates.
  std::uniform_int_distribution<int32_t> oJitter(-200, 200);
  const int32_t dx = 14 * 256 + y * 8 + oJitter(rng);
  const int32_t dy = oJitter(rng) / 2;
  return KTX_CalibrationPoint{x * 256 + dx, y * 256 + dy, x, y};
}

// Draws n right positions uniformly over the W x H picture from a fixed seed, so each run of a
// case starts from the same random sequence.
Points RandomPoints(int32_t W, int32_t H, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> ox(0, W - 1), oy(0, H - 1);
  Points a;
  for (int i = 0; i < n; ++i) {
    a.push_back(Ground(ox(rng), oy(rng), rng));
  }
  return a;
}

// One parameter of the suite. fPoints builds the point set for the picture size. bExpectTriangles
// says whether the triangulation must hold triangles of its own, and below it also decides whether
// any pixel may have a partner.
struct MappingCase {
  const char *szName;
  int32_t W;
  int32_t H;
  std::function<Points(int32_t, int32_t)> fPoints;
  bool bExpectTriangles;
};

// Lets the test framework print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const MappingCase &c, std::ostream *os) { *os << c.szName; }

const MappingCase kCases[] = {
    {"Random", 200, 96, [](int32_t W, int32_t H) { return RandomPoints(W, H, 25, 7); }, true},
    {"Collinear", 160, 80,
     [](int32_t, int32_t) {
       // The right positions (20 + 25i, 10 + 12i) all lie on one line, so no triangle can be
       // formed and every pixel stays without a partner.
       std::mt19937 rng(1);
       Points a;
       for (int i = 0; i < 5; ++i) {
         a.push_back(Ground(20 + 25 * i, 10 + 12 * i, rng));
       }
       return a;
     },
     false},
    {"OnTheImageBorder", 180, 90,
     [](int32_t W, int32_t H) {
       std::mt19937 rng(2);
       // Points on each of the four edges, on two image corners and three inside, so triangles
       // reach the picture's border.
       Points a = {Ground(0, 30, rng),     Ground(60, 0, rng),      Ground(W - 1, 50, rng), Ground(90, H - 1, rng),
                   Ground(0, H - 1, rng),  Ground(W - 1, 0, rng),   Ground(50, 40, rng),    Ground(120, 30, rng),
                   Ground(100, 60, rng)};
       return a;
     },
     true},
    {"HullOnTheImageCorners", 160, 80,
     [](int32_t W, int32_t H) {
       std::mt19937 rng(3);
       // The hull is the whole picture: the four corners, then eight random points inside it.
       Points a = {Ground(0, 0, rng), Ground(W - 1, 0, rng), Ground(W - 1, H - 1, rng), Ground(0, H - 1, rng)};
       for (const Points &p : {RandomPoints(W, H, 8, 33)}) {
         a.insert(a.end(), p.begin(), p.end());
       }
       return a;
     },
     true},
    {"PartnersFarApartInRows", 200, 160,
     [](int32_t W, int32_t H) {
       // Every second point's left Y moves 60 rows down (i = 0, 4, ...) or 70 rows up (i = 2, 6,
       // ...). The factor 256 is there because left coordinates are in 1/256 pixel.
       Points a = RandomPoints(W, H, 14, 11);
       for (size_t i = 0; i < a.size(); i += 2) {
         a[i].i32LeftY += (i % 4 == 0 ? 60 : -70) * 256;
       }
       return a;
     },
     true},
    {"FourPoints", 160, 80,
     [](int32_t, int32_t) {
       std::mt19937 rng(4);
       return Points{Ground(40, 20, rng), Ground(120, 25, rng), Ground(110, 60, rng), Ground(50, 55, rng)};
     },
     true},
    {"TwoHundredPoints", 320, 128, [](int32_t W, int32_t H) { return RandomPoints(W, H, 200, 200); }, true},
    // Nearly straight rows along the hull leave thin triangles there.
    {"Slivers", 240, 100,
     [](int32_t, int32_t) {
       // Two rows of nine points, the upper at y 15 or 16 and the lower at 80 or 79, plus two
       // points between them.
       std::mt19937 rng(5);
       Points a;
       for (int i = 0; i < 9; ++i) {
         a.push_back(Ground(20 + 25 * i, 15 + (i % 2), rng));
         a.push_back(Ground(22 + 25 * i, 80 - (i % 3 == 0 ? 1 : 0), rng));
       }
       a.push_back(Ground(120, 50, rng));
       a.push_back(Ground(70, 40, rng));
       return a;
     },
     true},
    {"ThreePointsNearTheTop", 160, 80,
     [](int32_t, int32_t) {
       // Three points form a single triangle near the top, so most of the picture lies outside it.
       std::mt19937 rng(6);
       return Points{Ground(60, 5, rng), Ground(90, 8, rng), Ground(75, 20, rng)};
     },
     true},
};

// A grey texture with edges everywhere: two waves plus noise of up to 10 either way. The sum is
// clamped to 0 .. 255 before the cast, so it cannot wrap.
std::vector<uint8_t> Texture(int32_t W, int32_t H, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> a(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const double v = 128 + 60 * std::sin(x * 0.31 + y * 0.17) + 40 * std::cos(x * 0.07 - y * 0.23);
      a[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 21) - 10, 0.0, 255.0));
    }
  }
  return a;
}

// Regions: a plain one, an excluded one inside it, one reaching the image's
// far edge, one outside the image and one whose corners stay unordered.
void AddRegions(KTX_ConfigDetection &o, int32_t W, int32_t H) {
  // Five regions on one detector, in the order the comment above lists them. ToggleExcluded(1)
  // marks the second, which lies inside the first. The third region reaches x = W, one past the
  // last column. The fourth starts at x = -5, and the fifth has its corners on one line.
  KTX_Detector *poDetector = nullptr;
  ASSERT_EQ(o.CreateDetector(KTX_DETECTOR_PED_EXTEND, &poDetector), KTX_RC_OK);
  const KTX_RegionPoint aaoRegions[5][4] = {
      {{W / 8, H / 6}, {W / 2, H / 5}, {W / 2 + 7, H - H / 5}, {W / 10, H - H / 7}},
      {{W / 5, H / 3}, {W / 3, H / 3 + 3}, {W / 3 - 2, H / 2}, {W / 5 + 4, H / 2 + 1}},
      {{W / 2, 2}, {W, 0}, {W, H}, {W / 2 + 20, H - 3}},
      {{-5, 10}, {30, 10}, {30, 40}, {-5, 40}},
      {{10, 10}, {20, 20}, {30, 30}, {40, 40}},
  };
  for (const auto &ao : aaoRegions) {
    ASSERT_EQ(poDetector->AddRegion(ao), KTX_RC_OK);
  }
  ASSERT_EQ(poDetector->ToggleExcluded(1), KTX_RC_OK);
}

// Checks every element the reference holds and stops at the first difference, giving its column
// and row as i % W and i / W. With W = 200, i = 450 is reported as (50, 2). Values are widened to
// int64_t so byte planes print as numbers, not characters.
template <typename T>
void ExpectSamePlane(const char *szPlane, const T *pFast, const std::vector<T> &roReference, int32_t W) {
  for (size_t i = 0; i < roReference.size(); ++i) {
    if (pFast[i] != roReference[i]) {
      ADD_FAILURE() << szPlane << " differs first at (" << i % W << ", " << i / W << "): "
                    << static_cast<int64_t>(pFast[i]) << " instead of " << static_cast<int64_t>(roReference[i]);
      return;
    }
  }
}

class MappingAgainstReference : public ::testing::TestWithParam<MappingCase> {};

// The fast side runs in the order the work data needs: the point set and Refresh for the size,
// both grey planes, RecomputeMapping, then BuildOverlay with the regions. The reference then
// renders from the same triangulation, grey planes and regions, and all eight planes are compared.
TEST_P(MappingAgainstReference, EveryPlaneEqualsThePlainPerPixelRendering) {
  const MappingCase &c = GetParam();
  KTX_CalibrationPointSet oSet;
  for (const KTX_CalibrationPoint &p : c.fPoints(c.W, c.H)) {
    ASSERT_GE(oSet.AddPoint(p.i32LeftX, p.i32LeftY, p.i32RightX, p.i32RightY), 0);
  }
  KTX_StereoWorkData oData;
  oData.SetPointSet(&oSet);
  ASSERT_EQ(oData.Refresh(c.W, c.H), KTX_RC_OK);
  const std::vector<uint8_t> au8Left = Texture(c.W, c.H, 1);
  const std::vector<uint8_t> au8Right = Texture(c.W, c.H, 2);
  ASSERT_EQ(oData.SetGreyPlane(KTX_StereoWorkData::c_i32LeftCamera, au8Left.data(), c.W, c.H, c.W, false, 1), KTX_RC_OK);
  ASSERT_EQ(oData.SetGreyPlane(KTX_StereoWorkData::c_i32RightCamera, au8Right.data(), c.W, c.H, c.W, false, 1),
            KTX_RC_OK);
  ASSERT_EQ(oData.RecomputeMapping(), KTX_RC_OK);
  KTX_ConfigDetection oDetection;
  AddRegions(oDetection, c.W, c.H);
  ASSERT_EQ(oData.BuildOverlay(&oDetection), KTX_RC_OK);

  const KTX_Triangulation &roTri = oSet.GetTriangulation();
  // Ties the case's flag to the triangulation, so a case that stops forming triangles fails here.
  EXPECT_EQ(roTri.GetOwnTriangleCount() > 0, c.bExpectTriangles);
  ReferencePlanes o;
  ReferenceMapping(roTri, c.W, c.H, o);
  ReferenceDifference(au8Left.data(), au8Right.data(), c.W, c.H, o);
  ReferenceOverlay(roTri, &oDetection, au8Right.data(), c.W, c.H, o);
  ExpectSamePlane("triangle", oData.GetPixelTriangles(), o.ai32Triangle, c.W);
  ExpectSamePlane("disparity x", oData.GetDisparityX(), o.ai32DisparityX, c.W);
  ExpectSamePlane("disparity y", oData.GetDisparityY(), o.ai32DisparityY, c.W);
  ExpectSamePlane("lookup", oData.GetLookup(), o.ai32Lookup, c.W);
  ExpectSamePlane("difference", oData.GetDifferencePlane(), o.au8Difference, c.W);
  ExpectSamePlane("run", oData.GetRunPlane(), o.au8Run, c.W);
  ExpectSamePlane("region mask", oData.GetRegionMask(), o.au8Mask, c.W);
  ExpectSamePlane("overlay", oData.GetOverlayPlane(), o.au8Overlay, c.W);

  // The planes are not trivially equal: count what they hold.
  size_t u32Partners = 0, u32Masked = 0, u32Marks = 0;
  // A disparity X of -32768 marks a pixel without a partner. Every case has regions, so the mask
  // and the run plane must hold something. Without triangles, no pixel may have a partner and the
  // overlay may hold only the values 253 and 255.
  for (size_t i = 0; i < o.ai32DisparityX.size(); ++i) {
    u32Partners += o.ai32DisparityX[i] != -32768;
    u32Masked += o.au8Mask[i] != 0;
    u32Marks += o.au8Run[i] != 0;
  }
  EXPECT_GT(u32Masked, 0u);
  EXPECT_GT(u32Marks, 0u);
  if (c.bExpectTriangles) {
    EXPECT_GT(u32Partners, 0u);
  } else {
    EXPECT_EQ(u32Partners, 0u);
    EXPECT_EQ(std::count(o.au8Overlay.begin(), o.au8Overlay.end(), 253) + std::count(o.au8Overlay.begin(), o.au8Overlay.end(), 255),
              static_cast<std::ptrdiff_t>(o.au8Overlay.size()));
  }
}

// Names each instantiation after szName, so the names must keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(PointSets, MappingAgainstReference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MappingCase> &info) { return std::string(info.param.szName); });

} // namespace

namespace {

// After the mapping was built, the point set changes without a new mapping.
struct StaleCase {
  // A change to the point set applied after RecomputeMapping. It gets the picture size for the
  // change that triangulates again.
  const char *szName;
  std::function<void(KTX_CalibrationPointSet &, int32_t, int32_t)> fChange;
};

// Three ways to leave the mapping stale: the triangles are dropped, all points are removed, or
// points are deleted from the front until four remain and the set is triangulated anew.
const StaleCase kStaleCases[] = {
    {"TrianglesDropped", [](KTX_CalibrationPointSet &s, int32_t, int32_t) { s.ClearTriangulation(); }},
    {"PointsReset", [](KTX_CalibrationPointSet &s, int32_t, int32_t) { s.ResetPoints(); }},
    {"FewerPoints",
     [](KTX_CalibrationPointSet &s, int32_t W, int32_t H) {
       while (s.GetPointCount() > 4) {
         s.DeletePoint(0);
       }
       s.Triangulate(W, H);
     }},
};

} // namespace

// The mapping is built from 25 points, then the set changes without a new mapping and BuildOverlay
// runs without regions. A pixel whose stored triangle index is not below the current triangle
// count is stale and must show c_u8OverlayUncovered. The check uStale > 0 proves that each change
// really left such pixels.
TEST(CalibrationOverlay, PixelsOfTrianglesTheTriangulationNoLongerHasShowAsUncovered) {
  const int32_t W = 200;
  const int32_t H = 96;
  for (const StaleCase &c : kStaleCases) {
    KTX_CalibrationPointSet oSet;
    for (const KTX_CalibrationPoint &p : RandomPoints(W, H, 25, 7)) {
      ASSERT_GE(oSet.AddPoint(p.i32LeftX, p.i32LeftY, p.i32RightX, p.i32RightY), 0);
    }
    KTX_StereoWorkData oData;
    oData.SetPointSet(&oSet);
    ASSERT_EQ(oData.Refresh(W, H), KTX_RC_OK);
    const std::vector<uint8_t> au8Right = Texture(W, H, 2);
    ASSERT_EQ(oData.SetGreyPlane(KTX_StereoWorkData::c_i32RightCamera, au8Right.data(), W, H, W, false, 1), KTX_RC_OK);
    ASSERT_EQ(oData.RecomputeMapping(), KTX_RC_OK);
    c.fChange(oSet, W, H);
    ASSERT_EQ(oData.BuildOverlay(nullptr), KTX_RC_OK);

    const int32_t i32Triangles = oSet.GetTriangulation().GetTriangleCount();
    const int32_t *pi32Triangle = oData.GetPixelTriangles();
    const uint8_t *pu8Overlay = oData.GetOverlayPlane();
    size_t uStale = 0;
    size_t uWrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      // Negative indices, and indices the triangulation still has, count as current and are not
      // checked.
      if (pi32Triangle[i] >= i32Triangles) {
        ++uStale;
        uWrong += pu8Overlay[i] != KTX_StereoWorkData::c_u8OverlayUncovered;
      }
    }
    EXPECT_GT(uStale, 0u) << c.szName;
    EXPECT_EQ(uWrong, 0u) << c.szName;
  }
}
