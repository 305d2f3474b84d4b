/*
 * Owns the planes and the matcher and runs the build steps over them through temporary mapping and
 * overlay objects; the point set is not owned.
 */
#include "imaging/StereoWorkData.h"

#include "imaging/CalibrationPointSet.h"
#include "imaging/StereoMapping.h"
#include "runtime/ReturnCode.h"

KTX_StereoWorkData::KTX_StereoWorkData() : c_poPointSet(nullptr), c_oSeed{0, 0, 0, 0} {}

int32_t KTX_StereoWorkData::Refresh(int32_t p_i32Width, int32_t p_i32Height) {
  const int32_t i32Result = c_oPlanes.Refresh(p_i32Width, p_i32Height);
  if (i32Result == KTX_RC_OK) {
    // The matcher forgets its offset only after a successful resize.
    c_oMatcher.Reset();
  }
  return i32Result;
}

int32_t KTX_StereoWorkData::RecomputeMapping() {
  if (c_poPointSet == nullptr) {
    return KTX_RC_UNEXPECTED_NULL_POINTER;
  }
  const int32_t i32Result = c_poPointSet->Triangulate(c_oPlanes.GetWidth(), c_oPlanes.GetHeight());
  // A refused triangulation leaves no triangle: every pixel without a partner.
  BuildMapping();
  BuildDifferencePlane();
  return i32Result;
}

int32_t KTX_StereoWorkData::BuildMapping() { return KTX_StereoMapping(c_oPlanes).Build(c_poPointSet); }

void KTX_StereoWorkData::BuildDifferencePlane() { KTX_StereoMapping(c_oPlanes).BuildDifferencePlane(); }

int32_t KTX_StereoWorkData::BuildOverlay(const KTX_ConfigDetection *p_poDetection) {
  return KTX_StereoOverlay(c_oPlanes).Build(c_poPointSet, p_poDetection);
}
