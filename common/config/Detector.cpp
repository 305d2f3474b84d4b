/*
 * Keeps up to seven four-cornered regions per detector, each with current corners, stored corners
 * and a switch and pin per output, and reads and writes them as nested tokens. Regions fill slots
 * 0 to count-1 without gaps: AddRegion appends and DeleteRegion shifts later regions down.
 * NormaliseCorners reorders a region's corners along the hull of their Delaunay triangulation,
 * starting from the upper-left corner. MaxRegions is 0 here, and both AddRegion and ReadConfig
 * check it. Reading is driven by ReadNodeTokens callbacks on three levels: region, then points and
 * edges, then an edge's pin.
 */
#include "config/Detector.h"

#include "buffers/BufferToken.h"
#include "config/Config.h"
#include "imaging/Triangulation.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <algorithm>

namespace {

constexpr const char *k_szSource = "Detector";
// Corners and stored corners, x and y each.
constexpr uint32_t k_u32PointValues = 4 * KTX_Detector::c_u32CornerCount;
// Regions live in slots 0 to 6 (a count of at most 7).
constexpr uint32_t k_u32HighestSlot = 6;
// Room of the triangulation that orders a region's corners.
constexpr uint32_t k_u32HullVertices = 21;
constexpr uint32_t k_u32HullEdges = 42;

} // namespace

// Starts with no owner and no regions, every slot value-initialised.
KTX_Detector::KTX_Detector(int32_t p_i32Type)
    : c_i32Type(p_i32Type), c_poOwner(nullptr), c_u32RegionCount(0), c_aoRegions{} {}

KTX_Detector::~KTX_Detector() = default;

// With 0, AddRegion refuses every region and ReadConfig reports overflow for any index.
uint32_t KTX_Detector::MaxRegions() const { return 0; }

int32_t KTX_Detector::Finalize() { return FinalizeSelf(); }

int32_t KTX_Detector::FinalizeSelf() { return KTX_RC_OK; }

// Bounded by both the count and the last slot, so even a count above 7 never indexes past slot 6.
bool KTX_Detector::IsRegion(uint32_t p_u32Region) const {
  return p_u32Region < c_u32RegionCount && p_u32Region <= k_u32HighestSlot;
}

// Names the side between two adjacent corners by the corner it starts from in cyclic order:
// corners 3 and 0 give 3, since (3 + 1) % 4 is 0; 1 and 2 give 1; opposite corners such as 0 and
// 2, or any index out of range, give -1.
int32_t KTX_Detector::SideOutput(uint32_t p_u32CornerA, uint32_t p_u32CornerB) {
  if (p_u32CornerA >= c_u32CornerCount || p_u32CornerB >= c_u32CornerCount) {
    return -1;
  }
  if ((p_u32CornerA + 1) % c_u32CornerCount == p_u32CornerB) {
    return static_cast<int32_t>(p_u32CornerA);
  }
  if ((p_u32CornerB + 1) % c_u32CornerCount == p_u32CornerA) {
    return static_cast<int32_t>(p_u32CornerB);
  }
  return -1;
}

// Reorders the corners in place: outline corners in hull order from the start corner, then any
// corner inside them. Duplicate points fail before triangulating, and because the result is copied
// back only at the end, any failure leaves the array unchanged.
int32_t KTX_Detector::NormaliseCorners(KTX_RegionPoint (&p_raoCorners)[c_u32CornerCount]) {
  const KTX_RegionPoint *p = p_raoCorners;
  for (uint32_t i = 0; i < c_u32CornerCount; ++i) {
    for (uint32_t j = i + 1; j < c_u32CornerCount; ++j) {
      if (p[i] == p[j]) {
        return KTX_RC_OPERATION_FAILED;
      }
    }
  }
  // The outline is the hull of the corners' Delaunay triangulation, the same
  // triangulation the stereo calibration uses. Its sweep wants the vertices
  // in x order.
  uint32_t au32Order[c_u32CornerCount] = {0, 1, 2, 3};
  // Equal x keeps the original order; au32Order maps each triangulation vertex back to its corner.
  std::stable_sort(au32Order, au32Order + c_u32CornerCount,
                   [&](uint32_t a, uint32_t b) { return p[a].i32X < p[b].i32X; });
  KTX_CalibrationPoint aoVertices[c_u32CornerCount];
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    const KTX_RegionPoint &ro = p[au32Order[k]];
    aoVertices[k] = KTX_CalibrationPoint{ro.i32X, ro.i32Y, ro.i32X, ro.i32Y};
  }
  KTX_Triangulation oTriangulation;
  if (oTriangulation.SetCapacity(k_u32HullVertices, 3 * k_u32HullVertices, k_u32HullEdges) != KTX_RC_OK ||
      oTriangulation.Delaunay(aoVertices, c_u32CornerCount) != KTX_RC_OK) {
    return KTX_RC_INTERNAL_ERROR;
  }
  // Hull edges run clockwise on the screen: the one leaving each corner.
  int32_t ai32Next[c_u32CornerCount] = {-1, -1, -1, -1};
  // Each hull edge sets the successor of its first vertex, translated to corner indices; corners
  // off the hull keep -1.
  for (int32_t e = 0; e < oTriangulation.GetEdgeCount(); ++e) {
    const KTX_Triangulation::Edge &roEdge = oTriangulation.GetEdge(e);
    if (KTX_Triangulation::IsHullEdge(roEdge)) {
      ai32Next[au32Order[roEdge.ai32Vertex[0]]] = static_cast<int32_t>(au32Order[roEdge.ai32Vertex[1]]);
    }
  }

  // Start corner: of the two highest corners (first found on ties) the one
  // with the smaller x, the second one on equal x.
  uint32_t u32First = 0;
  for (uint32_t i = 1; i < c_u32CornerCount; ++i) {
    if (p[i].i32Y < p[u32First].i32Y) {
      u32First = i;
    }
  }
  uint32_t u32Second = u32First == 0 ? 1 : 0;
  for (uint32_t i = 0; i < c_u32CornerCount; ++i) {
    if (i != u32First && p[i].i32Y < p[u32Second].i32Y) {
      u32Second = i;
    }
  }
  // Corners with y 10, 10, 50, 50 and x 80, 20: First is corner 0, Second corner 1, and since 80
  // is not below 20 the start is corner 1; equal x picks Second.
  const uint32_t u32Start = p[u32First].i32X < p[u32Second].i32X ? u32First : u32Second;
  if (ai32Next[u32Start] < 0) {
    return KTX_RC_OPERATION_FAILED; // no outline, or the start corner is not on it
  }
  KTX_RegionPoint aoResult[c_u32CornerCount];
  bool abOnOutline[c_u32CornerCount] = {false, false, false, false};
  uint32_t u32OutlineCount = 0;
  int32_t i32Corner = static_cast<int32_t>(u32Start);
  do {
    // Stops a broken chain at -1 or a cycle longer than four corners.
    if (u32OutlineCount == c_u32CornerCount || i32Corner < 0) {
      return KTX_RC_INTERNAL_ERROR;
    }
    aoResult[u32OutlineCount++] = p[i32Corner];
    abOnOutline[i32Corner] = true;
    i32Corner = ai32Next[i32Corner];
  } while (i32Corner != static_cast<int32_t>(u32Start));
  // An outline of fewer than three corners encloses nothing.
  if (u32OutlineCount < 3) {
    return KTX_RC_OPERATION_FAILED;
  }
  // A corner inside the triangle of the other three follows them in slot 3
  // rather than leaving a stale duplicate there.
  for (uint32_t k = 0; k < c_u32CornerCount && u32OutlineCount < c_u32CornerCount; ++k) {
    if (!abOnOutline[k]) {
      aoResult[u32OutlineCount++] = p[k];
    }
  }
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    p_raoCorners[k] = aoResult[k];
  }
  return KTX_RC_OK;
}

int32_t KTX_Detector::NormaliseRegion(uint32_t p_u32Region) {
  if (!IsRegion(p_u32Region)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  return NormaliseCorners(c_aoRegions[p_u32Region].aoCorners);
}

// Stored corners keep the order given, because normalisation reorders only aoCorners; its result
// is ignored.
int32_t KTX_Detector::AddRegion(const KTX_RegionPoint (&p_raoCorners)[c_u32CornerCount]) {
  if (c_u32RegionCount >= MaxRegions() || c_u32RegionCount > k_u32HighestSlot) {
    return KTX_RC_INVALID_CALL;
  }
  Region &roRegion = c_aoRegions[c_u32RegionCount];
  roRegion = Region{};
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    roRegion.aoCorners[k] = p_raoCorners[k];
    roRegion.aoStoredCorners[k] = p_raoCorners[k];
  }
  ++c_u32RegionCount;
  // A region whose corners span no outline keeps them as given.
  NormaliseRegion(c_u32RegionCount - 1);
  return KTX_RC_OK;
}

// Deleting region 1 of 3 moves region 2 into slot 1 and clears slot 2, so later region numbers
// drop by one.
int32_t KTX_Detector::DeleteRegion(uint32_t p_u32Region) {
  if (p_u32Region >= c_u32RegionCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  for (uint32_t r = p_u32Region; r + 1 < c_u32RegionCount; ++r) {
    c_aoRegions[r] = c_aoRegions[r + 1];
  }
  --c_u32RegionCount;
  c_aoRegions[c_u32RegionCount] = Region{};
  return KTX_RC_OK;
}

// A region out of range yields four zero points, not an error.
void KTX_Detector::GetCorners(uint32_t p_u32Region, KTX_RegionPoint (&p_raoCorners)[c_u32CornerCount]) const {
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    p_raoCorners[k] = p_u32Region < c_u32RegionCount && p_u32Region < c_u32RegionSlots
                          ? c_aoRegions[p_u32Region].aoCorners[k]
                          : KTX_RegionPoint{0, 0};
  }
}

void KTX_Detector::GetStoredCorners(uint32_t p_u32Region, KTX_RegionPoint (&p_raoCorners)[c_u32CornerCount]) const {
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    p_raoCorners[k] = p_u32Region < c_u32RegionCount && p_u32Region < c_u32RegionSlots
                          ? c_aoRegions[p_u32Region].aoStoredCorners[k]
                          : KTX_RegionPoint{0, 0};
  }
}

// NormaliseCorners leaves the array untouched when it fails, so putting the moved corner back
// restores the previous corners; the stored corners follow the current ones in both cases.
int32_t KTX_Detector::MoveCorner(uint32_t p_u32Region, uint32_t p_u32Corner, int32_t p_i32X, int32_t p_i32Y) {
  if (!IsRegion(p_u32Region) || p_u32Corner >= c_u32CornerCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  Region &roRegion = c_aoRegions[p_u32Region];
  const KTX_RegionPoint oPrevious = roRegion.aoCorners[p_u32Corner];
  roRegion.aoCorners[p_u32Corner] = KTX_RegionPoint{p_i32X, p_i32Y};
  const int32_t i32Result = NormaliseRegion(p_u32Region);
  if (i32Result != KTX_RC_OK) {
    roRegion.aoCorners[p_u32Corner] = oPrevious;
  }
  for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
    roRegion.aoStoredCorners[k] = roRegion.aoCorners[k];
  }
  return i32Result;
}

// False for an invalid region or output, since GetOutput returns null for them.
bool KTX_Detector::HasOutput(uint32_t p_u32Region, uint32_t p_u32Output) const {
  const KTX_RegionOutput *poOutput = GetOutput(p_u32Region, p_u32Output);
  return poOutput != nullptr && poOutput->bOn;
}

const KTX_RegionOutput *KTX_Detector::GetOutput(uint32_t p_u32Region, uint32_t p_u32Output) const {
  if (!IsRegion(p_u32Region) || p_u32Output >= c_u32OutputCount) {
    return nullptr;
  }
  return &c_aoRegions[p_u32Region].aoOutputs[p_u32Output];
}

uint32_t KTX_Detector::OutputCount(uint32_t p_u32Region) const {
  uint32_t u32Count = 0;
  for (uint32_t k = 0; k < c_u32OutputCount; ++k) {
    u32Count += HasOutput(p_u32Region, k) ? 1 : 0;
  }
  return u32Count;
}

// No range check here; ClearOutputs, ToggleOutput and ReadRegionEdge check the indices before
// calling it.
void KTX_Detector::SwitchOn(uint32_t p_u32Region, uint32_t p_u32Output, int32_t p_i32Pin) {
  c_aoRegions[p_u32Region].aoOutputs[p_u32Output] = KTX_RegionOutput{static_cast<int32_t>(p_u32Output), p_i32Pin, true};
}

void KTX_Detector::SwitchOff(uint32_t p_u32Region, uint32_t p_u32Output) {
  // Off is index -1 and pin -1, with bOn false.
  c_aoRegions[p_u32Region].aoOutputs[p_u32Output] = KTX_RegionOutput{-1, -1, false};
}

int32_t KTX_Detector::ClearOutputs(uint32_t p_u32Region) {
  if (!IsRegion(p_u32Region)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  for (uint32_t k = 0; k < c_u32OutputCount; ++k) {
    SwitchOff(p_u32Region, k);
  }
  return KTX_RC_OK;
}

int32_t KTX_Detector::ToggleOutput(uint32_t p_u32Region, uint32_t p_u32Output) {
  if (!IsRegion(p_u32Region) || p_u32Output >= c_u32OutputCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (HasOutput(p_u32Region, p_u32Output)) {
    SwitchOff(p_u32Region, p_u32Output);
  } else {
    // Toggling on gives the output pin 0.
    SwitchOn(p_u32Region, p_u32Output, 0);
  }
  return KTX_RC_OK;
}

int32_t KTX_Detector::ToggleExcluded(uint32_t p_u32Region) {
  if (!IsRegion(p_u32Region)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Excluded stands alone: every output is cleared, and excluded is set only if it was off, so two
  // toggles leave no outputs instead of restoring the earlier ones.
  const bool bWasExcluded = HasOutput(p_u32Region, KTX_OUTPUT_EXCLUDED);
  ClearOutputs(p_u32Region);
  if (!bWasExcluded) {
    SwitchOn(p_u32Region, KTX_OUTPUT_EXCLUDED, 0);
  }
  return KTX_RC_OK;
}

// Writes a base token, then per region its index token, the 16 point values and, for each output
// that is on, an edge token with its pin and an End, each group closed by End. Indent follows
// nesting: base at the current level, region tokens one deeper, their content two, pins three; it
// is restored before each End and on error.
int32_t KTX_Detector::WriteConfig(KTX_Buffer *p_poBuffer, KTX_BufferToken *p_poToken) {
  if (p_poBuffer == nullptr || p_poToken == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint32_t u32Level = p_poToken->GetIndent();
  int32_t i32Result = p_poToken->SetEmpty(KTX_BTID_DETECTOR_BASE).WriteToken(p_poBuffer);
  p_poToken->SetIndent(u32Level + 1);
  for (uint32_t r = 0; r < c_u32RegionCount && r < c_u32RegionSlots && i32Result == KTX_RC_OK; ++r) {
    const Region &roRegion = c_aoRegions[r];
    i32Result = p_poToken->SetUint16(KTX_BTID_DETECTOR_REGION, static_cast<uint16_t>(r)).WriteToken(p_poBuffer);
    if (i32Result != KTX_RC_OK) {
      break;
    }
    p_poToken->SetIndent(u32Level + 2);
    uint32_t au32Points[k_u32PointValues];
    for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
      // Negative coordinates travel as their uint32 bit pattern and are cast back on read.
      au32Points[2 * k] = static_cast<uint32_t>(roRegion.aoCorners[k].i32X);
      au32Points[2 * k + 1] = static_cast<uint32_t>(roRegion.aoCorners[k].i32Y);
      au32Points[8 + 2 * k] = static_cast<uint32_t>(roRegion.aoStoredCorners[k].i32X);
      au32Points[8 + 2 * k + 1] = static_cast<uint32_t>(roRegion.aoStoredCorners[k].i32Y);
    }
    i32Result =
        p_poToken->SetUint32Array(KTX_BTID_DETECTOR_REGION_POINTS, k_u32PointValues, au32Points).WriteToken(p_poBuffer);
    for (uint32_t k = 0; k < c_u32OutputCount && i32Result == KTX_RC_OK; ++k) {
      if (!roRegion.aoOutputs[k].bOn) {
        continue;
      }
      i32Result = p_poToken->SetUint16(KTX_BTID_DETECTOR_REGION_EDGE, static_cast<uint16_t>(k)).WriteToken(p_poBuffer);
      if (i32Result != KTX_RC_OK) {
        break;
      }
      p_poToken->SetIndent(u32Level + 3);
      i32Result =
          p_poToken->SetUint32(KTX_BTID_DETECTOR_REGION_EDGE_PIN, static_cast<uint32_t>(roRegion.aoOutputs[k].i32Pin))
              .WriteToken(p_poBuffer);
      p_poToken->SetIndent(u32Level + 2);
      if (i32Result == KTX_RC_OK) {
        i32Result = p_poToken->SetEmpty(KTX_BTID_END).WriteToken(p_poBuffer);
      }
    }
    p_poToken->SetIndent(u32Level + 1);
    if (i32Result == KTX_RC_OK) {
      i32Result = p_poToken->SetEmpty(KTX_BTID_END).WriteToken(p_poBuffer);
    }
  }
  p_poToken->SetIndent(u32Level);
  if (i32Result == KTX_RC_OK) {
    i32Result = p_poToken->SetEmpty(KTX_BTID_END).WriteToken(p_poBuffer);
  }
  return i32Result;
}

int32_t KTX_Detector::ReadConfig(KTX_Buffer *p_poSource, KTX_BufferToken *p_poToken) {
  // Only region tokens are accepted. An index above c_u32HighestRegionIndex is a format error, one
  // at or beyond MaxRegions an overflow. The count follows the last region read: indices 0, 1, 2
  // give 3, while a file ending with region 1 gives 2.
  return ReadNodeTokens(p_poSource, p_poToken, [&](uint32_t p_u32Id) -> int32_t {
    if (p_u32Id != KTX_BTID_DETECTOR_REGION) {
      return KTX_RC_BUFFER_GENERIC_ERROR;
    }
    uint16_t u16Region = 0;
    int32_t i32Result = p_poToken->GetUint16(nullptr, &u16Region);
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
    if (u16Region > c_u32HighestRegionIndex) {
      KTX_LOG_AT(k_szSource, KTX_ASSERT, "KTX_Detector::ReadConfig - KTX_BTID_DETECTOR_REGION");
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    if (u16Region >= MaxRegions()) {
      return KTX_RC_INTERNAL_OVERFLOW;
    }
    i32Result = ReadRegion(u16Region, p_poSource, p_poToken);
    if (i32Result == KTX_RC_OK) {
      c_u32RegionCount = static_cast<uint32_t>(u16Region) + 1;
    }
    return i32Result;
  });
}

int32_t KTX_Detector::ReadRegion(uint32_t p_u32Region, KTX_Buffer *p_poSource, KTX_BufferToken *p_poToken) {
  if (p_u32Region > k_u32HighestSlot) {
    return KTX_RC_INVALID_PARAMETER;
  }
  Region &roRegion = c_aoRegions[p_u32Region];
  // Points replace both corner sets as read, without normalisation; each edge is read one level
  // down.
  return ReadNodeTokens(p_poSource, p_poToken, [&](uint32_t p_u32Id) -> int32_t {
    if (p_u32Id == KTX_BTID_DETECTOR_REGION_POINTS) {
      uint32_t au32Points[k_u32PointValues];
      const int32_t i32Result = p_poToken->GetUint32Array(k_u32PointValues, au32Points);
      if (i32Result != KTX_RC_OK) {
        return i32Result;
      }
      for (uint32_t k = 0; k < c_u32CornerCount; ++k) {
        roRegion.aoCorners[k] =
            KTX_RegionPoint{static_cast<int32_t>(au32Points[2 * k]), static_cast<int32_t>(au32Points[2 * k + 1])};
        roRegion.aoStoredCorners[k] = KTX_RegionPoint{static_cast<int32_t>(au32Points[8 + 2 * k]),
                                                      static_cast<int32_t>(au32Points[8 + 2 * k + 1])};
      }
      return KTX_RC_OK;
    }
    if (p_u32Id != KTX_BTID_DETECTOR_REGION_EDGE) {
      return KTX_RC_BUFFER_GENERIC_ERROR;
    }
    uint16_t u16Output = 0;
    const int32_t i32Result = p_poToken->GetUint16(nullptr, &u16Output);
    if (i32Result != KTX_RC_OK) {
      return i32Result;
    }
    if (u16Output >= c_u32OutputCount) {
      KTX_LOG_AT(k_szSource, KTX_ASSERT, "KTX_Detector::ReadRegion - KTX_BTID_DETECTOR_REGION_EDGE");
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    return ReadRegionEdge(p_u32Region, u16Output, p_poSource, p_poToken);
  });
}

int32_t KTX_Detector::ReadRegionEdge(uint32_t p_u32Region, uint32_t p_u32Output, KTX_Buffer *p_poSource,
                                     KTX_BufferToken *p_poToken) {
  if (p_u32Region > k_u32HighestSlot || p_u32Output >= c_u32OutputCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Each pin token switches the output on with that pin; an edge without one leaves the output as
  // it was.
  return ReadNodeTokens(p_poSource, p_poToken, [&](uint32_t p_u32Id) -> int32_t {
    if (p_u32Id != KTX_BTID_DETECTOR_REGION_EDGE_PIN) {
      return KTX_RC_BUFFER_GENERIC_ERROR;
    }
    uint32_t u32Pin = 0;
    const int32_t i32Result = p_poToken->GetUint32(&u32Pin);
    if (i32Result == KTX_RC_OK) {
      SwitchOn(p_u32Region, p_u32Output, static_cast<int32_t>(u32Pin));
    }
    return i32Result;
  });
}
