/*
 * Turns a layout expression into flag bits and factors on a CConstraint. Parse cuts the text at
 * each '+', reads the leading name of each term and an optional bracketed number, then sets that
 * term's flag and stores its factor. Refuse records the message and returns 0, so Parse can return
 * its result directly.
 */
#include "Constraint.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Geometry {

namespace {

int Refuse(std::string *p_pstrError, const std::string &p_strText) {
  if (p_pstrError != nullptr) {
    *p_pstrError = p_strText;
  }
  return 0;
}

} // namespace

// No flags set, and every factor starts at 1, the same value a term without brackets stores.
CConstraint::CConstraint() : c_u16Flags(0), c_f32X(1.0f), c_f32Y(1.0f), c_f32CX(1.0f), c_f32CY(1.0f) {}

int CConstraint::Parse(const char *p_szExpression, std::string *p_pstrError) {
  if (p_szExpression == nullptr) {
    return Refuse(p_pstrError, "no layout expression");
  }
  const size_t length = std::strlen(p_szExpression);
  if (length > c_uMaxExpression) {
    return Refuse(p_pstrError, "layout expression longer than 255 characters");
  }
  const std::string_view text(p_szExpression, length);
  size_t start = 0;
  // The "<=" lets the last term after the final '+' be read; "CX+" yields "CX", then an empty term
  // at 3 that is skipped, and start 4 ends the loop. An empty text sets no flags and returns 1.
  while (start <= text.size()) {
    size_t end = text.find('+', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string term(text.substr(start, end - start));
    start = end + 1;
    if (term.empty()) {
      continue;
    }
    uint16_t flag = 0;
    float *factor = nullptr;
    // Letters is the length of the term's name, so brackets are looked for right after it.
    size_t letters = 1;
    if (term[0] == 'X') {
      flag = c_u16X;
      factor = &c_f32X;
    } else if (term[0] == 'Y') {
      flag = c_u16Y;
      factor = &c_f32Y;
    } else if (term[0] == 'C') {
      letters = 2;
      if (term.size() > 1 && term[1] == 'X') {
        flag = c_u16CX;
        factor = &c_f32CX;
      } else if (term.size() > 1 && term[1] == 'Y') {
        flag = c_u16CY;
        factor = &c_f32CY;
      } else {
        return Refuse(p_pstrError, "unknown term \"" + term + "\" in layout expression \"" +
                                       std::string(text) + "\" (expected X, Y, CX or CY)");
      }
    } else {
      // Other terms carry nothing for the layout and are left out.
      continue;
    }
    float value = 1.0f;
    if (term.size() > letters) {
      const size_t close = term.find(']', letters);
      // For "CX[.5]", letters is 2 and close is 5, which is the last character, leaving ".5".
      // Empty brackets "CX[]" are refused.
      if (term[letters] != '[' || close == std::string::npos || close + 1 != term.size() || close == letters + 1) {
        return Refuse(p_pstrError, "bad factor in term \"" + term + "\" of layout expression \"" +
                                       std::string(text) + "\" (expected a number in brackets, as in CX[.5])");
      }
      const std::string number = term.substr(letters + 1, close - letters - 1);
      char *stop = nullptr;
      errno = 0;
      const double parsed = std::strtod(number.c_str(), &stop);
      // The whole number must be read, with no range error, and it must be finite, so "1e999" and
      // "nan" are refused.
      if (stop != number.c_str() + number.size() || errno != 0 || !std::isfinite(parsed)) {
        return Refuse(p_pstrError, "factor \"" + number + "\" of layout expression \"" + std::string(text) +
                                       "\" is not a number");
      }
      value = static_cast<float>(parsed);
    }
    // A repeated term keeps its flag and takes the later factor. Terms before a refused one have
    // already changed the members.
    c_u16Flags = static_cast<uint16_t>(c_u16Flags | flag);
    *factor = value;
  }
  return 1;
}

} // namespace Geometry
