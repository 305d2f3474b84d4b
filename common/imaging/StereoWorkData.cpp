#include "imaging/StereoWorkData.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"
#include "imaging/CalibrationPointSet.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A 1/256-pixel value to whole pixels, rounded.
inline int32_t Rnd(int32_t p_i32Value) { return static_cast<int32_t>((int64_t{p_i32Value} + 128) >> 8); }

// Whole pixels back to 1/256 pixel, held to the 32-bit range.
inline int32_t Scaled(int32_t p_i32Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{p_i32Value} * 256, INT32_MIN, INT32_MAX));
}

// Largest vertical distance, in rows, between a pixel and its partner.
constexpr int32_t k_i32MaxRowShift = 50;
// Difference values this far from 127 count as disagreement.
constexpr int32_t k_i32RunThreshold = 16;

// The barycentric mapping of one triangle in exact integer arithmetic: the
// left position times 256 * det is an affine function of the pixel,
// S(x, y) = a x + b y + c, with det > 0 the triangle's doubled area.
struct Affine {
  int64_t det; // 0: no area, no mapping
  int64_t ax, bx, cx;
  int64_t ay, by, cy;
};

Affine AffineOf(const KTX_Triangulation &p_roTriangulation, int32_t p_i32Triangle) {
  const KTX_Triangulation::Triangle &t = p_roTriangulation.GetTriangle(p_i32Triangle);
  const KTX_CalibrationPoint *v[3] = {&p_roTriangulation.GetVertex(t.ai32Vertex[0]),
                                      &p_roTriangulation.GetVertex(t.ai32Vertex[1]),
                                      &p_roTriangulation.GetVertex(t.ai32Vertex[2])};
  Affine o{};
  const int64_t X0 = v[0]->i32RightX, Y0 = v[0]->i32RightY;
  const int64_t X1 = v[1]->i32RightX, Y1 = v[1]->i32RightY;
  const int64_t X2 = v[2]->i32RightX, Y2 = v[2]->i32RightY;
  o.det = (X1 - X0) * (Y2 - Y0) - (Y1 - Y0) * (X2 - X0);
  if (o.det == 0) {
    return o;
  }
  // N_k(x, y) = (X_{k+1} Y_{k+2} - Y_{k+1} X_{k+2}) + x (Y_{k+1} - Y_{k+2}) + y (X_{k+2} - X_{k+1})
  for (int k = 0; k < 3; ++k) {
    const KTX_CalibrationPoint &p = *v[(k + 1) % 3];
    const KTX_CalibrationPoint &q = *v[(k + 2) % 3];
    const int64_t n0 = int64_t{p.i32RightX} * q.i32RightY - int64_t{p.i32RightY} * q.i32RightX;
    const int64_t nx = int64_t{p.i32RightY} - q.i32RightY;
    const int64_t ny = int64_t{q.i32RightX} - p.i32RightX;
    o.ax += nx * v[k]->i32LeftX;
    o.bx += ny * v[k]->i32LeftX;
    o.cx += n0 * v[k]->i32LeftX;
    o.ay += nx * v[k]->i32LeftY;
    o.by += ny * v[k]->i32LeftY;
    o.cy += n0 * v[k]->i32LeftY;
  }
  if (o.det < 0) {
    o.det = -o.det;
    o.ax = -o.ax, o.bx = -o.bx, o.cx = -o.cx;
    o.ay = -o.ay, o.by = -o.by, o.cy = -o.cy;
  }
  return o;
}

// Squared distance from (px, py) to the nearest side of a triangle, each side
// shortened by one pixel at both ends.
double SideDistance2(const KTX_Triangulation &p_roTriangulation, int32_t p_i32Triangle, double px, double py) {
  const KTX_Triangulation::Triangle &t = p_roTriangulation.GetTriangle(p_i32Triangle);
  double f64Best = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const KTX_CalibrationPoint &a = p_roTriangulation.GetVertex(t.ai32Vertex[k]);
    const KTX_CalibrationPoint &b = p_roTriangulation.GetVertex(t.ai32Vertex[(k + 1) % 3]);
    double ax = a.i32RightX, ay = a.i32RightY, bx = b.i32RightX, by = b.i32RightY;
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len > 2) {
      const double ux = dx / len;
      const double uy = dy / len;
      ax += ux, ay += uy, bx -= ux, by -= uy;
    } else {
      ax = bx = (ax + bx) / 2;
      ay = by = (ay + by) / 2;
    }
    const double ex = bx - ax;
    const double ey = by - ay;
    const double l2 = ex * ex + ey * ey;
    double s = 0;
    if (l2 > 0) {
      s = std::clamp(((px - ax) * ex + (py - ay) * ey) / l2, 0.0, 1.0);
    }
    const double qx = px - (ax + s * ex);
    const double qy = py - (ay + s * ey);
    f64Best = std::min(f64Best, qx * qx + qy * qy);
  }
  return f64Best;
}

// floor(n / d) for d > 0.
inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

} // namespace

KTX_StereoWorkData::KTX_StereoWorkData()
    : c_poPointSet(nullptr), c_i32Width(0), c_i32Height(0), c_oSeed{0, 0, 0, 0}, c_i32OffsetX(0), c_i32OffsetY(0),
      c_bOffsetComputed(false), c_bMappingBuilt(false), c_au8SmallScratch{} {}

int32_t KTX_StereoWorkData::Refresh(int32_t p_i32Width, int32_t p_i32Height) {
  if (p_i32Width < 0 || p_i32Height < 0 || p_i32Width > KTX_CalibrationPointSet::c_i32MaxImageSize ||
      p_i32Height > KTX_CalibrationPointSet::c_i32MaxImageSize) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const size_t n = static_cast<size_t>(p_i32Width) * static_cast<size_t>(p_i32Height);
  try {
    for (std::vector<uint8_t> *p : {&c_au8LeftGrey, &c_au8RightGrey, &c_au8LeftEdge, &c_au8RightEdge,
                                    &c_au8Difference, &c_au8Run, &c_au8RegionMask, &c_au8Overlay}) {
      p->assign(n, 0);
    }
    for (std::vector<int32_t> *p : {&c_ai32DisparityX, &c_ai32DisparityY}) {
      p->assign(n, c_i32NoPartner);
    }
    c_ai32Lookup.assign(n, c_i32NoLookup);
    c_ai32PixelTriangle.assign(n, -1);
  } catch (const std::bad_alloc &) {
    c_i32Width = c_i32Height = 0;
    return KTX_RC_MALLOC_FAILED;
  }
  c_i32Width = p_i32Width;
  c_i32Height = p_i32Height;
  c_bOffsetComputed = false;
  c_bMappingBuilt = false;
  return KTX_RC_OK;
}

int32_t KTX_StereoWorkData::SetGreyPlane(int32_t p_i32Camera, const uint8_t *p_pu8Pixels, int32_t p_i32Width,
                                         int32_t p_i32Height, ptrdiff_t p_iStride, bool p_bBottomUp,
                                         int32_t p_i32BytesPerPixel) {
  if (p_pu8Pixels == nullptr || (p_i32Camera != c_i32LeftCamera && p_i32Camera != c_i32RightCamera) ||
      p_i32Width != c_i32Width || p_i32Height != c_i32Height || p_i32BytesPerPixel < 1 ||
      p_iStride < static_cast<ptrdiff_t>(p_i32Width) * p_i32BytesPerPixel) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint8_t *pu8Plane = GetGreyPlane(p_i32Camera);
  for (int32_t y = 0; y < c_i32Height; ++y) {
    const uint8_t *s = p_pu8Pixels + (p_bBottomUp ? c_i32Height - 1 - y : y) * p_iStride;
    uint8_t *d = pu8Plane + static_cast<ptrdiff_t>(y) * c_i32Width;
    if (p_i32BytesPerPixel == 1) {
      std::memcpy(d, s, static_cast<size_t>(c_i32Width));
    } else {
      for (int32_t x = 0; x < c_i32Width; ++x) {
        d[x] = s[static_cast<ptrdiff_t>(x) * p_i32BytesPerPixel];
      }
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_StereoWorkData::RecomputeMapping() {
  if (c_poPointSet == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  const int32_t i32Result = c_poPointSet->Triangulate(c_i32Width, c_i32Height);
  // A refused triangulation leaves no triangle: every pixel without a partner.
  BuildMapping();
  BuildDifferencePlane();
  return i32Result;
}

void KTX_StereoWorkData::AssignTriangles() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  std::fill(c_ai32PixelTriangle.begin(), c_ai32PixelTriangle.end(), -1);
  if (c_poPointSet == nullptr) {
    return;
  }
  const KTX_Triangulation &roTri = c_poPointSet->GetTriangulation();
  const int32_t i32Triangles = roTri.GetTriangleCount();
  int32_t *pi32Owner = c_ai32PixelTriangle.data();
  // Each pixel belongs to the first triangle, in index order, that contains
  // it (sides and corners included); a triangle fills only pixels no earlier
  // triangle took. Rows of a triangle are found from its three edge
  // functions in exact integer arithmetic.
  for (int32_t t = 0; t < i32Triangles; ++t) {
    const KTX_Triangulation::Triangle &ro = roTri.GetTriangle(t);
    int64_t X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
      X[k] = roTri.GetVertex(ro.ai32Vertex[k]).i32RightX;
      Y[k] = roTri.GetVertex(ro.ai32Vertex[k]).i32RightY;
    }
    const int64_t i64Area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (i64Area == 0) {
      continue;
    }
    if (i64Area < 0) {
      std::swap(X[1], X[2]);
      std::swap(Y[1], Y[2]);
    }
    const int64_t y0 = std::max<int64_t>(0, std::min({Y[0], Y[1], Y[2]}));
    const int64_t y1 = std::min<int64_t>(H - 1, std::max({Y[0], Y[1], Y[2]}));
    const int64_t x0 = std::max<int64_t>(0, std::min({X[0], X[1], X[2]}));
    const int64_t x1 = std::min<int64_t>(W - 1, std::max({X[0], X[1], X[2]}));
    for (int64_t y = y0; y <= y1; ++y) {
      int64_t lo = x0;
      int64_t hi = x1;
      // E_k(x) = A x + B >= 0 with A = -(Y_{k+1} - Y_k), B = (X_{k+1} - X_k)(y - Y_k) + (Y_{k+1} - Y_k) X_k.
      for (int k = 0; k < 3 && lo <= hi; ++k) {
        const int64_t dx = X[(k + 1) % 3] - X[k];
        const int64_t dy = Y[(k + 1) % 3] - Y[k];
        const int64_t A = -dy;
        const int64_t B = dx * (y - Y[k]) + dy * X[k];
        if (A > 0) {
          lo = std::max(lo, -FloorDiv(B, A)); // x >= ceil(-B / A)
        } else if (A < 0) {
          hi = std::min(hi, FloorDiv(B, -A));
        } else if (B < 0) {
          hi = lo - 1;
        }
      }
      int32_t *pi32Row = pi32Owner + y * W;
      for (int64_t x = lo; x <= hi; ++x) {
        if (pi32Row[x] < 0) {
          pi32Row[x] = t;
        }
      }
    }
  }
  if (i32Triangles == 0) {
    return;
  }
  // Pixels no triangle contains go to the triangle with the nearest side.
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      int32_t &ri32Owner = pi32Owner[static_cast<ptrdiff_t>(y) * W + x];
      if (ri32Owner >= 0) {
        continue;
      }
      double f64Best = INFINITY;
      for (int32_t t = 0; t < i32Triangles; ++t) {
        const double d = SideDistance2(roTri, t, x, y);
        if (d < f64Best) {
          f64Best = d;
          ri32Owner = t;
        }
      }
    }
  }
}

int32_t KTX_StereoWorkData::BuildMapping() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  if (c_poPointSet == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  AssignTriangles();
  const KTX_Triangulation &roTri = c_poPointSet->GetTriangulation();
  const int32_t i32Triangles = roTri.GetTriangleCount();
  std::vector<Affine> aoAffine(static_cast<size_t>(i32Triangles));
  std::vector<bool> abKnown(static_cast<size_t>(i32Triangles), false);
  const int32_t *pi32Owner = c_ai32PixelTriangle.data();
  // Pixels are taken in runs along a row that share one triangle; along a run
  // every numerator grows by a constant step. All values are exact integers;
  // each quotient is estimated through the reciprocal and then corrected by
  // its remainder, so it equals the exact truncated quotient.
  for (int32_t y = 0; y < H; ++y) {
    const ptrdiff_t i64Row = static_cast<ptrdiff_t>(y) * W;
    int32_t *pi32DispX = c_ai32DisparityX.data() + i64Row;
    int32_t *pi32DispY = c_ai32DisparityY.data() + i64Row;
    int32_t *pi32Lookup = c_ai32Lookup.data() + i64Row;
    const int32_t *pi32RowOwner = pi32Owner + i64Row;
    const int64_t i64RowLo = std::max<int64_t>(1, y - k_i32MaxRowShift);
    const int64_t i64RowHi = std::min<int64_t>(H - 2, y + k_i32MaxRowShift);
    int32_t x = 0;
    while (x < W) {
      const int32_t t = pi32RowOwner[x];
      int32_t x1 = x + 1;
      while (x1 < W && pi32RowOwner[x1] == t) {
        ++x1;
      }
      const Affine *poAffine = nullptr;
      if (t >= 0) {
        const int32_t m = roTri.GetTriangle(t).i32Tag >= 0 ? roTri.GetTriangle(t).i32Tag : t;
        if (!abKnown[m]) {
          aoAffine[m] = AffineOf(roTri, m);
          abKnown[m] = true;
        }
        poAffine = aoAffine[m].det != 0 ? &aoAffine[m] : nullptr;
      }
      if (poAffine == nullptr) {
        std::fill(pi32DispX + x, pi32DispX + x1, c_i32NoPartner);
        std::fill(pi32DispY + x, pi32DispY + x1, c_i32NoPartner);
        std::fill(pi32Lookup + x, pi32Lookup + x1, c_i32NoLookup);
        x = x1;
        continue;
      }
      const Affine &a = *poAffine;
      const int64_t det = a.det;
      const double f64Inverse = 1.0 / static_cast<double>(det);
      // The partner's rounded position int(L + 0.5) = trunc((s + 128 det) / (256 det))
      // must lie inside the picture and within 50 rows: bounds of at least 1
      // make the quotient positive, so the test needs no division.
      const int64_t i64Unit = 256 * det;
      const int64_t i64XHi = (W - 1) * i64Unit;
      const int64_t i64YLo = i64RowLo * i64Unit;
      const int64_t i64YHi = (i64RowHi + 1) * i64Unit;
      int64_t sx = a.ax * x + a.bx * y + a.cx + 128 * det;
      const int64_t sy = a.ay * x + a.by * y + a.cy + 128 * det;
      int64_t ry = sy;
      // (L - pixel) * 256 * det: the disparity numerators.
      int64_t nx = sx - 128 * det - 256 * det * x;
      int64_t ny = sy - 128 * det - 256 * det * y;
      const int64_t i64StepNx = a.ax - 256 * det;
      auto Quotient = [&](int64_t n) {
        int64_t q = static_cast<int64_t>(static_cast<double>(n) * f64Inverse);
        const int64_t r = n - q * det;
        if (n >= 0) {
          q += r >= det ? 1 : r < 0 ? -1 : 0;
        } else {
          q += r > 0 ? 1 : r <= -det ? -1 : 0;
        }
        return static_cast<int32_t>(q);
      };
      for (int32_t xx = x; xx < x1; ++xx) {
        if (sx >= i64Unit && sx < i64XHi && ry >= i64YLo && ry < i64YHi) {
          const int32_t dx = Quotient(nx);
          const int32_t dy = Quotient(ny);
          pi32DispX[xx] = dx;
          pi32DispY[xx] = dy;
          pi32Lookup[xx] = W * ((dy + 128) >> 8) + ((dx + 128) >> 8);
        } else {
          pi32DispX[xx] = c_i32NoPartner;
          pi32DispY[xx] = c_i32NoPartner;
          pi32Lookup[xx] = c_i32NoLookup;
        }
        sx += a.ax;
        ry += a.ay;
        nx += i64StepNx;
        ny += a.ay;
      }
      x = x1;
    }
  }
  c_bMappingBuilt = true;
  return KTX_RC_OK;
}

void KTX_StereoWorkData::BuildDifferencePlane() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  const uint8_t *L = c_au8LeftGrey.data();
  const uint8_t *R = c_au8RightGrey.data();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y) * W + x;
      const int32_t dx = c_ai32DisparityX[i];
      if (dx == c_i32NoPartner) {
        c_au8Difference[i] = 0;
        continue;
      }
      const int32_t dy = c_ai32DisparityY[i];
      const int32_t fx = dx & 255;
      const int32_t fy = dy & 255;
      // The mapping keeps partners at least one pixel inside the picture, so
      // all four neighbours exist.
      const uint8_t *p = L + (y + (dy >> 8)) * static_cast<ptrdiff_t>(W) + x + (dx >> 8);
      const int32_t B = ((p[0] * (256 - fx) + p[1] * fx) * (256 - fy) + (p[W] * (256 - fx) + p[W + 1] * fx) * fy) / 65536;
      const int32_t v = ((R[i] * 256 - B * 256 + 128) >> 8) + 127;
      c_au8Difference[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void KTX_StereoWorkData::BuildRunPlane() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  std::fill(c_au8Run.begin(), c_au8Run.end(), 0);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t *d = c_au8Difference.data() + static_cast<ptrdiff_t>(y) * W;
    uint8_t *r = c_au8Run.data() + static_cast<ptrdiff_t>(y) * W;
    auto Far = [&](int32_t x) { return std::abs(d[x] - 127) >= k_i32RunThreshold; };
    auto Mark = [&](int32_t c, bool p_bNeighbours) {
      const uint8_t v = static_cast<uint8_t>(std::abs(d[c] - 127));
      r[c] = v;
      if (p_bNeighbours) {
        r[c - 1] = v;
        r[c + 1] = v;
      }
    };
    int32_t x = 0;
    while (x < W) {
      if (!Far(x)) {
        ++x;
        continue;
      }
      const int32_t i32Start = x;
      while (x < W && Far(x)) {
        ++x;
      }
      const int32_t i32Length = x - i32Start;
      if (x < W) {
        const int32_t i32Half = (i32Length + 1) / 2;
        Mark(i32Start + i32Half, i32Half > 2);
      } else {
        const int32_t c = i32Start + (W - i32Start) / 2;
        Mark(c, i32Length > 5 && c + 1 < W && c >= 1);
      }
    }
  }
}

void KTX_StereoWorkData::BuildRegionMask(const KTX_ConfigDetection *p_poDetection) {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  std::fill(c_au8RegionMask.begin(), c_au8RegionMask.end(), 0);
  if (p_poDetection == nullptr) {
    return;
  }
  // The x of a side at row y, rounded half up; the side is not horizontal.
  auto SideX = [](const KTX_RegionPoint &a, const KTX_RegionPoint &b, int64_t y) {
    const KTX_RegionPoint &p = a.i32Y < b.i32Y ? a : b;
    const KTX_RegionPoint &q = a.i32Y < b.i32Y ? b : a;
    const int64_t den = int64_t{q.i32Y} - p.i32Y;
    const int64_t num = int64_t{p.i32X} * den + (int64_t{q.i32X} - p.i32X) * (y - p.i32Y);
    return FloorDiv(2 * num + den, 2 * den);
  };
  auto Fill = [&](const KTX_RegionPoint (&c)[KTX_Detector::c_u32CornerCount], uint8_t p_u8Value) {
    for (const KTX_RegionPoint &ro : c) {
      if (ro.i32X < 0 || ro.i32X > W || ro.i32Y < 0 || ro.i32Y > H) {
        return;
      }
    }
    if (!(c[0].i32X < c[1].i32X && c[1].i32Y < c[2].i32Y && c[3].i32X < c[2].i32X && c[0].i32Y < c[3].i32Y)) {
      return;
    }
    const int64_t yTop = std::min(c[0].i32Y, c[1].i32Y);
    const int64_t yBottom = std::min<int64_t>(H - 1, std::max(c[2].i32Y, c[3].i32Y));
    for (int64_t y = yTop; y <= yBottom; ++y) {
      const int64_t xl = y < c[0].i32Y ? SideX(c[0], c[1], y) : y <= c[3].i32Y ? SideX(c[0], c[3], y) : SideX(c[3], c[2], y);
      const int64_t xr = y < c[1].i32Y ? SideX(c[0], c[1], y) : y <= c[2].i32Y ? SideX(c[1], c[2], y) : SideX(c[3], c[2], y);
      const int64_t lo = std::max<int64_t>(0, xl);
      const int64_t hi = std::min<int64_t>(W - 1, xr);
      if (lo <= hi) {
        std::memset(c_au8RegionMask.data() + y * W + lo, p_u8Value, static_cast<size_t>(hi - lo + 1));
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t d = 0; d < p_poDetection->GetDetectorCount(); ++d) {
      const KTX_Detector *poDetector = p_poDetection->GetDetector(d);
      if (poDetector == nullptr) {
        continue;
      }
      for (uint32_t r = 0; r < poDetector->GetRegionCount(); ++r) {
        if (pass == 1 && !poDetector->HasOutput(r, KTX_OUTPUT_EXCLUDED)) {
          continue;
        }
        KTX_RegionPoint aoCorners[KTX_Detector::c_u32CornerCount];
        poDetector->GetCorners(r, aoCorners);
        Fill(aoCorners, pass == 0 ? 255 : 0);
      }
    }
  }
}

int32_t KTX_StereoWorkData::BuildOverlay(const KTX_ConfigDetection *p_poDetection) {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  BuildRegionMask(p_poDetection);
  BuildRunPlane();
  const KTX_Triangulation *poTri = c_poPointSet != nullptr ? &c_poPointSet->GetTriangulation() : nullptr;
  // The pixels' triangles are those of the last mapping; the points may have
  // been triangulated anew since. A triangle no longer there covers nothing.
  const int32_t i32Triangles = poTri != nullptr ? poTri->GetTriangleCount() : 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y) * W + x;
      const int32_t R = c_au8RightGrey[i];
      const int32_t t = c_ai32PixelTriangle[i];
      const bool bInRegion = c_au8RegionMask[i] != 0;
      uint8_t v;
      if (bInRegion && c_ai32DisparityX[i] == c_i32NoPartner) {
        v = c_u8OverlayNoPartner;
      } else if (t < 0 || t >= i32Triangles) {
        v = c_u8OverlayUncovered;
      } else if (!bInRegion) {
        v = static_cast<uint8_t>(R / 4);
      } else if (poTri->GetTriangle(t).i32Tag < 0) {
        v = c_au8Run[i] > 15 ? c_u8OverlayMismatch : static_cast<uint8_t>(7 * R / 8);
      } else {
        const bool bDot = (y % 4 == 0 && x % 8 == 0) || (y % 4 == 2 && x % 8 == 4);
        v = bDot ? c_u8OverlayDot : static_cast<uint8_t>(R / 2);
        if (c_au8Run[i] > 22) {
          v = c_u8OverlayMismatch;
        }
      }
      c_au8Overlay[i] = v;
    }
  }
  return KTX_RC_OK;
}

void KTX_StereoWorkData::ComputeEdgePlanes() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  const std::vector<uint8_t> *apSources[2] = {&c_au8LeftGrey, &c_au8RightGrey};
  std::vector<uint8_t> *apTargets[2] = {&c_au8LeftEdge, &c_au8RightEdge};
  for (int k = 0; k < 2; ++k) {
    const uint8_t *s = apSources[k]->data();
    uint8_t *e = apTargets[k]->data();
    std::fill(apTargets[k]->begin(), apTargets[k]->end(), 0);
    for (int32_t y = 1; y + 1 < H; ++y) {
      for (int32_t x = 1; x + 1 < W; ++x) {
        const uint8_t *p = s + static_cast<ptrdiff_t>(y) * W + x;
        const int32_t gx = (p[-W + 1] + 2 * p[1] + p[W + 1]) - (p[-W - 1] + 2 * p[-1] + p[W - 1]);
        const int32_t gy = (p[W - 1] + 2 * p[W] + p[W + 1]) - (p[-W - 1] + 2 * p[-W] + p[-W + 1]);
        e[static_cast<ptrdiff_t>(y) * W + x] = static_cast<uint8_t>(std::min(255, (gx * gx + gy * gy) / 256));
      }
    }
  }
}

int32_t KTX_StereoWorkData::BlockMatch(const uint8_t *p_pu8Block, int32_t p_i32BlockWidth, int32_t p_i32BlockHeight,
                                       int32_t p_i32X0, int32_t p_i32Y0, int32_t p_i32Nx, int32_t p_i32Ny,
                                       int32_t p_i32PreferredRow, KTX_BlockMatchResult *p_poResult) {
  return c_oBlockMatcher.Match(p_pu8Block, p_i32BlockWidth, p_i32BlockHeight, c_au8LeftEdge.data(), c_i32Width,
                               c_i32Height, p_i32X0, p_i32Y0, p_i32Nx, p_i32Ny, p_i32PreferredRow, p_poResult);
}

void KTX_StereoWorkData::EstimateMeanOffset() {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  const int32_t dx = Rnd(c_oSeed.i32LeftX) - c_oSeed.i32RightX;
  const int32_t dy = Rnd(c_oSeed.i32LeftY) - c_oSeed.i32RightY;
  c_i32OffsetX = dx;
  c_i32OffsetY = dy;
  c_bOffsetComputed = true;

  int32_t xl = dx - 5;
  int32_t xb = 20;
  if (dx - 5 < 5) {
    xl = 5;
    xb = 30 - dx;
  }
  const int32_t bw = (W - dx - xb - 44) / 8 * 8;
  int32_t yl = dy + 10;
  int32_t yb = 20;
  int32_t bh = H - dy - 49;
  if (dy + 10 < 5) {
    yl = 5;
    yb = 15 - dy;
    bh = H - yb - 14;
  }
  bh = bh / 4 * 4;
  // A seed so far off that the block or the search leaves the picture gives
  // nothing better than the seed's own offset.
  if (bw <= 0 || bh <= 0 || xb < 0 || yb < 0 || xb + bw > W || yb + bh > H) {
    return;
  }
  uint8_t *pu8Block = c_au8SmallScratch;
  const size_t u32Bytes = static_cast<size_t>(bw) * static_cast<size_t>(bh);
  if (u32Bytes > sizeof(c_au8SmallScratch)) {
    try {
      c_au8LargeScratch.resize(u32Bytes);
    } catch (const std::bad_alloc &) {
      return;
    }
    pu8Block = c_au8LargeScratch.data();
  }
  for (int32_t r = 0; r < bh; ++r) {
    std::memcpy(pu8Block + static_cast<ptrdiff_t>(r) * bw, c_au8RightEdge.data() + (yb + r) * static_cast<ptrdiff_t>(W) + xb,
                static_cast<size_t>(bw));
  }
  KTX_BlockMatchResult oResult;
  if (BlockMatch(pu8Block, bw, bh, xl, yl, 50, 20, 10, &oResult) != KTX_RC_OK) {
    return;
  }
  const int32_t ox = Rnd(oResult.i32OffsetX);
  const int32_t oy = Rnd(oResult.i32OffsetY);
  if (ox >= 1 && ox <= 48 && oy >= 1 && oy <= 18) {
    c_i32OffsetX = dx - 25 + ox;
    c_i32OffsetY = dy - 10 + oy;
  }
}

int32_t KTX_StereoWorkData::Attempt(int64_t p_i64StartX, int64_t p_i64StartY, KTX_CalibrationPoint *p_poCandidate) {
  const int32_t W = c_i32Width;
  const int32_t H = c_i32Height;
  const int64_t xR = p_poCandidate->i32RightX;
  const int64_t yR = p_poCandidate->i32RightY;
  int32_t w = 48;
  int64_t xs = 0;
  int64_t xr = 0;
  for (;; w -= 8) {
    xs = p_i64StartX - w / 2 - 12;
    xr = xR - w / 2;
    if (xs >= 0 && xs + 32 + w < W && xr >= 0 && xr + w < W) {
      break;
    }
    if (w <= 8) {
      return KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED;
    }
  }
  int32_t h = 40;
  int64_t ys = 0;
  int64_t yr = 0;
  for (;; h -= 4) {
    ys = p_i64StartY - h / 2 - 4;
    yr = yR - h / 2;
    if (ys >= 0 && ys + 8 + h < H && yr >= 0 && yr + h < H) {
      break;
    }
    if (h < 9) {
      return KTX_RC_CAL_FINE_ADJUST_ROW_FAILED;
    }
  }
  uint8_t *pu8Block = c_au8SmallScratch; // at most 48 x 40 bytes
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(pu8Block + r * w, c_au8RightEdge.data() + (yr + r) * static_cast<ptrdiff_t>(W) + xr,
                static_cast<size_t>(w));
  }
  KTX_BlockMatchResult oResult;
  const int32_t i32Result =
      BlockMatch(pu8Block, w, h, static_cast<int32_t>(xs), static_cast<int32_t>(ys), 32, 8, 4, &oResult);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  const int32_t ox = Rnd(oResult.i32OffsetX);
  const int32_t oy = Rnd(oResult.i32OffsetY);
  if (ox < 1 || ox > 30 || oy < 1 || oy > 6) {
    return KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED;
  }
  p_poCandidate->i32LeftX = static_cast<int32_t>((xs + w / 2) * 256 + oResult.i32OffsetX);
  p_poCandidate->i32LeftY = static_cast<int32_t>((ys + h / 2) * 256 + oResult.i32OffsetY);
  return KTX_RC_OK;
}

int32_t KTX_StereoWorkData::FineAdjust(KTX_CalibrationPoint *p_poCandidate, bool p_bEstimateMode) {
  if (p_poCandidate == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  if (c_i32Width == 0 || c_i32Height == 0) {
    return KTX_RC_INVALID_CALL;
  }
  if (!c_bOffsetComputed) {
    ComputeEdgePlanes();
    EstimateMeanOffset();
  }
  const int32_t i32InX = p_poCandidate->i32LeftX;
  const int32_t i32InY = p_poCandidate->i32LeftY;
  const int32_t xR = p_poCandidate->i32RightX;
  const int32_t yR = p_poCandidate->i32RightY;
  int32_t i32Result;
  if (!p_bEstimateMode) {
    i32Result = Attempt(i32InX, i32InY, p_poCandidate);
  } else {
    i32Result = Attempt(int64_t{xR} + c_i32OffsetX, int64_t{yR} + c_i32OffsetY, p_poCandidate);
    if (i32Result != KTX_RC_OK && c_bMappingBuilt && xR >= 0 && xR < c_i32Width && yR >= 0 && yR < c_i32Height) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(yR) * c_i32Width + xR;
      // A right position without a partner gives no second start.
      if (c_ai32DisparityX[i] != c_i32NoPartner) {
        i32Result = Attempt(int64_t{xR} + Rnd(c_ai32DisparityX[i]), int64_t{yR} + Rnd(c_ai32DisparityY[i]), p_poCandidate);
      }
    }
  }
  if (i32Result != KTX_RC_OK) {
    p_poCandidate->i32LeftX = Scaled(i32InX);
    p_poCandidate->i32LeftY = Scaled(i32InY);
  }
  return i32Result;
}

int32_t KTX_StereoWorkData::RefineSeed() {
  if (c_poPointSet == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  int32_t i32Index = -1;
  for (int32_t i = 0; i < c_poPointSet->GetPointCount() && i32Index < 0; ++i) {
    if (c_poPointSet->GetPoint(i) == c_oSeed) {
      i32Index = i;
    }
  }
  if (i32Index < 0) {
    return KTX_RC_ITEM_NOT_FOUND;
  }
  // The seed's left position was placed by hand: the search starts there, as
  // for any point whose left position the user gave.
  KTX_CalibrationPoint oCandidate = c_oSeed;
  oCandidate.i32LeftX = Rnd(c_oSeed.i32LeftX);
  oCandidate.i32LeftY = Rnd(c_oSeed.i32LeftY);
  int32_t i32Result = FineAdjust(&oCandidate, false);
  if (i32Result == KTX_RC_OK) {
    i32Result = c_poPointSet->SetLeftPosition(i32Index, oCandidate.i32LeftX, oCandidate.i32LeftY);
  }
  if (i32Result == KTX_RC_OK) {
    c_oSeed = oCandidate;
  }
  return i32Result;
}
