#pragma once
// One control bound to a layout expression: where it stood when its page
// finished initialising, and how it follows the page's size from there.

#include "Constraint.h"

#include <cstdint>

namespace Geometry {

struct CRect {
  int32_t i32Left = 0;
  int32_t i32Top = 0;
  int32_t i32Right = 0;
  int32_t i32Bottom = 0;
  int32_t Width() const { return i32Right - i32Left; }
  int32_t Height() const { return i32Bottom - i32Top; }
  bool operator==(const CRect &) const = default;
};

struct CBindCtlToConstraint {
  int32_t c_i32ControlId = 0;
  CRect c_oInitialRect;
  bool c_bHasRect = false;
  CConstraint c_oConstraint;
};

} // namespace Geometry
