#pragma once
// Camera snapshots of the emulated sensor: one stacked stereo frame, the left
// camera's picture above the right camera's, encoded as JPEG. Each camera
// picture is a field, as the sensor's cameras deliver them: its rows are twice
// as tall as its pixels are wide.
//
// The pictures are the product's sample scenes (scenes/SampleScene.h): the
// crossing for an on-crossing sensor, the pedestrian waiting area for every
// other model, seen by two cameras mounted side by side on a pole, so that the
// two halves differ by the real disparity of each point: near things shift
// more between the halves than far ones. The pedestrians move on from frame
// to frame.

#include "scenes/SampleScene.h"

#include <cstdint>
#include <vector>

class KTX_SimSnapshot {
public:
  // Distance between the two cameras (m), their height above the road (m),
  // their downward tilt (degrees) and the focal length in units of the image width.
  static constexpr double c_f64Baseline = KTX_SampleScene::c_f64Baseline;
  static constexpr double c_f64Height = KTX_SampleScene::c_f64Height;
  static constexpr double c_f64TiltDegrees = KTX_SampleScene::c_f64TiltDegrees;
  static constexpr double c_f64FocalPerWidth = KTX_SampleScene::c_f64FocalPerWidth;
  static constexpr double c_f64PixelAspect = KTX_SampleScene::c_f64PixelAspect;

  // The scene a sensor of hardware model p_u32Model looks at: the crossing for
  // model 2 (Pedestrian On-Crossing), the waiting area otherwise.
  static KTX_SampleScene::Kind SceneOfModel(uint32_t p_u32Model);

  // Renders one camera's picture, p_i32Camera 0 left, 1 right, as RGB rows top first.
  static void RenderCamera(int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame,
                           uint8_t *p_pu8Rgb, KTX_SampleScene::Kind p_eKind = KTX_SampleScene::WAITING_AREA);

  // The stacked frame (p_i32Width × 2·p_i32Height) as JPEG at p_i32Quality
  // (clamped to 1..100). KTX_RC_INVALID_PARAMETER for a size outside 16..2048,
  // KTX_RC_OPERATION_FAILED when the encoder fails.
  static int32_t Encode(int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame, int32_t p_i32Quality,
                        std::vector<uint8_t> &p_rvu8Jpeg,
                        KTX_SampleScene::Kind p_eKind = KTX_SampleScene::WAITING_AREA);
};
