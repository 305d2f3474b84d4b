#include "MappingReference.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Big = __int128;

struct P {
  int64_t x;
  int64_t y;
};

P RightOf(const KTX_Triangulation &T, int32_t v) {
  return P{T.GetVertex(v).i32RightX, T.GetVertex(v).i32RightY};
}

int64_t Cross(P a, P b, P c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Inside or on a side or corner of a triangle with an area.
bool Contains(const KTX_Triangulation &T, int32_t t, P p) {
  const auto &tri = T.GetTriangle(t);
  const P a = RightOf(T, tri.ai32Vertex[0]);
  const P b = RightOf(T, tri.ai32Vertex[1]);
  const P c = RightOf(T, tri.ai32Vertex[2]);
  if (Cross(a, b, c) == 0) {
    return false;
  }
  const int64_t s0 = Cross(a, b, p);
  const int64_t s1 = Cross(b, c, p);
  const int64_t s2 = Cross(c, a, p);
  return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

double DistanceToSides(const KTX_Triangulation &T, int32_t t, double px, double py) {
  const auto &tri = T.GetTriangle(t);
  double best = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const P a = RightOf(T, tri.ai32Vertex[k]);
    const P b = RightOf(T, tri.ai32Vertex[(k + 1) % 3]);
    // The side shortened by one pixel at each end (a point when it is too short).
    double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const double dx = bx - ax, dy = by - ay;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len > 2) {
      ax += dx / len, ay += dy / len, bx -= dx / len, by -= dy / len;
    } else {
      ax = bx = (ax + bx) / 2;
      ay = by = (ay + by) / 2;
    }
    const double ex = bx - ax, ey = by - ay;
    const double l2 = ex * ex + ey * ey;
    const double s = l2 > 0 ? std::clamp(((px - ax) * ex + (py - ay) * ey) / l2, 0.0, 1.0) : 0.0;
    const double qx = px - (ax + s * ex), qy = py - (ay + s * ey);
    best = std::min(best, qx * qx + qy * qy);
  }
  return best;
}

Big TruncDiv(Big n, Big d) { return n / d; } // C++ division truncates toward zero, as int() does

} // namespace

void ReferenceMapping(const KTX_Triangulation &T, int32_t W, int32_t H, ReferencePlanes &o) {
  const size_t n = static_cast<size_t>(W) * H;
  o.ai32Triangle.assign(n, -1);
  o.ai32DisparityX.assign(n, -32768);
  o.ai32DisparityY.assign(n, -32768);
  o.ai32Lookup.assign(n, INT32_MIN);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      int32_t t = -1;
      for (int32_t k = 0; k < T.GetTriangleCount() && t < 0; ++k) {
        if (Contains(T, k, P{x, y})) {
          t = k;
        }
      }
      if (t < 0) {
        double best = INFINITY;
        for (int32_t k = 0; k < T.GetTriangleCount(); ++k) {
          const double d = DistanceToSides(T, k, x, y);
          if (d < best) {
            best = d;
            t = k;
          }
        }
      }
      o.ai32Triangle[i] = t;
      if (t < 0) {
        continue;
      }
      const int32_t m = T.GetTriangle(t).i32Tag >= 0 ? T.GetTriangle(t).i32Tag : t;
      const auto &tri = T.GetTriangle(m);
      const KTX_CalibrationPoint &v0 = T.GetVertex(tri.ai32Vertex[0]);
      const KTX_CalibrationPoint &v1 = T.GetVertex(tri.ai32Vertex[1]);
      const KTX_CalibrationPoint &v2 = T.GetVertex(tri.ai32Vertex[2]);
      const P p0{v0.i32RightX, v0.i32RightY}, p1{v1.i32RightX, v1.i32RightY}, p2{v2.i32RightX, v2.i32RightY};
      const P px{x, y};
      // Barycentric coordinates l_k = N_k / det; the left position in 1/256
      // pixel is sum(N_k * left_k) / det.
      Big det = Cross(p0, p1, p2);
      if (det == 0) {
        continue;
      }
      Big n0 = Cross(px, p1, p2), n1 = Cross(p0, px, p2), n2 = Cross(p0, p1, px);
      Big sx = n0 * v0.i32LeftX + n1 * v1.i32LeftX + n2 * v2.i32LeftX;
      Big sy = n0 * v0.i32LeftY + n1 * v1.i32LeftY + n2 * v2.i32LeftY;
      if (det < 0) {
        det = -det, sx = -sx, sy = -sy;
      }
      // int(L + 0.5) with L = s / (256 det)
      const Big rx = TruncDiv(sx + 128 * det, 256 * det);
      const Big ry = TruncDiv(sy + 128 * det, 256 * det);
      if (!(ry >= 1 && ry <= H - 2 && rx >= 1 && rx <= W - 2 && (ry - y <= 50 && y - ry <= 50))) {
        continue;
      }
      // int((L - x) * 256)
      const int32_t dx = static_cast<int32_t>(TruncDiv(sx - Big(256) * x * det, det));
      const int32_t dy = static_cast<int32_t>(TruncDiv(sy - Big(256) * y * det, det));
      o.ai32DisparityX[i] = dx;
      o.ai32DisparityY[i] = dy;
      o.ai32Lookup[i] = W * ((dy + 128) >> 8) + ((dx + 128) >> 8);
    }
  }
}

void ReferenceDifference(const uint8_t *L, const uint8_t *R, int32_t W, int32_t H, ReferencePlanes &o) {
  o.au8Difference.assign(static_cast<size_t>(W) * H, 0);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const int32_t dx = o.ai32DisparityX[i];
      const int32_t dy = o.ai32DisparityY[i];
      if (dx == -32768) {
        continue;
      }
      const int32_t ix = dx >> 8, fx = dx & 255, iy = dy >> 8, fy = dy & 255;
      auto At = [&](int32_t xx, int32_t yy) -> int32_t {
        if (xx < 0 || xx >= W || yy < 0 || yy >= H) {
          std::abort(); // a partner whose neighbours leave the picture
        }
        return L[static_cast<size_t>(yy) * W + xx];
      };
      const int32_t L00 = At(x + ix, y + iy), L01 = At(x + ix + 1, y + iy);
      const int32_t L10 = At(x + ix, y + iy + 1), L11 = At(x + ix + 1, y + iy + 1);
      const int32_t B = ((L00 * (256 - fx) + L01 * fx) * (256 - fy) + (L10 * (256 - fx) + L11 * fx) * fy) / 65536;
      const int32_t v = ((R[i] * 256 - B * 256 + 128) >> 8) + 127;
      o.au8Difference[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

void ReferenceOverlay(const KTX_Triangulation &T, const KTX_ConfigDetection *poDetection, const uint8_t *R, int32_t W,
                      int32_t H, ReferencePlanes &o) {
  const size_t n = static_cast<size_t>(W) * H;
  // Runs.
  o.au8Run.assign(n, 0);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t *d = &o.au8Difference[static_cast<size_t>(y) * W];
    uint8_t *r = &o.au8Run[static_cast<size_t>(y) * W];
    int32_t start = -1;
    for (int32_t x = 0; x <= W; ++x) {
      const bool far = x < W && std::abs(d[x] - 127) >= 16;
      if (far && start < 0) {
        start = x;
      } else if (!far && start >= 0) {
        const int32_t length = x - start;
        int32_t centre;
        bool neighbours;
        if (x == W) {
          centre = start + (W - start) / 2;
          neighbours = length > 5;
        } else {
          centre = start + (length + 1) / 2;
          neighbours = (length + 1) / 2 > 2;
        }
        const uint8_t v = static_cast<uint8_t>(std::abs(d[centre] - 127));
        r[centre] = v;
        if (neighbours) {
          r[centre - 1] = v;
          r[centre + 1] = v;
        }
        start = -1;
      }
    }
  }
  // Region mask: every region filled, then excluded regions cleared.
  o.au8Mask.assign(n, 0);
  for (int pass = 0; pass < 2 && poDetection != nullptr; ++pass) {
    for (uint32_t k = 0; k < poDetection->GetDetectorCount(); ++k) {
      const KTX_Detector *poDetector = poDetection->GetDetector(k);
      for (uint32_t reg = 0; reg < poDetector->GetRegionCount(); ++reg) {
        if (pass == 1 && !poDetector->HasOutput(reg, KTX_OUTPUT_EXCLUDED)) {
          continue;
        }
        KTX_RegionPoint c[4];
        poDetector->GetCorners(reg, c);
        bool inside = true;
        for (const auto &p : c) {
          inside = inside && p.i32X >= 0 && p.i32X <= W && p.i32Y >= 0 && p.i32Y <= H;
        }
        if (!inside || !(c[0].i32X < c[1].i32X && c[1].i32Y < c[2].i32Y && c[3].i32X < c[2].i32X && c[0].i32Y < c[3].i32Y)) {
          continue;
        }
        auto XAt = [](KTX_RegionPoint a, KTX_RegionPoint b, double yy) {
          return std::floor(a.i32X + (b.i32X - a.i32X) * (yy - a.i32Y) / (b.i32Y - a.i32Y) + 0.5);
        };
        for (int32_t y = 0; y < H; ++y) {
          if (y < std::min(c[0].i32Y, c[1].i32Y) || y > std::max(c[2].i32Y, c[3].i32Y)) {
            continue;
          }
          const double left = y < c[0].i32Y ? XAt(c[0], c[1], y) : y <= c[3].i32Y ? XAt(c[0], c[3], y) : XAt(c[3], c[2], y);
          const double right = y < c[1].i32Y ? XAt(c[0], c[1], y) : y <= c[2].i32Y ? XAt(c[1], c[2], y) : XAt(c[3], c[2], y);
          for (int32_t x = 0; x < W; ++x) {
            if (x >= left && x <= right) {
              o.au8Mask[static_cast<size_t>(y) * W + x] = pass == 0 ? 255 : 0;
            }
          }
        }
      }
    }
  }
  // Overlay.
  o.au8Overlay.assign(n, 0);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const int32_t r = R[i];
      const int32_t t = o.ai32Triangle[i];
      const bool region = o.au8Mask[i] == 255;
      uint8_t v;
      if (region && o.ai32DisparityX[i] == -32768) {
        v = 255;
      } else if (t < 0) {
        v = 253;
      } else if (!region) {
        v = static_cast<uint8_t>(r / 4);
      } else if (T.GetTriangle(t).i32Tag == -1) {
        v = o.au8Run[i] > 15 ? 254 : static_cast<uint8_t>(7 * r / 8);
      } else {
        const bool dot = (y % 4 == 0 && x % 8 == 0) || (y % 4 == 2 && x % 8 == 4);
        v = dot ? 252 : static_cast<uint8_t>(r / 2);
        if (o.au8Run[i] > 22) {
          v = 254;
        }
      }
      o.au8Overlay[i] = v;
    }
  }
}
