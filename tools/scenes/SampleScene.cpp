#include "scenes/SampleScene.h"

#include "runtime/ReturnCode.h"

#include <turbojpeg.h>

#include <cmath>

namespace {

constexpr double c_f64Pi = 3.14159265358979323846;

struct Vec3 {
  double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }

struct Rgb {
  double r, g, b;
};

uint32_t Hash2(int32_t p_i32X, int32_t p_i32Y, uint32_t p_u32Salt) {
  uint32_t h = static_cast<uint32_t>(p_i32X) * 0x8DA6B343u ^ static_cast<uint32_t>(p_i32Y) * 0xD8163841u ^
               p_u32Salt * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// Smooth value noise in [0, 1) over world coordinates, cell size 1.
double ValueNoise(double p_f64X, double p_f64Y, uint32_t p_u32Salt) {
  const double fx = std::floor(p_f64X);
  const double fy = std::floor(p_f64Y);
  const int32_t ix = static_cast<int32_t>(fx);
  const int32_t iy = static_cast<int32_t>(fy);
  double tx = p_f64X - fx;
  double ty = p_f64Y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto v = [&](int32_t dx, int32_t dy) { return (Hash2(ix + dx, iy + dy, p_u32Salt) & 0xFFFF) / 65536.0; };
  const double a = v(0, 0) + (v(1, 0) - v(0, 0)) * tx;
  const double b = v(0, 1) + (v(1, 1) - v(0, 1)) * tx;
  return a + (b - a) * ty;
}

// Grainy texture with structure from a few centimetres to a metre, so that
// block matching finds detail on every part of the ground at every distance.
double Texture(double p_f64U, double p_f64V, uint32_t p_u32Salt) {
  const double grain = ValueNoise(p_f64U / 0.03, p_f64V / 0.03, p_u32Salt);
  const double fine = ValueNoise(p_f64U / 0.09, p_f64V / 0.09, p_u32Salt + 1);
  const double mid = ValueNoise(p_f64U / 0.3, p_f64V / 0.3, p_u32Salt + 2);
  const double coarse = ValueNoise(p_f64U / 1.3, p_f64V / 1.3, p_u32Salt + 3);
  // Scattered light stones give sharp edges.
  const double stone = fine > 0.72 ? 0.35 : 0.0;
  return 0.3 * grain + 0.3 * fine + 0.25 * mid + 0.15 * coarse + stone;
}

// The texture value runs from 0 to 1.35; even the brightest paint keeps its
// grain below white, so no surface turns into a flat, unmatchable patch.
Rgb Shade(Rgb p_oBase, double p_f64Tex) {
  const double k = 0.65 + 0.5 * p_f64Tex;
  return {p_oBase.r * k, p_oBase.g * k, p_oBase.b * k};
}

bool Near(double p_f64Value, double p_f64Target, double p_f64HalfWidth) {
  return std::fabs(p_f64Value - p_f64Target) < p_f64HalfWidth;
}

const Rgb c_oAsphalt{78, 80, 86};
const Rgb c_oPaint{186, 186, 180};
const Rgb c_oKerb{170, 168, 162};
const Rgb c_oSlab{158, 150, 138};
const Rgb c_oTactile{180, 156, 80};

// Pavement of 0.6 m slabs with dark joints, each slab a little different.
// *p_pbMarking is set on a joint.
Rgb Pavement(double p_f64X, double p_f64Y, double p_f64Tex, bool *p_pbMarking) {
  const double sx = p_f64X / 0.6;
  const double sy = p_f64Y / 0.6;
  const double jx = sx - std::floor(sx);
  const double jy = sy - std::floor(sy);
  if (jx < 0.04 || jy < 0.04) {
    *p_pbMarking = true;
    return Shade({95, 90, 84}, p_f64Tex);
  }
  const double tint =
      0.9 + 0.2 * ((Hash2(static_cast<int32_t>(std::floor(sx)), static_cast<int32_t>(std::floor(sy)), 5) & 255) / 255.0);
  return Shade({c_oSlab.r * tint, c_oSlab.g * tint, c_oSlab.b * tint}, p_f64Tex);
}

// Blister paving: rows of raised dots.
Rgb Tactile(double p_f64X, double p_f64Y, double p_f64Tex) {
  const double dx = p_f64X / 0.1 - std::floor(p_f64X / 0.1) - 0.5;
  const double dy = p_f64Y / 0.1 - std::floor(p_f64Y / 0.1) - 0.5;
  if (dx * dx + dy * dy < 0.09) {
    return Shade({190, 170, 100}, p_f64Tex);
  }
  return Shade(c_oTactile, p_f64Tex);
}

// Waiting area: pavement up to the kerb at y = 9 m, tactile paving in front
// of the crossing, the road beyond running across the picture with a zebra
// crossing from y = 9.5 to 16.5 m and a dashed centre line at y = 13 m.
// *p_pbMarking tells whether the point lies on drawn structure rather than on
// the plain texture: a road marking, the kerb, a paving joint, tactile paving.
Rgb GroundWaitingArea(double p_f64X, double p_f64Y, bool *p_pbMarking) {
  const double tex = Texture(p_f64X, p_f64Y, 11);
  *p_pbMarking = false;
  if (p_f64Y < 9.0) {
    if (p_f64Y > 7.8 && std::fabs(p_f64X) < 1.8) {
      *p_pbMarking = true;
      return Tactile(p_f64X, p_f64Y, tex);
    }
    return Pavement(p_f64X, p_f64Y, tex, p_pbMarking);
  }
  *p_pbMarking = true;
  if (p_f64Y < 9.2) {
    return Shade(c_oKerb, tex);
  }
  if (std::fabs(p_f64X) < 2.0 && p_f64Y > 9.5 && p_f64Y < 16.5) {
    const double phase = p_f64Y - 9.5 - std::floor(p_f64Y - 9.5);
    if (phase < 0.5) {
      return Shade(c_oPaint, tex);
    }
  } else if (Near(p_f64Y, 13.0, 0.06) && std::fmod(std::fabs(p_f64X) + 10.0, 3.0) < 1.5) {
    return Shade(c_oPaint, tex);
  }
  *p_pbMarking = false;
  return Shade(c_oAsphalt, tex);
}

// On the crossing: the road runs away from the cameras between kerbs at
// x = ±4 m, with zebra stripes across it between y = 7 and 11 m, stop lines
// and a dashed centre line. *p_pbMarking as for the waiting area.
Rgb GroundOnCrossing(double p_f64X, double p_f64Y, bool *p_pbMarking) {
  const double tex = Texture(p_f64X, p_f64Y, 12);
  const double ax = std::fabs(p_f64X);
  *p_pbMarking = false;
  if (ax > 4.2) {
    return Pavement(p_f64X, p_f64Y, tex, p_pbMarking);
  }
  *p_pbMarking = true;
  if (ax > 4.0) {
    return Shade(c_oKerb, tex);
  }
  if (p_f64Y > 7.0 && p_f64Y < 11.0) {
    const double phase = (p_f64X + 8.0) - std::floor(p_f64X + 8.0);
    *p_pbMarking = phase < 0.5;
    return Shade(phase < 0.5 ? c_oPaint : c_oAsphalt, tex);
  }
  if ((Near(p_f64Y, 6.3, 0.15) && p_f64X < 0) || (Near(p_f64Y, 11.7, 0.15) && p_f64X > 0)) {
    return Shade(c_oPaint, tex);
  }
  if (Near(p_f64X, 0.0, 0.06) && std::fmod(p_f64Y + 10.0, 3.0) < 1.5) {
    return Shade(c_oPaint, tex);
  }
  *p_pbMarking = false;
  return Shade(c_oAsphalt, tex);
}

// An upright rectangle facing the cameras: the plane y = depth, x and z ranges.
struct Board {
  double x0, x1, z0, z1, depth;
  Rgb base;
  uint32_t salt;
};

struct Scene {
  KTX_SampleScene::Kind eKind;
  Board aoBoards[32];
  int32_t i32Boards = 0;

  void Add(const Board &p_roBoard) {
    if (i32Boards < 32) {
      aoBoards[i32Boards++] = p_roBoard;
    }
  }
  // Legs, coat and head of a person standing at (x, y).
  void AddPedestrian(double p_f64X, double p_f64Y, double p_f64Height, Rgb p_oCoat, uint32_t p_u32Salt) {
    const double h = p_f64Height;
    Add({p_f64X - 0.16, p_f64X + 0.16, 0.0, 0.47 * h, p_f64Y, {48, 50, 62}, p_u32Salt});
    Add({p_f64X - 0.24, p_f64X + 0.24, 0.47 * h, 0.86 * h, p_f64Y, p_oCoat, p_u32Salt + 1});
    Add({p_f64X - 0.1, p_f64X + 0.1, 0.87 * h, h, p_f64Y, {196, 156, 128}, p_u32Salt + 2});
  }
  // A signal pole with its head.
  void AddPole(double p_f64X, double p_f64Y, uint32_t p_u32Salt) {
    Add({p_f64X - 0.3, p_f64X + 0.3, 2.4, 3.3, p_f64Y - 0.01, {40, 42, 40}, p_u32Salt});
    Add({p_f64X - 0.07, p_f64X + 0.07, 0.0, 3.6, p_f64Y, {120, 122, 118}, p_u32Salt + 1});
  }
};

Scene BuildScene(KTX_SampleScene::Kind p_eKind, uint32_t p_u32Frame) {
  Scene oScene;
  oScene.eKind = p_eKind;
  const double step = static_cast<double>(p_u32Frame % 8);
  if (p_eKind == KTX_SampleScene::ON_CROSSING) {
    oScene.AddPole(-4.4, 6.4, 40);
    oScene.AddPole(4.4, 11.8, 42);
    // Walking over the crossing in both directions.
    oScene.AddPedestrian(-3.0 + 0.7 * step, 8.2, 1.75, {60, 84, 160}, 50);
    oScene.AddPedestrian(2.6 - 0.6 * step, 9.6, 1.62, {176, 58, 48}, 53);
    oScene.AddPedestrian(0.8 - 0.45 * step, 10.4, 1.1, {224, 184, 40}, 56);
  } else {
    oScene.AddPole(2.3, 8.7, 40);
    // Waiting at the kerb; one more arrives from frame to frame.
    oScene.AddPedestrian(-1.1, 8.2, 1.78, {60, 84, 160}, 50);
    oScene.AddPedestrian(0.5, 8.4, 1.6, {176, 58, 48}, 53);
    oScene.AddPedestrian(-3.8 + 0.8 * step, 7.1, 1.7, {70, 130, 80}, 56);
  }
  return oScene;
}

struct Camera {
  Vec3 oEye;
  Vec3 oForward;
  Vec3 oUp;
  double f64Fx;
  double f64Fy;
  double f64Cx;
  double f64Cy;
};

Camera MakeCamera(int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height) {
  const double tilt = KTX_SampleScene::c_f64TiltDegrees * c_f64Pi / 180.0;
  Camera oCamera;
  oCamera.oForward = {0, std::cos(tilt), -std::sin(tilt)};
  oCamera.oUp = {0, std::sin(tilt), std::cos(tilt)};
  const double half = KTX_SampleScene::c_f64Baseline / 2;
  oCamera.oEye = {p_i32Camera == 0 ? -half : half, 0, KTX_SampleScene::c_f64Height};
  oCamera.f64Fx = KTX_SampleScene::c_f64FocalPerWidth * p_i32Width;
  // A row spans the angle of two frame lines.
  oCamera.f64Fy = oCamera.f64Fx / KTX_SampleScene::c_f64PixelAspect;
  oCamera.f64Cx = (p_i32Width - 1) / 2.0;
  oCamera.f64Cy = (p_i32Height - 1) / 2.0;
  return oCamera;
}

// The ray through picture point (u, v), scaled so that its forward component is 1.
Vec3 Ray(const Camera &p_roCamera, double p_f64U, double p_f64V) {
  const Vec3 right{1, 0, 0};
  return p_roCamera.oForward + right * ((p_f64U - p_roCamera.f64Cx) / p_roCamera.f64Fx) +
         p_roCamera.oUp * ((p_roCamera.f64Cy - p_f64V) / p_roCamera.f64Fy);
}

enum class Surface { SKY, GROUND, MARKING, BOARD };

// What the ray hits first, with its colour when p_poColour is given. Only with
// p_bMarkings is drawn structure (road markings, the kerb, paving joints,
// tactile paving) told apart from plain textured ground (it costs the ground's colour).
Surface Trace(const Scene &p_roScene, const Vec3 &p_roEye, const Vec3 &p_roRay, Rgb *p_poColour,
              bool p_bMarkings = false) {
  double best = 1e30;
  Surface eSurface = Surface::SKY;
  Rgb colour{0, 0, 0};
  if (p_roRay.y > 1e-9) {
    for (int32_t i = 0; i < p_roScene.i32Boards; ++i) {
      const Board &b = p_roScene.aoBoards[i];
      const double t = (b.depth - p_roEye.y) / p_roRay.y;
      if (t <= 0 || t >= best) {
        continue;
      }
      const Vec3 p = p_roEye + p_roRay * t;
      if (p.x >= b.x0 && p.x <= b.x1 && p.z >= b.z0 && p.z <= b.z1) {
        best = t;
        eSurface = Surface::BOARD;
        if (p_poColour != nullptr) {
          colour = Shade(b.base, Texture(p.x * 1.7, p.z * 1.7, b.salt));
        }
      }
    }
  }
  if (p_roRay.z < -1e-9) {
    const double t = -p_roEye.z / p_roRay.z;
    if (t < best) {
      eSurface = Surface::GROUND;
      if (p_poColour != nullptr || p_bMarkings) {
        const Vec3 p = p_roEye + p_roRay * t;
        bool bMarking = false;
        colour = p_roScene.eKind == KTX_SampleScene::ON_CROSSING ? GroundOnCrossing(p.x, p.y, &bMarking)
                                                                 : GroundWaitingArea(p.x, p.y, &bMarking);
        if (bMarking && p_bMarkings) {
          eSurface = Surface::MARKING;
        }
      }
    }
  }
  if (eSurface == Surface::SKY && p_poColour != nullptr) {
    const double k = std::fmax(0.0, std::fmin(1.0, p_roRay.z * 3.0));
    colour = {200 - 60 * k, 220 - 40 * k, 240 - 10 * k};
  }
  if (p_poColour != nullptr) {
    *p_poColour = colour;
  }
  return eSurface;
}

uint8_t Clamp(double p_f64Value) {
  if (p_f64Value <= 0) {
    return 0;
  }
  if (p_f64Value >= 255) {
    return 255;
  }
  return static_cast<uint8_t>(p_f64Value + 0.5);
}

} // namespace

void KTX_SampleScene::RenderCamera(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                                   uint32_t p_u32Frame, uint8_t *p_pu8Rgb) {
  const Scene oScene = BuildScene(p_eKind, p_u32Frame);
  const Camera oCamera = MakeCamera(p_i32Camera, p_i32Width, p_i32Height);
  // Four samples per pixel, symmetric about its centre, keep distant texture
  // from breaking up differently in the two pictures.
  static const double c_af64Offsets[2] = {-0.25, 0.25};
  for (int32_t v = 0; v < p_i32Height; ++v) {
    for (int32_t u = 0; u < p_i32Width; ++u) {
      Rgb sum{0, 0, 0};
      for (double dv : c_af64Offsets) {
        for (double du : c_af64Offsets) {
          Rgb c;
          Trace(oScene, oCamera.oEye, Ray(oCamera, u + du, v + dv), &c);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      uint8_t *px = p_pu8Rgb + (static_cast<size_t>(v) * p_i32Width + u) * 3;
      px[0] = Clamp(sum.r / 4);
      px[1] = Clamp(sum.g / 4);
      px[2] = Clamp(sum.b / 4);
    }
  }
}

bool KTX_SampleScene::SeesGround(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                                 uint32_t p_u32Frame, double p_f64X, double p_f64Y) {
  const Scene oScene = BuildScene(p_eKind, p_u32Frame);
  const Camera oCamera = MakeCamera(p_i32Camera, p_i32Width, p_i32Height);
  return Trace(oScene, oCamera.oEye, Ray(oCamera, p_f64X, p_f64Y), nullptr) == Surface::GROUND;
}

double KTX_SampleScene::GroundDisparity(int32_t p_i32Width, int32_t p_i32Height, double p_f64Row) {
  // A ground point on row v lies at the ray parameter t = H / -ray.z; with the
  // ray's forward component 1, t is also its depth along the optical axis, and
  // the disparity is fx * B / depth.
  const Camera oCamera = MakeCamera(0, p_i32Width, p_i32Height);
  const double tilt = c_f64TiltDegrees * c_f64Pi / 180.0;
  const double down = std::sin(tilt) - (oCamera.f64Cy - p_f64Row) / oCamera.f64Fy * std::cos(tilt);
  return oCamera.f64Fx * c_f64Baseline * down / c_f64Height;
}

int32_t KTX_SampleScene::EncodeStacked(Kind p_eKind, int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame,
                                       int32_t p_i32Quality, std::vector<uint8_t> &p_rvu8Jpeg) {
  p_rvu8Jpeg.clear();
  if (p_i32Width < 16 || p_i32Width > 2048 || p_i32Height < 16 || p_i32Height > 2048) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const int32_t quality = p_i32Quality < 1 ? 1 : (p_i32Quality > 100 ? 100 : p_i32Quality);
  const size_t half = static_cast<size_t>(p_i32Width) * p_i32Height * 3;
  std::vector<uint8_t> pixels(half * 2);
  RenderCamera(p_eKind, 0, p_i32Width, p_i32Height, p_u32Frame, pixels.data());
  RenderCamera(p_eKind, 1, p_i32Width, p_i32Height, p_u32Frame, pixels.data() + half);

  tjhandle handle = tjInitCompress();
  if (handle == nullptr) {
    return KTX_RC_OPERATION_FAILED;
  }
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, pixels.data(), p_i32Width, 0, p_i32Height * 2, TJPF_RGB, &jpeg, &size,
                             TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  if (rc == 0 && jpeg != nullptr) {
    p_rvu8Jpeg.assign(jpeg, jpeg + size);
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return rc == 0 ? KTX_RC_OK : KTX_RC_OPERATION_FAILED;
}

bool KTX_SampleScene::SeesTexturedGround(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                                         uint32_t p_u32Frame, double p_f64X, double p_f64Y) {
  const Scene oScene = BuildScene(p_eKind, p_u32Frame);
  const Camera oCamera = MakeCamera(p_i32Camera, p_i32Width, p_i32Height);
  return Trace(oScene, oCamera.oEye, Ray(oCamera, p_f64X, p_f64Y), nullptr, true) == Surface::GROUND;
}
