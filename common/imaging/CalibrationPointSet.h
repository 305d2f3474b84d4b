#pragma once
// The calibration points of one sensor with their triangulation. Points are
// kept sorted by right x ascending: the triangulation sweeps in x and relies
// on that order. Capacity grows in steps of 16 points; every triangulation
// array is sized from it, so triangulating never allocates.

#include "imaging/CalibrationPoint.h"
#include "imaging/Triangulation.h"

#include <cstdint>
#include <vector>

class KTX_CalibrationPointSet {
public:
  // Largest image the mapping handles; its arithmetic is exact up to this size.
  static constexpr int32_t c_i32MaxImageSize = 2048;

  KTX_CalibrationPointSet();

  // Adds a point in right-x order and returns its index. A point whose left or
  // whose right position equals that of an existing point is not added again:
  // that point's index comes back. -1 when there is no room.
  int32_t AddPoint(int32_t p_i32LeftX, int32_t p_i32LeftY, int32_t p_i32RightX, int32_t p_i32RightY);
  // Replaces a point by new values, which take their place in right-x order
  // (so the index may change); returns the new index, -1 when refused.
  int32_t MovePoint(int32_t p_i32Index, int32_t p_i32LeftX, int32_t p_i32LeftY, int32_t p_i32RightX,
                    int32_t p_i32RightY);
  // Gives a point a new left position in place: its index and the order stay.
  // KTX_RC_INVALID_PARAMETER for an index outside the set or a left position
  // another point already has.
  int32_t SetLeftPosition(int32_t p_i32Index, int32_t p_i32LeftX, int32_t p_i32LeftY);
  int32_t DeletePoint(int32_t p_i32Index);
  void ResetPoints();
  // Drops the triangles and keeps the points.
  void ClearTriangulation();

  // Triangulates the points on the right image and extends the triangles to
  // the border of the W x H image. KTX_RC_INVALID_PARAMETER, with no
  // triangles, for an image size outside 3..2048 or a point whose right
  // position lies outside the image or whose left position lies more than a
  // few image widths away (only a damaged configuration holds such points).
  int32_t Triangulate(int32_t p_i32Width, int32_t p_i32Height);

  int32_t GetPointCount() const { return static_cast<int32_t>(c_aoPoints.size()); }
  const KTX_CalibrationPoint &GetPoint(int32_t p_i32Index) const { return c_aoPoints[p_i32Index]; }
  const KTX_CalibrationPoint *GetPoints() const { return c_aoPoints.data(); }
  const KTX_Triangulation &GetTriangulation() const { return c_oTriangulation; }
  int32_t GetCapacity() const { return c_i32Capacity; }

private:
  int32_t Grow(int32_t p_i32Capacity);

  std::vector<KTX_CalibrationPoint> c_aoPoints;
  int32_t c_i32Capacity;
  KTX_Triangulation c_oTriangulation;
};
