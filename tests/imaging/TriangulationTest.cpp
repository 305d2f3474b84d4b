// The calibration point set and its triangulation: point order and
// duplicates, the Delaunay property, the hull's turning direction, sliver
// removal and the border ring that covers the whole image.

#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Twice the signed area of (a, b, c) on the right image; positive when they
// turn clockwise on the screen (y downwards).
int64_t Turn(const KTX_CalibrationPoint &a, const KTX_CalibrationPoint &b, const KTX_CalibrationPoint &c) {
  // Products of two coordinate differences are taken in 64 bits, so large coordinates cannot
  // overflow. Example: a = (0, 0), b = (1, 0), c = (0, 1) gives 1 * 1 - 0 * 0 = 1, which is
  // positive because going right and then down turns clockwise on the screen.
  return (int64_t{b.i32RightX} - a.i32RightX) * (int64_t{c.i32RightY} - a.i32RightY) -
         (int64_t{b.i32RightY} - a.i32RightY) * (int64_t{c.i32RightX} - a.i32RightX);
}

// Adds n points at random right positions in [0, W) x [0, H). Each left position is x * 256 + 4000
// and y * 256 - 100, so distinct right positions never share a left position. Repeats of a right
// position come back as the existing index, which can leave fewer than n points.
void FillRandom(KTX_CalibrationPointSet &o, int32_t W, int32_t H, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < n; ++i) {
    const int32_t x = static_cast<int32_t>(rng() % W);
    const int32_t y = static_cast<int32_t>(rng() % H);
    o.AddPoint(x * 256 + 4000, y * 256 - 100, x, y);
  }
}

// Tells whether right-image pixel (x, y) lies in triangle t, with points on an edge counting as
// inside.
bool Contains(const KTX_Triangulation &T, int32_t t, int32_t x, int32_t y) {
  const auto &tri = T.GetTriangle(t);
  const KTX_CalibrationPoint p{0, 0, x, y};
  const auto &a = T.GetVertex(tri.ai32Vertex[0]);
  const auto &b = T.GetVertex(tri.ai32Vertex[1]);
  const auto &c = T.GetVertex(tri.ai32Vertex[2]);
  // In a degenerate triangle all three turns are zero for any point on its line, so the sign test
  // below would accept them. Such a triangle therefore contains nothing.
  if (Turn(a, b, c) == 0) {
    return false;
  }
  const int64_t s0 = Turn(a, b, p), s1 = Turn(b, c, p), s2 = Turn(c, a, p);
  // Both sign patterns are accepted, so the result does not depend on the triangle's winding.
  // Zeros count as inside, so a pixel on an edge shared by two triangles is covered.
  return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

TEST(CalibrationPointSet, KeepsPointsInRightXOrderAndRefusesDuplicates) {
  KTX_CalibrationPointSet o;
  // The set is sorted by right x. (10,10) goes before (30,10) and returns 0, then (50,10) lands at
  // 2; the existing comment explains where (30,20) goes.
  EXPECT_EQ(o.AddPoint(5000, 2560, 30, 10), 0);
  EXPECT_EQ(o.AddPoint(2000, 2560, 10, 10), 0);
  EXPECT_EQ(o.AddPoint(9000, 2560, 50, 10), 2);
  EXPECT_EQ(o.AddPoint(7000, 5120, 30, 20), 2); // after the point with the same right x
  EXPECT_EQ(o.GetPointCount(), 4);
  // Same right position, or same left position: the existing index, no new point.
  EXPECT_EQ(o.AddPoint(1, 1, 30, 20), 2);
  // The left position (9000, 2560) belongs to the point at (50,10), now index 3, so that index
  // comes back instead.
  EXPECT_EQ(o.AddPoint(9000, 2560, 99, 99), 3);
  EXPECT_EQ(o.GetPointCount(), 4);
  // Moving takes the point out and adds the new values in order.
  EXPECT_EQ(o.MovePoint(0, 12000, 2560, 60, 10), 3);
  // After (10,10) is removed the order is (30,10), (30,20), (50,10), so (60,10) ends up last at 3.
  EXPECT_EQ(o.GetPoint(3), (KTX_CalibrationPoint{12000, 2560, 60, 10}));
  EXPECT_EQ(o.GetPoint(0).i32RightX, 30);
  // Index 4 equals the count of four and is out of range.
  EXPECT_EQ(o.DeletePoint(4), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(o.DeletePoint(0), KTX_RC_OK);
  EXPECT_EQ(o.GetPointCount(), 3);
  for (int32_t i = 1; i < o.GetPointCount(); ++i) {
    EXPECT_LE(o.GetPoint(i - 1).i32RightX, o.GetPoint(i).i32RightX);
  }
  o.ResetPoints();
  EXPECT_EQ(o.GetPointCount(), 0);
}

TEST(CalibrationPointSet, ANewLeftPositionKeepsThePointsPlaceAndNeverTakesAnotherPointsLeftPosition) {
  KTX_CalibrationPointSet o;
  ASSERT_EQ(o.AddPoint(7000, 2560, 30, 10), 0);
  ASSERT_EQ(o.AddPoint(7400, 5120, 30, 20), 1); // same right x: moving point 0 would put it after this one
  ASSERT_EQ(o.AddPoint(9000, 2560, 50, 10), 2);
  const std::vector<KTX_CalibrationPoint> before(o.GetPoints(), o.GetPoints() + o.GetPointCount());
  struct Case {
    const char *szName;
    int32_t i32Index, i32LeftX, i32LeftY, i32Expected;
  };
  // Each refused call must return the error and leave the whole array exactly as it was.
  const Case refused[] = {
      {"index below the set", -1, 100, 100, KTX_RC_INVALID_PARAMETER},
      {"index beyond the set", 3, 100, 100, KTX_RC_INVALID_PARAMETER},
      {"left position of another point", 0, 9000, 2560, KTX_RC_INVALID_PARAMETER},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(o.SetLeftPosition(c.i32Index, c.i32LeftX, c.i32LeftY), c.i32Expected) << c.szName;
    EXPECT_EQ(std::vector<KTX_CalibrationPoint>(o.GetPoints(), o.GetPoints() + o.GetPointCount()), before) << c.szName;
  }
  // Giving a point its own current left position is not counted as a clash with another point.
  EXPECT_EQ(o.SetLeftPosition(0, 7000, 2560), KTX_RC_OK) << "its own left position";
  EXPECT_EQ(o.SetLeftPosition(0, 7123, 2601), KTX_RC_OK);
  EXPECT_EQ(o.GetPoint(0), (KTX_CalibrationPoint{7123, 2601, 30, 10}));
  EXPECT_EQ(o.GetPoint(1), before[1]);
  EXPECT_EQ(o.GetPoint(2), before[2]);
}

// The first AddPoint makes room for 16 points at once.
TEST(CalibrationPointSet, GrowsInStepsOfSixteenAndTriangulatesWithoutRunningOutOfRoom) {
  KTX_CalibrationPointSet o;
  EXPECT_EQ(o.AddPoint(0, 0, 1, 1), 0);
  EXPECT_EQ(o.GetCapacity(), 16);
  FillRandom(o, 720, 288, 400, 9);
  // With 720 x 288 positions, only a few of the 400 draws repeat.
  EXPECT_GT(o.GetPointCount(), 350);
  EXPECT_GT(o.GetCapacity(), o.GetPointCount());
  EXPECT_EQ(o.Triangulate(720, 288), KTX_RC_OK);
  // A plane triangulation of n points with h on the hull has 2n - 2 - h triangles. The margin of
  // 100 below 700 leaves room for hull points and removed slivers.
  EXPECT_GT(o.GetTriangulation().GetOwnTriangleCount(), 2 * 350 - 100);
}

TEST(CalibrationPointSet, RefusesPointsOutsideTheImageAndLeavesNoTriangles) {
  struct Case {
    KTX_CalibrationPoint o;
    int32_t W, H;
  };
  const Case aoCases[] = {
      {{30 * 256, 10 * 256, 200, 10}, 200, 100}, // right x beyond the image
      {{30 * 256, 10 * 256, 30, -1}, 200, 100},  // right y above it
      {{INT32_MAX, 10 * 256, 30, 10}, 200, 100}, // left position from a damaged file
      {{30 * 256, 10 * 256, 30, 10}, 4096, 100}, // an image too large for exact arithmetic
      {{30 * 256, 10 * 256, 1, 1}, 2, 2},        // no image to speak of
  };
  for (const Case &c : aoCases) {
    KTX_CalibrationPointSet o;
    FillRandom(o, 100, 50, 10, 3);
    // The bad point is added among valid random ones, so the refusal is triggered by it alone.
    o.AddPoint(c.o.i32LeftX, c.o.i32LeftY, c.o.i32RightX, c.o.i32RightY);
    EXPECT_EQ(o.Triangulate(c.W, c.H), KTX_RC_INVALID_PARAMETER) << c.o.i32RightX << "," << c.o.i32RightY;
    // A refused Triangulate leaves no triangles, not even partial ones.
    EXPECT_EQ(o.GetTriangulation().GetTriangleCount(), 0);
  }
}

class RandomSets : public ::testing::TestWithParam<int> {};

TEST_P(RandomSets, TrianglesAreDelaunayAndTheHullRunsClockwise) {
  const int32_t W = 300, H = 120;
  KTX_CalibrationPointSet o;
  // Parameters 0 to 11 give sets of 4 up to 81 points, each with its own seed.
  FillRandom(o, W, H, 4 + GetParam() * 7, static_cast<uint32_t>(GetParam()));
  ASSERT_EQ(o.Triangulate(W, H), KTX_RC_OK);
  const KTX_Triangulation &T = o.GetTriangulation();
  ASSERT_GT(T.GetOwnTriangleCount(), 0);
  // No point lies inside the circumcircle of an own triangle, with y spread by 4.
  for (int32_t t = 0; t < T.GetOwnTriangleCount(); ++t) {
    const auto &tri = T.GetTriangle(t);
    // Own triangles carry tag -1; ring triangles carry the index of the own triangle they borrow
    // from.
    EXPECT_EQ(tri.i32Tag, -1);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = T.GetVertex(tri.ai32Vertex[k]).i32RightX;
      y[k] = 4.0 * T.GetVertex(tri.ai32Vertex[k]).i32RightY;
    }
    // Circumcentre by the determinant formula; d is zero only for collinear vertices, so the
    // assertion guards the divisions.
    const double d = 2 * (x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]));
    ASSERT_NE(d, 0);
    const double ux = ((x[0] * x[0] + y[0] * y[0]) * (y[1] - y[2]) + (x[1] * x[1] + y[1] * y[1]) * (y[2] - y[0]) +
                       (x[2] * x[2] + y[2] * y[2]) * (y[0] - y[1])) / d;
    const double uy = ((x[0] * x[0] + y[0] * y[0]) * (x[2] - x[1]) + (x[1] * x[1] + y[1] * y[1]) * (x[0] - x[2]) +
                       (x[2] * x[2] + y[2] * y[2]) * (x[1] - x[0])) / d;
    const double r2 = (x[0] - ux) * (x[0] - ux) + (y[0] - uy) * (y[0] - uy);
    for (int32_t p = 0; p < o.GetPointCount(); ++p) {
      const double px = o.GetPoint(p).i32RightX, py = 4.0 * o.GetPoint(p).i32RightY;
      // The relative slack lets the triangle's own vertices, and points on the circle, sit at
      // distance r2 despite rounding.
      EXPECT_GE((px - ux) * (px - ux) + (py - uy) * (py - uy), r2 * (1 - 1e-9)) << "triangle " << t << " point " << p;
    }
  }
  // Every hull edge has its triangle on the clockwise side, and each own
  // triangle's edges point back at it.
  int32_t i32Hull = 0;
  for (int32_t e = 0; e < T.GetEdgeCount(); ++e) {
    const auto &edge = T.GetEdge(e);
    if (!KTX_Triangulation::IsHullEdge(edge)) {
      continue;
    }
    ++i32Hull;
    ASSERT_GE(edge.ai32Triangle[0], 0);
    const auto &tri = T.GetTriangle(edge.ai32Triangle[0]);
    // The third vertex is the one not on the edge; a positive Turn puts it on the clockwise side.
    int32_t i32Third = -1;
    for (int32_t v : tri.ai32Vertex) {
      if (v != edge.ai32Vertex[0] && v != edge.ai32Vertex[1]) {
        i32Third = v;
      }
    }
    EXPECT_GT(Turn(T.GetVertex(edge.ai32Vertex[0]), T.GetVertex(edge.ai32Vertex[1]), T.GetVertex(i32Third)), 0);
  }
  // Any non-degenerate hull has at least three edges.
  EXPECT_GE(i32Hull, 3);
  for (int32_t t = 0; t < T.GetOwnTriangleCount(); ++t) {
    // Every edge slot of an own triangle must be filled and must name the triangle on one of its
    // two sides.
    for (int32_t e : T.GetTriangle(t).ai32Edge) {
      ASSERT_GE(e, 0);
      EXPECT_TRUE(T.GetEdge(e).ai32Triangle[0] == t || T.GetEdge(e).ai32Triangle[1] == t);
    }
  }
}

TEST_P(RandomSets, BorderRingCoversEveryPixelAndBorrowsFromOwnTriangles) {
  const int32_t W = 200, H = 96;
  KTX_CalibrationPointSet o;
  FillRandom(o, W, H, 4 + GetParam() * 7, static_cast<uint32_t>(GetParam()) + 100);
  ASSERT_EQ(o.Triangulate(W, H), KTX_RC_OK);
  const KTX_Triangulation &T = o.GetTriangulation();
  ASSERT_GT(T.GetOwnTriangleCount(), 0);
  // Triangles past the own count form the border ring, and each must borrow an own triangle.
  for (int32_t t = T.GetOwnTriangleCount(); t < T.GetTriangleCount(); ++t) {
    const int32_t i32Tag = T.GetTriangle(t).i32Tag;
    ASSERT_GE(i32Tag, 0);
    ASSERT_LT(i32Tag, T.GetOwnTriangleCount());
    // The borrowed triangle lies on the hull.
    bool bOnHull = false;
    for (int32_t e : T.GetTriangle(i32Tag).ai32Edge) {
      bOnHull = bOnHull || KTX_Triangulation::IsHullEdge(T.GetEdge(e));
    }
    EXPECT_TRUE(bOnHull) << "ring triangle " << t;
  }
  // Every pixel of the image must fall in some own or ring triangle. Because Contains counts edges
  // as inside, shared borders do not leave gaps.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      bool bIn = false;
      for (int32_t t = 0; t < T.GetTriangleCount() && !bIn; ++t) {
        bIn = Contains(T, t, x, y);
      }
      ASSERT_TRUE(bIn) << "pixel (" << x << ", " << y << ")";
    }
  }
}

// Range(0, 12) runs the parameters 0 to 11.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomSets, ::testing::Range(0, 12));

TEST(Triangulation, RemovesThinHullTrianglesUntilNoneIsLeft) {
  // A gently bowed row of points along the top makes flat hull triangles.
  KTX_CalibrationPointSet o;
  for (int i = 0; i <= 10; ++i) {
    const int32_t x = 10 + 20 * i;
    // Integer division gives y = 10, 10, 11, 11, 12, 12, 12, 11, 11, 10, 10. The middle sags
    // downward on the screen, so the straight top chord from x 10 to 210 bounds long flat
    // triangles.
    const int32_t y = 10 + (i * (10 - i)) / 12;
    o.AddPoint(x * 256, y * 256, x, y);
  }
  o.AddPoint(110 * 256, 70 * 256, 110, 70);
  o.AddPoint(60 * 256, 60 * 256, 60, 60);
  // A triangulation built by Delaunay alone serves as the reference count that Triangulate must
  // undercut.
  KTX_Triangulation oPlain;
  ASSERT_EQ(oPlain.SetCapacity(100, 300, 600), KTX_RC_OK);
  ASSERT_EQ(oPlain.Delaunay(o.GetPoints(), o.GetPointCount()), KTX_RC_OK);
  // The 240 x 100 image holds every point (x up to 210, y up to 70).
  ASSERT_EQ(o.Triangulate(240, 100), KTX_RC_OK);
  const KTX_Triangulation &T = o.GetTriangulation();
  EXPECT_LT(T.GetOwnTriangleCount(), oPlain.GetOwnTriangleCount());
  // cos 160° is about -0.94; angles wider than 160° have a cosine below it.
  const double f64Limit = std::cos(160.0 * M_PI / 180.0);
  for (int32_t e = 0; e < T.GetEdgeCount(); ++e) {
    if (!KTX_Triangulation::IsHullEdge(T.GetEdge(e))) {
      continue;
    }
    const auto &tri = T.GetTriangle(T.GetEdge(e).ai32Triangle[0]);
    for (int k = 0; k < 3; ++k) {
      const auto &a = T.GetVertex(tri.ai32Vertex[k]);
      const auto &b = T.GetVertex(tri.ai32Vertex[(k + 1) % 3]);
      const auto &c = T.GetVertex(tri.ai32Vertex[(k + 2) % 3]);
      const double ux = b.i32RightX - a.i32RightX, uy = 4.0 * (b.i32RightY - a.i32RightY);
      const double vx = c.i32RightX - a.i32RightX, vy = 4.0 * (c.i32RightY - a.i32RightY);
      // Cosine of the angle at vertex a, with y stretched by 4 as in the circumcircle check.
      const double f64Cos = (ux * vx + uy * vy) / std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
      if (f64Cos >= f64Limit) {
        continue;
      }
      // A flat angle may stay only between one hull and one inner edge.
      int32_t i32HullEdges = 0;
      for (int32_t f : tri.ai32Edge) {
        const auto &edge = T.GetEdge(f);
        const bool bAtA = edge.ai32Vertex[0] == tri.ai32Vertex[k] || edge.ai32Vertex[1] == tri.ai32Vertex[k];
        // Counts the hull edges that meet at the wide-angled vertex a.
        i32HullEdges += bAtA && KTX_Triangulation::IsHullEdge(edge);
      }
      EXPECT_EQ(i32HullEdges, 1);
    }
  }
}

TEST(Triangulation, HullVerticesOnTheBorderCastNoRays) {
  const int32_t W = 160, H = 80;
  KTX_CalibrationPointSet o;
  // The first four points are the image corners themselves.
  const int32_t aai32[][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}, {80, 40}, {40, 30}, {120, 50}};
  for (const auto &p : aai32) {
    o.AddPoint(p[0] * 256, p[1] * 256, p[0], p[1]);
  }
  ASSERT_EQ(o.Triangulate(W, H), KTX_RC_OK);
  // Only the four image corners were added.
  EXPECT_EQ(o.GetTriangulation().GetVertexCount(), 7 + 4);

  // The hull is the inner rectangle's four corners, with (80, 40) inside. That gives 5 points, one
  // border point for each of the 4 hull vertices, and 4 image corners.
  KTX_CalibrationPointSet oInner;
  const int32_t aai32Inner[][2] = {{40, 20}, {120, 20}, {120, 60}, {40, 60}, {80, 40}};
  for (const auto &p : aai32Inner) {
    oInner.AddPoint(p[0] * 256, p[1] * 256, p[0], p[1]);
  }
  ASSERT_EQ(oInner.Triangulate(W, H), KTX_RC_OK);
  // One border point per hull vertex, then the corners.
  EXPECT_EQ(oInner.GetTriangulation().GetVertexCount(), 5 + 4 + 4);
}

TEST(StereoMapping, ZeroDisparityLeavesRightMinusLeftInTheDifferencePlane) {
  const int32_t W = 120, H = 60;
  KTX_CalibrationPointSet o;
  // Left positions are right positions times 256, so every pixel maps onto itself.
  const int32_t aai32[][2] = {{10, 5}, {100, 8}, {110, 50}, {15, 55}, {60, 30}};
  for (const auto &p : aai32) {
    o.AddPoint(p[0] * 256, p[1] * 256, p[0], p[1]);
  }
  KTX_StereoWorkData oData;
  oData.SetPointSet(&o);
  ASSERT_EQ(oData.Refresh(W, H), KTX_RC_OK);
  std::vector<uint8_t> au8Left(W * H), au8Right(W * H);
  std::mt19937 rng(5);
  for (size_t i = 0; i < au8Left.size(); ++i) {
    au8Left[i] = static_cast<uint8_t>(rng());
    au8Right[i] = static_cast<uint8_t>(rng());
  }
  // The arguments are plane 0 for left and 1 for right, row stride W, top row first, and one byte
  // per pixel.
  ASSERT_EQ(oData.SetGreyPlane(0, au8Left.data(), W, H, W, false, 1), KTX_RC_OK);
  ASSERT_EQ(oData.SetGreyPlane(1, au8Right.data(), W, H, W, false, 1), KTX_RC_OK);
  ASSERT_EQ(oData.RecomputeMapping(), KTX_RC_OK);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      // The one-pixel frame has no partner, and its difference value stays 0.
      const bool bInterior = x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2;
      ASSERT_EQ(oData.GetDisparityX()[i], bInterior ? 0 : KTX_StereoWorkData::c_i32NoPartner) << x << "," << y;
      if (bInterior) {
        // Right minus left plus 127, clamped; for example right 200 and left 10 give 317, which is
        // clamped to 255.
        EXPECT_EQ(oData.GetDifferencePlane()[i], std::clamp(au8Right[i] - au8Left[i] + 127, 0, 255));
        EXPECT_EQ(oData.GetLookup()[i], 0);
      } else {
        EXPECT_EQ(oData.GetDifferencePlane()[i], 0);
      }
    }
  }
}

TEST(StereoMapping, PartnersMoreThanFiftyRowsAwayAreNone) {
  const int32_t W = 120, H = 160;
  // Left rows lie i32Rows below the right ones, stored times 256 like the disparity read back.
  for (int32_t i32Rows : {50, 51}) {
    KTX_CalibrationPointSet o;
    const int32_t aai32[][2] = {{10, 5}, {100, 8}, {110, 100}, {15, 105}};
    for (const auto &p : aai32) {
      o.AddPoint(p[0] * 256, (p[1] + i32Rows) * 256, p[0], p[1]);
    }
    KTX_StereoWorkData oData;
    oData.SetPointSet(&o);
    ASSERT_EQ(oData.Refresh(W, H), KTX_RC_OK);
    ASSERT_EQ(oData.RecomputeMapping(), KTX_RC_OK);
    // Pixel (60, 50) maps to row 100 or 101, inside the picture either way.
    EXPECT_EQ(oData.GetDisparityY()[50 * W + 60], i32Rows == 50 ? 50 * 256 : KTX_StereoWorkData::c_i32NoPartner);
  }
}

TEST(StereoMapping, BottomUpPicturesAreTurnedTopRowFirst) {
  const int32_t W = 4, H = 3;
  // Three bytes per pixel, blue first, rows padded to 16 bytes, bottom row first.
  std::vector<uint8_t> au8(16 * H, 0xEE);
  // Only the first byte of each pixel is set, to 10 * row + x; the other bytes and the padding
  // keep 0xEE.
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t x = 0; x < W; ++x) {
      au8[r * 16 + 3 * x] = static_cast<uint8_t>(10 * r + x);
    }
  }
  KTX_StereoWorkData oData;
  ASSERT_EQ(oData.Refresh(W, H), KTX_RC_OK);
  ASSERT_EQ(oData.SetGreyPlane(1, au8.data(), W, H, 16, true, 3), KTX_RC_OK);
  // The expected values equal each pixel's first byte, so the grey value is taken from it and not
  // mixed with the 0xEE bytes.
  EXPECT_EQ(oData.GetGreyPlane(1)[0], 20);     // the top row is the last one in memory
  // The picture's bottom row, y = 2, is memory row 0, so pixel x = 3 holds 3.
  EXPECT_EQ(oData.GetGreyPlane(1)[2 * W + 3], 3);
  // A width of 5 needs 15 bytes, which fits the 16-byte row, yet it differs from the width given
  // to Refresh and is refused.
  EXPECT_EQ(oData.SetGreyPlane(1, au8.data(), W + 1, H, 16, true, 3), KTX_RC_INVALID_PARAMETER);
  // Four pixels of three bytes need 12 bytes per row, more than the stride of 8.
  EXPECT_EQ(oData.SetGreyPlane(1, au8.data(), W, H, 8, true, 3), KTX_RC_INVALID_PARAMETER);
}

} // namespace
