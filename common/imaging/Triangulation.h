#pragma once
// Delaunay triangulation of calibration points on the right camera image, and
// its extension to the image border. Vertices carry a point's four values; the
// triangulation itself uses the right position only. Every array has a fixed
// capacity chosen by the owner: running out of room is an error, never a
// silent reallocation, so the index arrays stay valid while they are used.
//
// Triangles are built with every y multiplied by 4, which spreads the points
// vertically so that the triangles follow the ground's strong vertical
// foreshortening in a camera image of half the frame's height.

#include "imaging/CalibrationPoint.h"

#include <cstdint>
#include <vector>

class KTX_Triangulation {
public:
  struct Triangle {
    int32_t ai32Vertex[3]; // one turning order for every triangle of the Delaunay step
    int32_t ai32Edge[3];   // edges (b, a), (c, b), (a, c); -1 for border-ring triangles
    // -1 for a triangle of the points' own triangulation; for a triangle of the
    // border ring the own triangle whose mapping it borrows.
    int32_t i32Tag;
  };
  struct Edge {
    int32_t ai32Vertex[2];
    int32_t ai32Triangle[2]; // -1 when that side is empty (a hull edge)
  };

  KTX_Triangulation();

  // Fixes the room of the three arrays and drops everything.
  // KTX_RC_MALLOC_FAILED leaves the previous arrays.
  int32_t SetCapacity(uint32_t p_u32Vertices, uint32_t p_u32Triangles, uint32_t p_u32Edges);
  void Clear();

  // Delaunay triangulation of the points' right positions (incremental, with a
  // super-triangle; triangles whose circumcircle the sweep in x has passed are
  // marked complete), then the edge list. The points must be sorted by right x
  // ascending. Fewer than 3 points, or all on one line, give no triangle.
  // KTX_RC_INTERNAL_ERROR when the triangles or edges do not fit.
  int32_t Delaunay(const KTX_CalibrationPoint *p_paoPoints, int32_t p_i32Count);
  // Rebuilds the edge list from the triangles.
  int32_t BuildEdges();
  // Drops thin triangles along the hull until none is left (see the .cpp).
  int32_t RemoveSlivers();
  // Adds vertices on the image border and the ring of triangles between the
  // hull and the border, so that triangles cover the whole W x H image.
  int32_t ExtendToBorder(int32_t p_i32Width, int32_t p_i32Height);

  int32_t GetVertexCount() const { return static_cast<int32_t>(c_aoVertices.size()); }
  int32_t GetTriangleCount() const { return static_cast<int32_t>(c_aoTriangles.size()); }
  int32_t GetEdgeCount() const { return static_cast<int32_t>(c_aoEdges.size()); }
  // Triangles of the points' own triangulation come first.
  int32_t GetOwnTriangleCount() const { return c_i32OwnTriangles; }
  const KTX_CalibrationPoint &GetVertex(int32_t p_i32Index) const { return c_aoVertices[p_i32Index]; }
  const Triangle &GetTriangle(int32_t p_i32Index) const { return c_aoTriangles[p_i32Index]; }
  const Edge &GetEdge(int32_t p_i32Index) const { return c_aoEdges[p_i32Index]; }
  static bool IsHullEdge(const Edge &p_roEdge) { return p_roEdge.ai32Triangle[0] < 0 || p_roEdge.ai32Triangle[1] < 0; }

private:
  bool AddVertex(const KTX_CalibrationPoint &p_roVertex);
  bool AddTriangle(int32_t p_i32A, int32_t p_i32B, int32_t p_i32C, int32_t p_i32Tag);

  uint32_t c_u32VertexCapacity;
  uint32_t c_u32TriangleCapacity;
  uint32_t c_u32EdgeCapacity;
  std::vector<KTX_CalibrationPoint> c_aoVertices;
  std::vector<Triangle> c_aoTriangles;
  std::vector<Edge> c_aoEdges;
  int32_t c_i32OwnTriangles;
  // Edge lookup while building the edge list: first edge per lower vertex, and
  // the next edge with the same lower vertex.
  std::vector<int32_t> c_ai32EdgeHead;
  std::vector<int32_t> c_ai32EdgeNext;
};
