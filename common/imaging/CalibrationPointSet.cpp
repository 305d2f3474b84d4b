/*
 * Keeps the calibration points in a vector sorted by right x, together with a triangulation whose
 * arrays Grow sizes. AddPoint refuses duplicates, grows the set when needed and inserts in order.
 * MovePoint goes through DeletePoint and AddPoint, while SetLeftPosition edits in place because
 * left positions do not affect the order. Triangulate checks every point against the image, then
 * runs Delaunay, RemoveSlivers and ExtendToBorder in turn and clears the triangles on any failure.
 */
#include "imaging/CalibrationPointSet.h"

#include "runtime/ReturnCode.h"

#include <cstddef>
#include <new>

namespace {

// Left positions may lie this many image sizes beyond the image (1/256 pixel);
// clicks never produce more, and it keeps the mapping's arithmetic exact.
constexpr int64_t k_i64LeftReach = 2;

} // namespace

KTX_CalibrationPointSet::KTX_CalibrationPointSet() : c_i32Capacity(0) {}

int32_t KTX_CalibrationPointSet::Grow(int32_t p_i32Capacity) {
  // Vertices: the points, a border point per hull vertex, four corners and
  // the super-triangle; triangles and edges follow from them.
  const uint32_t u32Vertices = 2u * static_cast<uint32_t>(p_i32Capacity) + 10u;
  // For a capacity of 16 points this gives 42 vertices, with 126 and 252 for the other two counts.
  // A failure here returns before c_i32Capacity changes.
  const int32_t i32Result = c_oTriangulation.SetCapacity(u32Vertices, 3u * u32Vertices, 6u * u32Vertices);
  if (i32Result != KTX_RC_OK) {
    return i32Result;
  }
  try {
    c_aoPoints.reserve(static_cast<size_t>(p_i32Capacity));
  } catch (const std::bad_alloc &) {
    return KTX_RC_MALLOC_FAILED;
  }
  c_i32Capacity = p_i32Capacity;
  return KTX_RC_OK;
}

int32_t KTX_CalibrationPointSet::AddPoint(int32_t p_i32LeftX, int32_t p_i32LeftY, int32_t p_i32RightX,
                                          int32_t p_i32RightY) {
  const int32_t i32Count = GetPointCount();
  for (int32_t i = 0; i < i32Count; ++i) {
    const KTX_CalibrationPoint &ro = c_aoPoints[i];
    if ((ro.i32LeftX == p_i32LeftX && ro.i32LeftY == p_i32LeftY) ||
        (ro.i32RightX == p_i32RightX && ro.i32RightY == p_i32RightY)) {
      return i;
    }
  }
  // The condition reduces to count >= capacity - 1. An empty set first grows to 16, and with
  // capacity 16 and 15 points held, the next point grows it to 31. When growing fails, nothing is
  // added.
  if (2 * i32Count + 12 >= 2 * c_i32Capacity + 10 && Grow(i32Count + 16) != KTX_RC_OK) {
    return -1;
  }
  int32_t i32At = 0;
  // Steps past every point whose right x is not greater than the new one, so a point with an equal
  // right x goes after the ones already there.
  while (i32At < i32Count && c_aoPoints[i32At].i32RightX <= p_i32RightX) {
    ++i32At;
  }
  c_aoPoints.insert(c_aoPoints.begin() + i32At,
                    KTX_CalibrationPoint{p_i32LeftX, p_i32LeftY, p_i32RightX, p_i32RightY});
  return i32At;
}

int32_t KTX_CalibrationPointSet::MovePoint(int32_t p_i32Index, int32_t p_i32LeftX, int32_t p_i32LeftY,
                                           int32_t p_i32RightX, int32_t p_i32RightY) {
  // Deleting first keeps the point's old positions from counting as duplicates of its new ones in
  // AddPoint.
  if (DeletePoint(p_i32Index) != KTX_RC_OK) {
    return -1;
  }
  return AddPoint(p_i32LeftX, p_i32LeftY, p_i32RightX, p_i32RightY);
}

int32_t KTX_CalibrationPointSet::SetLeftPosition(int32_t p_i32Index, int32_t p_i32LeftX, int32_t p_i32LeftY) {
  const int32_t i32Count = GetPointCount();
  if (p_i32Index < 0 || p_i32Index >= i32Count) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Only left positions are compared: the right position, and with it the order by right x, stays
  // as it was.
  for (int32_t i = 0; i < i32Count; ++i) {
    if (i != p_i32Index && c_aoPoints[i].i32LeftX == p_i32LeftX && c_aoPoints[i].i32LeftY == p_i32LeftY) {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  c_aoPoints[p_i32Index].i32LeftX = p_i32LeftX;
  c_aoPoints[p_i32Index].i32LeftY = p_i32LeftY;
  return KTX_RC_OK;
}

int32_t KTX_CalibrationPointSet::DeletePoint(int32_t p_i32Index) {
  if (p_i32Index < 0 || p_i32Index >= GetPointCount()) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_aoPoints.erase(c_aoPoints.begin() + p_i32Index);
  return KTX_RC_OK;
}

void KTX_CalibrationPointSet::ResetPoints() {
  c_aoPoints.clear();
  c_oTriangulation.Clear();
}

void KTX_CalibrationPointSet::ClearTriangulation() { c_oTriangulation.Clear(); }

int32_t KTX_CalibrationPointSet::Triangulate(int32_t p_i32Width, int32_t p_i32Height) {
  // Cleared first so that every failing return leaves no triangles.
  c_oTriangulation.Clear();
  if (p_i32Width < 3 || p_i32Height < 3 || p_i32Width > c_i32MaxImageSize || p_i32Height > c_i32MaxImageSize) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Left positions are in 1/256 pixel, while right positions are compared with the width and
  // height themselves. For width 640 a left x must lie within ±327680; at 2048 the reach is
  // 1048576, well inside int32.
  const int64_t i64ReachX = k_i64LeftReach * p_i32Width * 256;
  const int64_t i64ReachY = k_i64LeftReach * p_i32Height * 256;
  for (const KTX_CalibrationPoint &ro : c_aoPoints) {
    if (ro.i32RightX < 0 || ro.i32RightX >= p_i32Width || ro.i32RightY < 0 || ro.i32RightY >= p_i32Height ||
        ro.i32LeftX < -i64ReachX || ro.i32LeftX > i64ReachX || ro.i32LeftY < -i64ReachY || ro.i32LeftY > i64ReachY) {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  // A set that never had a point added has capacity 0; growing it to 16 gives the triangulation
  // its arrays before any step runs.
  if (c_i32Capacity == 0 && Grow(16) != KTX_RC_OK) {
    return KTX_RC_MALLOC_FAILED;
  }
  int32_t i32Result = c_oTriangulation.Delaunay(c_aoPoints.data(), GetPointCount());
  if (i32Result == KTX_RC_OK) {
    i32Result = c_oTriangulation.RemoveSlivers();
  }
  if (i32Result == KTX_RC_OK) {
    i32Result = c_oTriangulation.ExtendToBorder(p_i32Width, p_i32Height);
  }
  if (i32Result != KTX_RC_OK) {
    c_oTriangulation.Clear();
  }
  return i32Result;
}
