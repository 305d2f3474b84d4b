#pragma once
// A layout expression parsed into the shares of a page's size change that a
// control's edges and size follow: "CX+CY" grows with the page, "Y" follows the
// bottom edge, "X[.25]+CX[.75]" is the right-hand column of a two-column form.

#include <cstdint>
#include <string>

namespace Geometry {

class CConstraint {
public:
  static constexpr uint16_t c_u16CX = 1u << 0;
  static constexpr uint16_t c_u16CY = 1u << 1;
  static constexpr uint16_t c_u16X = 1u << 2;
  static constexpr uint16_t c_u16Y = 1u << 3;
  // Longest expression accepted.
  static constexpr size_t c_uMaxExpression = 255;

  CConstraint();

  // Parses p_szExpression: terms "X", "Y", "CX", "CY" joined by "+", each with
  // an optional factor in brackets ("CX[.5]"). Returns 1 when parsed, 0 when
  // malformed; p_pstrError (when given) then says what was wrong. Terms that
  // start with another letter are ignored; empty terms are skipped.
  int Parse(const char *p_szExpression, std::string *p_pstrError = nullptr);

  uint16_t c_u16Flags;
  float c_f32X;
  float c_f32Y;
  float c_f32CX;
  float c_f32CY;
};

} // namespace Geometry
