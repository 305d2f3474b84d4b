// The calibration pipeline fed from a configuration file, as the sensor
// object runs it when a configuration is loaded: the file's calibration
// points and seed go into a point set, which is triangulated and extended to
// the border of the camera image, the mapping and its planes are built, and
// the overlay is drawn with the file's detection regions. Then the points
// change without a new mapping, as they do while the user edits them, and the
// overlay is drawn again.
#include "FuzzRequire.h"
#include "ConfigFuzzCommon.h"

#include "config/Config.h"
#include "config/ConfigCalibration.h"
#include "config/ConfigDevice.h"
#include "config/ConfigSensor.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoWorkData.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A camera image of the largest video format (720 x 576 stacked): every
// point and region of a sound configuration lies inside it.
constexpr int32_t c_i32Width = 720;
constexpr int32_t c_i32Height = 288;

// Two textured grey pictures, the right one the left one shifted, so that the
// block matching has edges to find.
std::vector<uint8_t> MakePicture(int32_t p_i32Camera) {
  std::vector<uint8_t> vu8(static_cast<size_t>(c_i32Width) * c_i32Height);
  const int32_t i32Shift = p_i32Camera == KTX_StereoWorkData::c_i32LeftCamera ? 14 : 0;
  for (int32_t y = 0; y < c_i32Height; ++y) {
    for (int32_t x = 0; x < c_i32Width; ++x) {
      const uint32_t u = static_cast<uint32_t>(x + i32Shift) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
      vu8[static_cast<size_t>(y) * c_i32Width + x] = static_cast<uint8_t>((u >> 13) ^ ((x + i32Shift) / 8 + y / 4));
    }
  }
  return vu8;
}

const std::vector<uint8_t> &Picture(int32_t p_i32Camera) {
  static const std::vector<uint8_t> s_vu8Left = MakePicture(KTX_StereoWorkData::c_i32LeftCamera);
  static const std::vector<uint8_t> s_vu8Right = MakePicture(KTX_StereoWorkData::c_i32RightCamera);
  return p_i32Camera == KTX_StereoWorkData::c_i32LeftCamera ? s_vu8Left : s_vu8Right;
}

void CheckPlanes(KTX_StereoWorkData &p_roData, const KTX_CalibrationPointSet &p_roSet) {
  const int32_t i32Triangles = p_roSet.GetTriangulation().GetTriangleCount();
  const int32_t *pi32Triangle = p_roData.GetPixelTriangles();
  const int32_t *pi32Dx = p_roData.GetDisparityX();
  const int32_t *pi32Dy = p_roData.GetDisparityY();
  const int32_t *pi32Lookup = p_roData.GetLookup();
  for (int32_t y = 0; y < c_i32Height; ++y) {
    for (int32_t x = 0; x < c_i32Width; ++x) {
      const size_t i = static_cast<size_t>(y) * c_i32Width + x;
      Require(pi32Triangle[i] >= -1 && pi32Triangle[i] < i32Triangles);
      if (pi32Dx[i] == KTX_StereoWorkData::c_i32NoPartner) {
        Require(pi32Lookup[i] == KTX_StereoWorkData::c_i32NoLookup);
        continue;
      }
      // The partner and its right and lower neighbours lie inside the picture.
      const int32_t px = x + (pi32Dx[i] >> 8);
      const int32_t py = y + (pi32Dy[i] >> 8);
      Require(px >= 0 && px + 1 < c_i32Width && py >= 0 && py + 1 < c_i32Height);
      Require(pi32Lookup[i] == c_i32Width * ((pi32Dy[i] + 128) >> 8) + ((pi32Dx[i] + 128) >> 8));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool s_bReady = [] {
    SetLogFileName("/dev/null");
    Picture(0);
    return true;
  }();
  (void)s_bReady;
  std::unique_ptr<KTX_Config> poConfig;
  if (config_fuzz::Read(data, size, poConfig) != KTX_RC_OK || poConfig == nullptr) {
    return 0;
  }
  KTX_ConfigSensor *poSensor = nullptr;
  if (poConfig->GetConfigType() == KTX_CONFIG_TYPE_DEVICE) {
    poSensor = &static_cast<KTX_ConfigDevice &>(*poConfig).GetSensor();
  } else if (poConfig->GetConfigType() == KTX_CONFIG_TYPE_SENSOR) {
    poSensor = static_cast<KTX_ConfigSensor *>(poConfig.get());
  }
  if (poSensor == nullptr) {
    return 0;
  }
  const KTX_ConfigCalibration &roCalibration = poSensor->GetCalibration();
  KTX_CalibrationPointSet oSet;
  for (uint32_t i = 0; i < roCalibration.GetPointCount(); ++i) {
    const KTX_CalibrationPoint *poPoint = roCalibration.GetPoint(i);
    oSet.AddPoint(poPoint->i32LeftX, poPoint->i32LeftY, poPoint->i32RightX, poPoint->i32RightY);
  }
  auto poData = std::make_unique<KTX_StereoWorkData>();
  poData->SetPointSet(&oSet);
  Require(poData->Refresh(c_i32Width, c_i32Height) == KTX_RC_OK);
  for (int32_t c : {KTX_StereoWorkData::c_i32LeftCamera, KTX_StereoWorkData::c_i32RightCamera}) {
    Require(poData->SetGreyPlane(c, Picture(c).data(), c_i32Width, c_i32Height, c_i32Width, false, 1) == KTX_RC_OK);
  }
  const int32_t i32Seed = roCalibration.GetSeedPointIndex();
  if (i32Seed >= 0 && static_cast<uint32_t>(i32Seed) < roCalibration.GetPointCount()) {
    poData->SetSeed(*roCalibration.GetPoint(static_cast<uint32_t>(i32Seed)));
  }
  poData->RefineSeed();
  poData->RecomputeMapping();
  Require(poData->BuildOverlay(&poSensor->GetDetection()) == KTX_RC_OK);
  CheckPlanes(*poData, oSet);

  // The user deletes a point: the triangulation follows at once, the mapping later.
  if (oSet.GetPointCount() > 0) {
    oSet.DeletePoint(oSet.GetPointCount() / 2);
    oSet.Triangulate(c_i32Width, c_i32Height);
    Require(poData->BuildOverlay(&poSensor->GetDetection()) == KTX_RC_OK);
    // Pixels of triangles the new triangulation lacks show as covered by none.
    const int32_t i32Triangles = oSet.GetTriangulation().GetTriangleCount();
    const int32_t *pi32Triangle = poData->GetPixelTriangles();
    const uint8_t *pu8Overlay = poData->GetOverlayPlane();
    const int32_t *pi32Dx = poData->GetDisparityX();
    const uint8_t *pu8Mask = poData->GetRegionMask();
    for (size_t i = 0; i < static_cast<size_t>(c_i32Width) * c_i32Height; ++i) {
      if (pi32Triangle[i] >= i32Triangles) {
        const bool bNoPartnerInRegion = pu8Mask[i] != 0 && pi32Dx[i] == KTX_StereoWorkData::c_i32NoPartner;
        Require(pu8Overlay[i] == (bNoPartnerInRegion ? KTX_StereoWorkData::c_u8OverlayNoPartner
                                                     : KTX_StereoWorkData::c_u8OverlayUncovered));
      }
    }
  }
  return 0;
}
