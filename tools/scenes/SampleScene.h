#pragma once
// The sample scenes of the product: what simulated sensors hand out as
// snapshots and what the emulator's cameras see. Two cameras side by side on a
// pole, looking down at a pedestrian waiting area or at a crossing: a textured
// ground plane with road markings and a kerb, poles and a few pedestrians.
// Everything is drawn from these few lines of geometry, so the disparity of
// every ground pixel is known exactly (GroundDisparity).
//
// The cameras are rectified: same orientation, the right camera displaced by
// the baseline along the picture's rows, so a point is seen on the same row in
// both pictures and its left x is larger than its right x by the disparity.
// Each camera picture is one field of an interlaced camera, as the sensor
// delivers it: every other line of a frame with square pixels, so a row is
// twice as tall as a column is wide (c_f64PixelAspect). The pages draw two
// screen rows per camera row and show the scene at its true shape.
//
// Rendering is deterministic: the same arguments give the same bytes on every
// build (no randomness beyond a fixed hash, no contraction-sensitive sums).

#include <cstdint>
#include <vector>

class KTX_SampleScene {
public:
  enum Kind : int32_t {
    WAITING_AREA = 1, // pavement with tactile paving at the kerb, the crossing beyond
    ON_CROSSING = 2,  // the crossing itself, pedestrians walking over it
  };

  // Distance between the two cameras (m), their height above the ground (m),
  // their downward tilt (degrees) and the horizontal focal length in units of the image width.
  static constexpr double c_f64Baseline = 0.25;
  static constexpr double c_f64Height = 5.0;
  static constexpr double c_f64TiltDegrees = 30.0;
  static constexpr double c_f64FocalPerWidth = 0.9;
  // Height of a pixel over its width: a field holds every other line of the frame.
  static constexpr double c_f64PixelAspect = 2.0;

  // One camera's picture (p_i32Camera 0 left, 1 right) as RGB rows, top row
  // first: a field of p_i32Height rows, shown p_i32Width x 2 p_i32Height.
  // p_u32Frame moves the pedestrians.
  static void RenderCamera(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                           uint32_t p_u32Frame, uint8_t *p_pu8Rgb);

  // The stacked frame (p_i32Width x 2 p_i32Height, left camera above right) as
  // a JPEG file at p_i32Quality (clamped to 1..100). KTX_RC_INVALID_PARAMETER
  // for a camera size outside 16..2048, KTX_RC_OPERATION_FAILED when the encoder fails.
  static int32_t EncodeStacked(Kind p_eKind, int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame,
                               int32_t p_i32Quality, std::vector<uint8_t> &p_rvu8Jpeg);

  // Left x minus right x, in pixels, of a ground point seen on row p_f64Row
  // (0 the top row of one camera picture). It depends on the row alone.
  static double GroundDisparity(int32_t p_i32Width, int32_t p_i32Height, double p_f64Row);

  // True when the ray through the centre of pixel (x, y) of the camera's
  // picture ends on the ground (not on a pole or pedestrian, not in the sky).
  static bool SeesGround(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                         uint32_t p_u32Frame, double p_f64X, double p_f64Y);
  // Likewise, and the ground there shows only its texture: no road marking,
  // kerb, paving joint or tactile paving.
  static bool SeesTexturedGround(Kind p_eKind, int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height,
                                 uint32_t p_u32Frame, double p_f64X, double p_f64Y);

  // Size and number of the embedded sample snapshots of each kind
  // (IDR_WAITING_AREA_1.., IDR_ON_CROSSING_1..), and their JPEG quality. A
  // camera picture is a field of a 720 x 576 frame; the stacked snapshot is 720 x 576.
  static constexpr int32_t c_i32SampleWidth = 720;
  static constexpr int32_t c_i32SampleHeight = 288;
  static constexpr int32_t c_i32SampleCount = 3;
  static constexpr int32_t c_i32SampleQuality = 90;
};
