#pragma once
// A synthetic stereo pair of textured ground with a known disparity: smooth
// value noise seen by the right camera, and by the left camera shifted by
// d(y) = d0 + slope * y columns and by a constant number of rows. Values are
// computed from the continuous texture, so sub-pixel shifts are exact.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

class SyntheticGround {
public:
  SyntheticGround(uint32_t p_u32Seed, double p_f64Spacing, double p_f64Contrast)
      : c_f64Spacing(p_f64Spacing), c_f64Contrast(p_f64Contrast) {
    std::mt19937 rng(p_u32Seed);
    c_af64Lattice.resize(k_i32Lattice * k_i32Lattice);
    for (double &v : c_af64Lattice) {
      v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    }
  }

  // Texture value at a continuous position.
  double At(double u, double v) const {
    const double fu = u / c_f64Spacing + 8, fv = v / c_f64Spacing + 8;
    const int iu = static_cast<int>(std::floor(fu)), iv = static_cast<int>(std::floor(fv));
    const double tu = fu - iu, tv = fv - iv;
    double row[4];
    for (int j = 0; j < 4; ++j) {
      double p[4];
      for (int i = 0; i < 4; ++i) {
        p[i] = Lattice(iu - 1 + i, iv - 1 + j);
      }
      row[j] = CatmullRom(p, tu);
    }
    return 128 + c_f64Contrast * (CatmullRom(row, tv) - 0.5);
  }

  // The right picture and the left one, W x H, top row first.
  void Render(int32_t W, int32_t H, double d0, double slope, double rows, std::vector<uint8_t> &left,
              std::vector<uint8_t> &right) const {
    left.resize(static_cast<size_t>(W) * H);
    right.resize(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        right[static_cast<size_t>(y) * W + x] = Byte(At(x, y));
        // Left pixel (x, y) sees the right pixel (x - d(yr), yr) with yr = y - rows.
        const double yr = y - rows;
        left[static_cast<size_t>(y) * W + x] = Byte(At(x - (d0 + slope * yr), yr));
      }
    }
  }

private:
  static constexpr int32_t k_i32Lattice = 256;
  static uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }
  static double CatmullRom(const double (&p)[4], double t) {
    return 0.5 * ((2 * p[1]) + (-p[0] + p[2]) * t + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * t * t +
                  (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * t * t * t);
  }
  double Lattice(int i, int j) const {
    i = ((i % k_i32Lattice) + k_i32Lattice) % k_i32Lattice;
    j = ((j % k_i32Lattice) + k_i32Lattice) % k_i32Lattice;
    return c_af64Lattice[static_cast<size_t>(j) * k_i32Lattice + i];
  }

  double c_f64Spacing;
  double c_f64Contrast;
  std::vector<double> c_af64Lattice;
};
