#include "imaging/StereoMapping.h"

#include "imaging/CalibrationPointSet.h"
#include "imaging/IntegerDivision.h"
#include "imaging/StereoPlanes.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int32_t c_i32NoPartner = KTX_StereoPlanes::c_i32NoPartner;
constexpr int32_t c_i32NoLookup = KTX_StereoPlanes::c_i32NoLookup;
// Largest vertical distance, in rows, between a pixel and its partner.
constexpr int32_t k_i32MaxRowShift = 50;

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

} // namespace

void KTX_StereoMapping::AssignTriangles(const KTX_CalibrationPointSet *p_poPointSet) {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  int32_t *pi32Owner = c_roPlanes.GetPixelTriangles();
  std::fill(pi32Owner, pi32Owner + c_roPlanes.GetPixelCount(), -1);
  if (p_poPointSet == nullptr) {
    return;
  }
  const KTX_Triangulation &roTri = p_poPointSet->GetTriangulation();
  const int32_t i32Triangles = roTri.GetTriangleCount();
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
          lo = std::max(lo, -KTX_IntegerDivision::FloorDiv(B, A)); // x >= ceil(-B / A)
        } else if (A < 0) {
          hi = std::min(hi, KTX_IntegerDivision::FloorDiv(B, -A));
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

int32_t KTX_StereoMapping::Build(const KTX_CalibrationPointSet *p_poPointSet) {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  if (p_poPointSet == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  AssignTriangles(p_poPointSet);
  const KTX_Triangulation &roTri = p_poPointSet->GetTriangulation();
  const int32_t i32Triangles = roTri.GetTriangleCount();
  std::vector<Affine> aoAffine(static_cast<size_t>(i32Triangles));
  std::vector<bool> abKnown(static_cast<size_t>(i32Triangles), false);
  const int32_t *pi32Owner = c_roPlanes.GetPixelTriangles();
  // Pixels are taken in runs along a row that share one triangle; along a run
  // every numerator grows by a constant step. All values are exact integers;
  // each quotient is estimated through the reciprocal and then corrected by
  // its remainder, so it equals the exact truncated quotient.
  for (int32_t y = 0; y < H; ++y) {
    const ptrdiff_t i64Row = static_cast<ptrdiff_t>(y) * W;
    int32_t *pi32DispX = c_roPlanes.GetDisparityX() + i64Row;
    int32_t *pi32DispY = c_roPlanes.GetDisparityY() + i64Row;
    int32_t *pi32Lookup = c_roPlanes.GetLookup() + i64Row;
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
  c_roPlanes.SetMappingBuilt(true);
  return KTX_RC_OK;
}

void KTX_StereoMapping::BuildDifferencePlane() {
  const int32_t W = c_roPlanes.GetWidth();
  const int32_t H = c_roPlanes.GetHeight();
  const uint8_t *L = c_roPlanes.GetGreyPlane(KTX_StereoPlanes::c_i32LeftCamera);
  const uint8_t *R = c_roPlanes.GetGreyPlane(KTX_StereoPlanes::c_i32RightCamera);
  const int32_t *pi32DispX = c_roPlanes.GetDisparityX();
  const int32_t *pi32DispY = c_roPlanes.GetDisparityY();
  uint8_t *pu8Difference = c_roPlanes.GetDifferencePlane();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y) * W + x;
      const int32_t dx = pi32DispX[i];
      if (dx == c_i32NoPartner) {
        pu8Difference[i] = 0;
        continue;
      }
      const int32_t dy = pi32DispY[i];
      const int32_t fx = dx & 255;
      const int32_t fy = dy & 255;
      // The mapping keeps partners at least one pixel inside the picture, so
      // all four neighbours exist.
      const uint8_t *p = L + (y + (dy >> 8)) * static_cast<ptrdiff_t>(W) + x + (dx >> 8);
      const int32_t B = ((p[0] * (256 - fx) + p[1] * fx) * (256 - fy) + (p[W] * (256 - fx) + p[W + 1] * fx) * fy) / 65536;
      const int32_t v = ((R[i] * 256 - B * 256 + 128) >> 8) + 127;
      pu8Difference[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}
