/*
 * Triangulates calibration points by their right-image positions, with y scaled by 4, and extends
 * the result to the image border. Delaunay inserts the points into a super-triangle and keeps the
 * triangles that use no super vertex, tagged -1. BuildEdges links these own triangles with their
 * edges. RemoveSlivers drops flat hull triangles and expects no border triangles yet.
 * ExtendToBorder then walks the hull as one cycle and fans triangles out to border points and
 * image corners, each tagged with an own triangle's index; these triangles lie past
 * c_i32OwnTriangles.
 */
#include "imaging/Triangulation.h"

#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Edges whose y difference is below this are treated as horizontal when the
// circumcentre is taken from two perpendicular bisectors.
constexpr double k_f64Horizontal = 2.220446049250313e-16;
// The triangulation spreads y by this factor.
constexpr double k_f64YScale = 4.0;
// A hull triangle with an angle above 160 degrees is a sliver.
const double k_f64SliverCos = std::cos(160.0 * M_PI / 180.0);

struct Circle {
  double x;
  double y;
  double r2;
  bool bValid; // false for three points on one line
};

// Circumcircle by the two perpendicular bisectors.
Circle CircumCircle(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Each perpendicular bisector passes through a side's midpoint with slope -dx/dy. A horizontal
  // side has a vertical bisector, so in that case x is taken from it and y from the other
  // bisector.
  const double fabsy1y2 = std::fabs(y1 - y2);
  const double fabsy2y3 = std::fabs(y2 - y3);
  Circle o{0, 0, 0, false};
  if (fabsy1y2 < k_f64Horizontal && fabsy2y3 < k_f64Horizontal) {
    return o;
  }
  if (fabsy1y2 < k_f64Horizontal) {
    const double m2 = -(x3 - x2) / (y3 - y2);
    const double mx2 = (x2 + x3) / 2.0;
    const double my2 = (y2 + y3) / 2.0;
    o.x = (x2 + x1) / 2.0;
    o.y = m2 * (o.x - mx2) + my2;
  } else if (fabsy2y3 < k_f64Horizontal) {
    const double m1 = -(x2 - x1) / (y2 - y1);
    const double mx1 = (x1 + x2) / 2.0;
    const double my1 = (y1 + y2) / 2.0;
    o.x = (x3 + x2) / 2.0;
    o.y = m1 * (o.x - mx1) + my1;
  } else {
    const double m1 = -(x2 - x1) / (y2 - y1);
    const double m2 = -(x3 - x2) / (y3 - y2);
    if (m1 == m2) {
      return o; // parallel bisectors: the three points lie on one line
    }
    const double mx1 = (x1 + x2) / 2.0;
    const double mx2 = (x2 + x3) / 2.0;
    const double my1 = (y1 + y2) / 2.0;
    const double my2 = (y2 + y3) / 2.0;
    o.x = (m1 * mx1 - m2 * mx2 + my2 - my1) / (m1 - m2);
    // y comes from the bisector of the side with the larger y difference, whose slope is the
    // smaller in size.
    o.y = fabsy1y2 > fabsy2y3 ? m1 * (o.x - mx1) + my1 : m2 * (o.x - mx2) + my2;
  }
  const double dx = x2 - o.x;
  const double dy = y2 - o.y;
  o.r2 = dx * dx + dy * dy;
  // Nearly collinear points give a huge radius; a non-finite radius marks the circle invalid, and
  // Delaunay never tests such a triangle.
  o.bValid = std::isfinite(o.r2);
  return o;
}

double ScaledX(const KTX_CalibrationPoint &p_roVertex) { return static_cast<double>(p_roVertex.i32RightX); }
double ScaledY(const KTX_CalibrationPoint &p_roVertex) {
  return static_cast<double>(p_roVertex.i32RightY) * k_f64YScale;
}

// Cosine of the angle at vertex a of the triangle (a, b, c), in the scaled frame.
double CosAt(const KTX_CalibrationPoint &a, const KTX_CalibrationPoint &b, const KTX_CalibrationPoint &c) {
  const double ux = ScaledX(b) - ScaledX(a);
  const double uy = ScaledY(b) - ScaledY(a);
  const double vx = ScaledX(c) - ScaledX(a);
  const double vy = ScaledY(c) - ScaledY(a);
  const double n = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  // A zero-length side gives 1, an angle of 0, which never counts as a sliver.
  return n > 0 ? (ux * vx + uy * vy) / n : 1.0;
}

// Sides of the image rectangle, clockwise on the screen; corner k ends side k.
enum Side { k_eLeft = 0, k_eTop = 1, k_eRight = 2, k_eBottom = 3 };

} // namespace

// With zero capacities, AddVertex and AddTriangle refuse everything until SetCapacity is called.
KTX_Triangulation::KTX_Triangulation()
    : c_u32VertexCapacity(0), c_u32TriangleCapacity(0), c_u32EdgeCapacity(0), c_i32OwnTriangles(0) {}

int32_t KTX_Triangulation::SetCapacity(uint32_t p_u32Vertices, uint32_t p_u32Triangles, uint32_t p_u32Edges) {
  // The storage is reserved in locals and swapped in only after every reservation succeeded, so a
  // failed allocation keeps the old contents and capacities.
  try {
    std::vector<KTX_CalibrationPoint> aoVertices;
    std::vector<Triangle> aoTriangles;
    std::vector<Edge> aoEdges;
    std::vector<int32_t> ai32Head;
    std::vector<int32_t> ai32Next;
    aoVertices.reserve(p_u32Vertices);
    aoTriangles.reserve(p_u32Triangles);
    aoEdges.reserve(p_u32Edges);
    ai32Head.reserve(p_u32Vertices);
    ai32Next.reserve(p_u32Edges);
    c_aoVertices.swap(aoVertices);
    c_aoTriangles.swap(aoTriangles);
    c_aoEdges.swap(aoEdges);
    c_ai32EdgeHead.swap(ai32Head);
    c_ai32EdgeNext.swap(ai32Next);
  } catch (const std::bad_alloc &) {
    return KTX_RC_MALLOC_FAILED;
  }
  c_u32VertexCapacity = p_u32Vertices;
  c_u32TriangleCapacity = p_u32Triangles;
  c_u32EdgeCapacity = p_u32Edges;
  Clear();
  return KTX_RC_OK;
}

void KTX_Triangulation::Clear() {
  c_aoVertices.clear();
  c_aoTriangles.clear();
  c_aoEdges.clear();
  c_i32OwnTriangles = 0;
}

bool KTX_Triangulation::AddVertex(const KTX_CalibrationPoint &p_roVertex) {
  if (c_aoVertices.size() >= c_u32VertexCapacity) {
    return false;
  }
  c_aoVertices.push_back(p_roVertex);
  return true;
}

bool KTX_Triangulation::AddTriangle(int32_t p_i32A, int32_t p_i32B, int32_t p_i32C, int32_t p_i32Tag) {
  if (c_aoTriangles.size() >= c_u32TriangleCapacity) {
    return false;
  }
  c_aoTriangles.push_back(Triangle{{p_i32A, p_i32B, p_i32C}, {-1, -1, -1}, p_i32Tag});
  return true;
}

int32_t KTX_Triangulation::Delaunay(const KTX_CalibrationPoint *p_paoPoints, int32_t p_i32Count) {
  Clear();
  // A negative count is taken as none; with fewer than three points the vertices are kept but no
  // triangle is made.
  const int32_t n = p_i32Count < 0 ? 0 : p_i32Count;
  for (int32_t i = 0; i < n; ++i) {
    if (!AddVertex(p_paoPoints[i])) {
      return KTX_RC_INTERNAL_ERROR;
    }
  }
  if (n < 3) {
    return KTX_RC_OK;
  }
  // The three super-triangle vertices follow the points while triangulating.
  std::vector<double> af64X(n + 3);
  std::vector<double> af64Y(n + 3);
  double xmin = ScaledX(p_paoPoints[0]);
  double xmax = xmin;
  double ymin = ScaledY(p_paoPoints[0]);
  double ymax = ymin;
  for (int32_t i = 0; i < n; ++i) {
    af64X[i] = ScaledX(p_paoPoints[i]);
    af64Y[i] = ScaledY(p_paoPoints[i]);
    xmin = std::min(xmin, af64X[i]);
    xmax = std::max(xmax, af64X[i]);
    ymin = std::min(ymin, af64Y[i]);
    ymax = std::max(ymax, af64Y[i]);
  }
  const double dmax = std::max(xmax - xmin, ymax - ymin);
  const double xmid = (xmax + xmin) / 2.0;
  const double ymid = (ymax + ymin) / 2.0;
  // The super-triangle spans 40 times the larger box side in x and 21 times it in y. If all points
  // coincide, dmax is 0 and its circle is invalid, so no triangle results.
  af64X[n] = xmid - 20 * dmax;
  af64Y[n] = ymid - dmax;
  af64X[n + 1] = xmid;
  af64Y[n + 1] = ymid + 20 * dmax;
  af64X[n + 2] = xmid + 20 * dmax;
  af64Y[n + 2] = ymid - dmax;

  struct Work {
    int32_t p[3];
    bool bComplete;
    Circle oCircle;
  };
  auto MakeWork = [&](int32_t a, int32_t b, int32_t c) {
    return Work{{a, b, c}, false, CircumCircle(af64X[a], af64Y[a], af64X[b], af64Y[b], af64X[c], af64Y[c])};
  };
  std::vector<Work> aoWork;
  aoWork.reserve(c_u32TriangleCapacity);
  aoWork.push_back(MakeWork(n, n + 1, n + 2));
  struct CavityEdge {
    int32_t p1;
    int32_t p2;
  };
  std::vector<CavityEdge> aoCavity;
  for (int32_t i = 0; i < n; ++i) {
    const double xp = af64X[i];
    const double yp = af64Y[i];
    aoCavity.clear();
    for (size_t j = 0; j < aoWork.size(); ++j) {
      Work &t = aoWork[j];
      if (t.bComplete || !t.oCircle.bValid) {
        continue;
      }
      const double dx = xp - t.oCircle.x;
      const double dy = yp - t.oCircle.y;
      // The point lies right of the whole circle. A completed triangle is never tested again, so
      // this relies on later points not lying further left.
      if (t.oCircle.x < xp && dx * dx > t.oCircle.r2) {
        t.bComplete = true; // the sweep has passed this circle for good
        continue;
      }
      // A point on or inside the circle breaks the triangle: its three sides go to the cavity, and
      // the last work triangle takes its place.
      if (dx * dx + dy * dy <= t.oCircle.r2) {
        aoCavity.push_back({t.p[0], t.p[1]});
        aoCavity.push_back({t.p[1], t.p[2]});
        aoCavity.push_back({t.p[2], t.p[0]});
        t = aoWork.back();
        aoWork.pop_back();
        // At j = 0 this wraps to the largest size_t, and the loop's ++j brings it back to 0, so
        // the moved triangle is tested too.
        --j;
      }
    }
    // An edge shared by two removed triangles is inside the cavity.
    for (size_t a = 0; a < aoCavity.size(); ++a) {
      for (size_t b = a + 1; b < aoCavity.size(); ++b) {
        // Both orientations count, since two removed triangles may list a shared side either way.
        if ((aoCavity[a].p1 == aoCavity[b].p2 && aoCavity[a].p2 == aoCavity[b].p1) ||
            (aoCavity[a].p1 == aoCavity[b].p1 && aoCavity[a].p2 == aoCavity[b].p2)) {
          aoCavity[a] = {-1, -1};
          aoCavity[b] = {-1, -1};
        }
      }
    }
    for (const CavityEdge &e : aoCavity) {
      if (e.p1 < 0) {
        continue;
      }
      // The work list also holds triangles on super vertices, so it can reach the capacity before
      // the result would; the vertices stay added.
      if (aoWork.size() >= c_u32TriangleCapacity) {
        return KTX_RC_INTERNAL_ERROR;
      }
      aoWork.push_back(MakeWork(e.p1, e.p2, i));
    }
  }
  for (const Work &t : aoWork) {
    if (t.p[0] >= n || t.p[1] >= n || t.p[2] >= n) {
      continue; // uses a super-triangle vertex
    }
    if (!AddTriangle(t.p[0], t.p[1], t.p[2], -1)) {
      return KTX_RC_INTERNAL_ERROR;
    }
  }
  c_i32OwnTriangles = GetTriangleCount();
  return BuildEdges();
}

int32_t KTX_Triangulation::BuildEdges() {
  c_aoEdges.clear();
  // Edges are chained per lower vertex index through c_ai32EdgeNext, so looking up a side scans
  // only its lower vertex's edges.
  c_ai32EdgeHead.assign(c_aoVertices.size(), -1);
  c_ai32EdgeNext.clear();
  for (int32_t t = 0; t < c_i32OwnTriangles; ++t) {
    Triangle &roTriangle = c_aoTriangles[t];
    const int32_t a = roTriangle.ai32Vertex[0];
    const int32_t b = roTriangle.ai32Vertex[1];
    const int32_t c = roTriangle.ai32Vertex[2];
    // A side is stored in the order of the first triangle that has it, which goes in
    // ai32Triangle[0]. For a, b, c = 4, 7, 2 the sides are (7, 4), (2, 7) and (4, 2).
    const int32_t aai32Sides[3][2] = {{b, a}, {c, b}, {a, c}};
    for (int k = 0; k < 3; ++k) {
      const int32_t v0 = aai32Sides[k][0];
      const int32_t v1 = aai32Sides[k][1];
      const int32_t lo = std::min(v0, v1);
      const int32_t hi = std::max(v0, v1);
      int32_t e = c_ai32EdgeHead[lo];
      while (e >= 0) {
        const Edge &ro = c_aoEdges[e];
        // Every edge in lo's chain has lo as its smaller end, so matching the larger end is
        // enough.
        if (std::max(ro.ai32Vertex[0], ro.ai32Vertex[1]) == hi) {
          break;
        }
        e = c_ai32EdgeNext[e];
      }
      if (e >= 0) {
        // A third triangle on one edge (never in a proper triangulation) is not recorded.
        if (c_aoEdges[e].ai32Triangle[1] < 0) {
          c_aoEdges[e].ai32Triangle[1] = t;
        }
      } else {
        if (c_aoEdges.size() >= c_u32EdgeCapacity) {
          return KTX_RC_INTERNAL_ERROR;
        }
        e = GetEdgeCount();
        c_aoEdges.push_back(Edge{{v0, v1}, {t, -1}});
        c_ai32EdgeNext.push_back(c_ai32EdgeHead[lo]);
        c_ai32EdgeHead[lo] = e;
      }
      roTriangle.ai32Edge[k] = e;
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_Triangulation::RemoveSlivers() {
  // Only the own triangulation exists at this point.
  std::vector<bool> abRemove;
  for (;;) {
    // Each round judges all hull triangles against the current edges, removes the marked ones
    // together and rebuilds the edges. The triangle count falls every round, so the loop ends.
    abRemove.assign(c_aoTriangles.size(), false);
    bool bAny = false;
    for (const Edge &roEdge : c_aoEdges) {
      if (!IsHullEdge(roEdge)) {
        continue;
      }
      // Whichever triangle slot of the hull edge is set.
      const int32_t t = roEdge.ai32Triangle[0] >= 0 ? roEdge.ai32Triangle[0] : roEdge.ai32Triangle[1];
      const Triangle &roTriangle = c_aoTriangles[t];
      const KTX_CalibrationPoint &a = c_aoVertices[roTriangle.ai32Vertex[0]];
      const KTX_CalibrationPoint &b = c_aoVertices[roTriangle.ai32Vertex[1]];
      const KTX_CalibrationPoint &c = c_aoVertices[roTriangle.ai32Vertex[2]];
      // The edges meeting at each vertex: at a (b, a) and (a, c), at b (b, a)
      // and (c, b), at c (c, b) and (a, c).
      const double af64Cos[3] = {CosAt(a, b, c), CosAt(b, c, a), CosAt(c, a, b)};
      const int aai32Meeting[3][2] = {{0, 2}, {0, 1}, {1, 2}};
      for (int k = 0; k < 3; ++k) {
        // An angle above 160 degrees at vertex k makes a sliver only when both sides at k are hull
        // edges or both are inner edges. In the second case the hull edge is the long side
        // opposite k.
        if (af64Cos[k] >= k_f64SliverCos) {
          continue;
        }
        const bool bFirstHull = IsHullEdge(c_aoEdges[roTriangle.ai32Edge[aai32Meeting[k][0]]]);
        const bool bSecondHull = IsHullEdge(c_aoEdges[roTriangle.ai32Edge[aai32Meeting[k][1]]]);
        if (bFirstHull == bSecondHull && !abRemove[t]) {
          abRemove[t] = true;
          bAny = true;
        }
      }
    }
    if (!bAny) {
      return KTX_RC_OK;
    }
    // Compaction keeps the order but shifts indices, so the edges and each triangle's edge ids
    // must be rebuilt.
    size_t u = 0;
    for (size_t t = 0; t < c_aoTriangles.size(); ++t) {
      if (!abRemove[t]) {
        c_aoTriangles[u++] = c_aoTriangles[t];
      }
    }
    c_aoTriangles.resize(u);
    c_i32OwnTriangles = GetTriangleCount();
    const int32_t i32Result = BuildEdges();
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
  }
}

int32_t KTX_Triangulation::ExtendToBorder(int32_t p_i32Width, int32_t p_i32Height) {
  if (c_i32OwnTriangles == 0) {
    return KTX_RC_OK;
  }
  const int32_t W = p_i32Width;
  const int32_t H = p_i32Height;
  // The hull as a cycle: the hull edge leaving each vertex. A hull that
  // touches itself at a vertex, or falls apart into several cycles, has no
  // single ring to fill; the mapping then reaches the rest of the image
  // through the nearest triangle.
  const int32_t i32Points = GetVertexCount();
  std::vector<int32_t> ai32Leaving(i32Points, -1);
  int32_t i32HullEdges = 0;
  int32_t i32FirstHull = -1;
  for (int32_t e = 0; e < GetEdgeCount(); ++e) {
    const Edge &ro = c_aoEdges[e];
    if (!IsHullEdge(ro)) {
      continue;
    }
    // A vertex leaving two hull edges makes the hull touch itself; OK is returned and no border
    // triangle is added.
    if (ai32Leaving[ro.ai32Vertex[0]] >= 0) {
      return KTX_RC_OK;
    }
    ai32Leaving[ro.ai32Vertex[0]] = e;
    ++i32HullEdges;
    if (i32FirstHull < 0) {
      i32FirstHull = e;
    }
  }
  std::vector<int32_t> ai32Walk; // edges in walk order
  int32_t e = i32FirstHull;
  // The walk goes from ai32Vertex[0] to ai32Vertex[1]. It stops on a missing next edge or on
  // closing the loop, and the size bound stops it on a cycle that never returns to the first edge.
  while (static_cast<int32_t>(ai32Walk.size()) <= i32HullEdges) {
    ai32Walk.push_back(e);
    e = ai32Leaving[c_aoEdges[e].ai32Vertex[1]];
    if (e < 0 || e == i32FirstHull) {
      break;
    }
  }
  // Only a closed walk over every hull edge is extended; any other hull returns OK unchanged.
  if (e != i32FirstHull || static_cast<int32_t>(ai32Walk.size()) != i32HullEdges) {
    return KTX_RC_OK;
  }

  struct Entry {
    int32_t i32Hull;
    int32_t i32Border;
    int64_t i64Perimeter; // position along the border, clockwise from corner 3
    int32_t i32Triangle;  // the own triangle on the hull edge leaving the vertex
  };
  // Border positions run clockwise from corner 3 up the left side. For 640 x 480, corner 0 is at
  // 479, corner 1 at 1118 and corner 2 at 1597, and the length is 2236.
  const int64_t i64Left = H - 1;                 // corner 0 (0, 0)
  const int64_t i64Top = i64Left + (W - 1);      // corner 1 (W - 1, 0)
  const int64_t i64Right = i64Top + (H - 1);     // corner 2 (W - 1, H - 1)
  const int64_t i64Length = i64Right + (W - 1); // corner 3 (0, H - 1) again
  const int64_t ai64Corner[4] = {i64Left, i64Top, i64Right, 0};
  auto PerimeterOf = [&](int32_t x, int32_t y) -> int64_t {
    if (x <= 0) {
      return H - 1 - y;
    }
    if (y <= 0) {
      return i64Left + x;
    }
    if (x >= W - 1) {
      return i64Top + y;
    }
    return i64Right + (W - 1 - x);
  };

  const size_t u32Count = ai32Walk.size();
  std::vector<Entry> aoEntries(u32Count);
  const double f64Right = W - 1;
  // The ray runs in the scaled frame, where the bottom lies at 4 * H - 1, e.g. 1919 for H = 480.
  const double f64Bottom = k_f64YScale * H - 1;
  for (size_t k = 0; k < u32Count; ++k) {
    const Edge &roIn = c_aoEdges[ai32Walk[(k + u32Count - 1) % u32Count]];
    const Edge &roOut = c_aoEdges[ai32Walk[k]];
    const int32_t v = roOut.ai32Vertex[0];
    const KTX_CalibrationPoint &ro = c_aoVertices[v];
    Entry &roEntry = aoEntries[k];
    roEntry.i32Hull = v;
    // The triangle on the hull edge leaving this vertex tags the border triangles built toward the
    // next vertex.
    roEntry.i32Triangle = roOut.ai32Triangle[0] >= 0 ? roOut.ai32Triangle[0] : roOut.ai32Triangle[1];
    // A hull vertex on or past a border line is its own border point.
    if (ro.i32RightX <= 0 || ro.i32RightY <= 0 || ro.i32RightX >= W - 1 || ro.i32RightY >= H - 1) {
      roEntry.i32Border = v;
      roEntry.i64Perimeter = PerimeterOf(ro.i32RightX, ro.i32RightY);
      continue;
    }
    // Outward along the bisector of the two hull edges.
    const KTX_CalibrationPoint &roPrev = c_aoVertices[roIn.ai32Vertex[0]];
    const KTX_CalibrationPoint &roNext = c_aoVertices[roOut.ai32Vertex[1]];
    const double x = ScaledX(ro);
    const double y = ScaledY(ro);
    const double a = std::atan2(y - ScaledY(roPrev), x - ScaledX(roPrev));
    const double b = std::atan2(ScaledY(roNext) - y, ScaledX(roNext) - x);
    // d is the turn from the incoming to the outgoing edge, in -pi..pi, and the ray follows their
    // mean direction turned a quarter turn. Example: both edges along +x give direction -pi/2, a
    // ray straight to y = 0.
    double d = b - a;
    while (d > M_PI) {
      d -= 2 * M_PI;
    }
    while (d < -M_PI) {
      d += 2 * M_PI;
    }
    const double f64Direction = b - M_PI / 2 - d / 2;
    const double cx = std::cos(f64Direction);
    const double cy = std::sin(f64Direction);
    double hx = 0;
    double hy = 0;
    bool bHit = false;
    // The sides are tried in the order left, top, right, bottom; the first hit inside a side's
    // span wins, and no hit fails.
    if (cx < 0) { // left
      const double t = -x / cx;
      hy = y + t * cy;
      hx = 0;
      bHit = hy >= 0 && hy <= f64Bottom;
    }
    if (!bHit && cy < 0) { // top
      const double t = -y / cy;
      hx = x + t * cx;
      hy = 0;
      bHit = hx >= 0 && hx <= f64Right;
    }
    if (!bHit && cx > 0) { // right
      const double t = (f64Right - x) / cx;
      hy = y + t * cy;
      hx = f64Right;
      bHit = hy >= 0 && hy <= f64Bottom;
    }
    if (!bHit && cy > 0) { // bottom
      const double t = (f64Bottom - y) / cy;
      hx = x + t * cx;
      hy = f64Bottom;
      bHit = hx >= 0 && hx <= f64Right;
    }
    if (!bHit) {
      return KTX_RC_INTERNAL_ERROR;
    }
    KTX_CalibrationPoint oBorder;
    // y is rounded after undoing the scale. A hit at 1919 for H = 480 gives 479.75, which rounds
    // to 480 and is clamped to 479.
    oBorder.i32RightX = std::clamp(static_cast<int32_t>(std::floor(hx + 0.5)), 0, W - 1);
    oBorder.i32RightY = std::clamp(static_cast<int32_t>(std::floor(hy / k_f64YScale + 0.5)), 0, H - 1);
    // The hit lies on the side it was found on, whatever the rounding did.
    if (hx == 0) {
      oBorder.i32RightX = 0;
    } else if (hx == f64Right) {
      oBorder.i32RightX = W - 1;
    }
    if (hy == 0) {
      oBorder.i32RightY = 0;
    } else if (hy == f64Bottom) {
      oBorder.i32RightY = H - 1;
    }
    // A border point's left position is its right position times 256, so it maps without offset.
    oBorder.i32LeftX = oBorder.i32RightX * 256;
    oBorder.i32LeftY = oBorder.i32RightY * 256;
    if (!AddVertex(oBorder)) {
      return KTX_RC_INTERNAL_ERROR;
    }
    roEntry.i32Border = GetVertexCount() - 1;
    roEntry.i64Perimeter = PerimeterOf(oBorder.i32RightX, oBorder.i32RightY);
  }
  const int32_t i32FirstCorner = GetVertexCount();
  const int32_t aai32Corners[4][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}};
  // The corners follow at i32FirstCorner + 0..3 in corner order, mapped without offset like the
  // border points.
  for (const auto &ai32 : aai32Corners) {
    if (!AddVertex(KTX_CalibrationPoint{ai32[0] * 256, ai32[1] * 256, ai32[0], ai32[1]})) {
      return KTX_RC_INTERNAL_ERROR;
    }
  }
  for (size_t k = 0; k < u32Count; ++k) {
    const Entry &roPrev = aoEntries[(k + u32Count - 1) % u32Count];
    const Entry &roCur = aoEntries[k];
    // Two neighbouring hull vertices and their border points bound a strip that is split into two
    // triangles, both tagged with the own triangle on the hull edge between them. A hull vertex
    // that is its own border point drops the triangle that would be flat.
    const int32_t i32Tag = roPrev.i32Triangle;
    if (roPrev.i32Hull != roPrev.i32Border && !AddTriangle(roPrev.i32Hull, roPrev.i32Border, roCur.i32Hull, i32Tag)) {
      return KTX_RC_INTERNAL_ERROR;
    }
    if (roCur.i32Hull != roCur.i32Border && !AddTriangle(roCur.i32Hull, roPrev.i32Border, roCur.i32Border, i32Tag)) {
      return KTX_RC_INTERNAL_ERROR;
    }
    // Corners passed going clockwise from the previous border point to the
    // current one, in passing order. Passing all four means the two rays
    // crossed (at a dent of the hull): the walk went backwards, not around.
    const int64_t i64Forward = ((roCur.i64Perimeter - roPrev.i64Perimeter) % i64Length + i64Length) % i64Length;
    auto At = [&](int32_t c) {
      return ((ai64Corner[c] - roPrev.i64Perimeter) % i64Length + i64Length) % i64Length;
    };
    int32_t ai32Passed[4];
    int32_t i32Passed = 0;
    // Example for 640 x 480: the previous border point is at 600 and the current one at 1300, so
    // the forward distance is 700. Corner 1, 518 ahead, is passed; corner 0, 2115 ahead, is not.
    for (int32_t c = 0; c < 4; ++c) {
      if (At(c) > 0 && At(c) < i64Forward) {
        ai32Passed[i32Passed++] = c;
      }
    }
    for (int32_t i = 1; i < i32Passed; ++i) {
      for (int32_t j = i; j > 0 && At(ai32Passed[j]) < At(ai32Passed[j - 1]); --j) {
        std::swap(ai32Passed[j], ai32Passed[j - 1]);
      }
    }
    if (i32Passed == 4) {
      i32Passed = 0;
    }
    // Corners are fanned from the previous border point: each triangle runs from the last point
    // used to the next corner and on to the current border point.
    int32_t i32From = roPrev.i32Border;
    for (int32_t i = 0; i < i32Passed; ++i) {
      const int32_t i32Corner = i32FirstCorner + ai32Passed[i];
      if (!AddTriangle(i32From, i32Corner, roCur.i32Border, i32Tag)) {
        return KTX_RC_INTERNAL_ERROR;
      }
      i32From = i32Corner;
    }
  }
  return KTX_RC_OK;
}
