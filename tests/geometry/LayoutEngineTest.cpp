// The layout engine's pure part: expressions parsed into shares of a page's size
// change, and controls placed from them when the page is resized.

#include "Constraint.h"
#include "ResizeCtlList.h"

#include <gtest/gtest.h>

#include <ostream>

using Geometry::CBindCtlToConstraint;
using Geometry::CConstraint;
using Geometry::CRect;
using Geometry::CResizeCtlList;

namespace {

struct ParseCase {
  const char *expression;
  int result;
  uint16_t flags;
  float x, y, cx, cy;
  const char *error; // part of the error text for refused expressions
};

std::ostream &operator<<(std::ostream &os, const ParseCase &c) { return os << '"' << c.expression << '"'; }

constexpr uint16_t CX = CConstraint::c_u16CX, CY = CConstraint::c_u16CY, X = CConstraint::c_u16X,
                   Y = CConstraint::c_u16Y;

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ExpressionGivesFlagsAndFactors) {
  const ParseCase &c = GetParam();
  CConstraint constraint;
  std::string error;
  EXPECT_EQ(constraint.Parse(c.expression, &error), c.result);
  EXPECT_EQ(constraint.c_u16Flags, c.flags);
  EXPECT_FLOAT_EQ(constraint.c_f32X, c.x);
  EXPECT_FLOAT_EQ(constraint.c_f32Y, c.y);
  EXPECT_FLOAT_EQ(constraint.c_f32CX, c.cx);
  EXPECT_FLOAT_EQ(constraint.c_f32CY, c.cy);
  if (c.result == 0) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  } else {
    EXPECT_TRUE(error.empty()) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, ParseTable,
    ::testing::Values(
        // Every expression the pages use parses.
        ParseCase{"X", 1, X, 1, 1, 1, 1, ""}, ParseCase{"Y", 1, Y, 1, 1, 1, 1, ""},
        ParseCase{"CX+CY", 1, CX | CY, 1, 1, 1, 1, ""}, ParseCase{"CX+Y", 1, CX | Y, 1, 1, 1, 1, ""},
        ParseCase{"CX[.5]+CY", 1, CX | CY, 1, 1, .5f, 1, ""},
        ParseCase{"X[.5]+CX[.5]+CY", 1, X | CX | CY, .5f, 1, .5f, 1, ""},
        ParseCase{"X[0.15]+CX[0.85]", 1, X | CX, .15f, 1, .85f, 1, ""},
        ParseCase{"X[.25]+CX[.75]", 1, X | CX, .25f, 1, .75f, 1, ""},
        ParseCase{"CX+Y[.67]+CY[.33]", 1, CX | Y | CY, 1, .67f, 1, .33f, ""},
        ParseCase{"X[.9]+CX[.1]", 1, X | CX, .9f, 1, .1f, 1, ""},
        // Empty terms are skipped; terms of other letters are ignored.
        ParseCase{"", 1, 0, 1, 1, 1, 1, ""}, ParseCase{"+X++", 1, X, 1, 1, 1, 1, ""},
        ParseCase{"X+Q", 1, X, 1, 1, 1, 1, ""},
        // Malformed expressions are refused with a reason; flags read before stay.
        ParseCase{"CZ", 0, 0, 1, 1, 1, 1, "unknown term \"CZ\""},
        ParseCase{"X+C", 0, X, 1, 1, 1, 1, "unknown term \"C\""},
        ParseCase{"CX[abc]", 0, 0, 1, 1, 1, 1, "\"abc\" of layout expression \"CX[abc]\" is not a number"},
        ParseCase{"CX[.5", 0, 0, 1, 1, 1, 1, "bad factor in term \"CX[.5\""},
        ParseCase{"Y[]", 0, 0, 1, 1, 1, 1, "bad factor"}, ParseCase{"X[.5]Z", 0, 0, 1, 1, 1, 1, "bad factor"},
        ParseCase{"CXY", 0, 0, 1, 1, 1, 1, "bad factor in term \"CXY\""},
        ParseCase{"X[1e999]", 0, 0, 1, 1, 1, 1, "is not a number"}));

TEST(LayoutEngine, ExpressionsLongerThan255CharactersAreRefused) {
  CConstraint constraint;
  std::string error;
  std::string expression = "X";
  while (expression.size() <= 255) {
    expression += "+X";
  }
  EXPECT_EQ(constraint.Parse(expression.c_str(), &error), 0);
  EXPECT_NE(error.find("longer than 255"), std::string::npos);
  EXPECT_EQ(constraint.Parse(expression.substr(0, 255).c_str()), 1);
  EXPECT_EQ(constraint.Parse(nullptr, &error), 0);
}

struct ResizeCase {
  const char *expression;
  CRect initial;           // in a page of 300 x 200
  int32_t width, height;   // new client size
  CRect expected;
};

std::ostream &operator<<(std::ostream &os, const ResizeCase &c) {
  return os << '"' << c.expression << "\" at " << c.width << 'x' << c.height;
}

class ResizeTable : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTable, ControlFollowsItsExpression) {
  const ResizeCase &c = GetParam();
  CBindCtlToConstraint binding;
  ASSERT_EQ(binding.c_oConstraint.Parse(c.expression), 1);
  binding.c_oInitialRect = c.initial;
  EXPECT_EQ(CResizeCtlList::Place(binding, 300, 200, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Resizes, ResizeTable,
    ::testing::Values(
        // Grows in both directions, and never below its initial size.
        ResizeCase{"CX+CY", {10, 10, 110, 60}, 400, 260, {10, 10, 210, 120}},
        ResizeCase{"CX+CY", {10, 10, 110, 60}, 250, 150, {10, 10, 110, 60}},
        // Follows the bottom edge; never moves above its initial place.
        ResizeCase{"Y", {10, 170, 60, 190}, 300, 260, {10, 230, 60, 250}},
        ResizeCase{"Y", {10, 170, 60, 190}, 300, 100, {10, 170, 60, 190}},
        // The right-hand column: of +101, the left edge takes 25 and the width 75 (truncated).
        ResizeCase{"X[.25]+CX[.75]", {150, 10, 290, 30}, 401, 200, {175, 10, 390, 30}},
        ResizeCase{"X[.5]+CX[.5]+CY", {150, 10, 290, 190}, 500, 300, {250, 10, 490, 290}},
        ResizeCase{"CX+Y[.67]+CY[.33]", {10, 100, 290, 190}, 300, 300, {10, 167, 290, 290}},
        // Unbound directions stay; an expression without terms keeps the control put.
        ResizeCase{"X", {10, 10, 50, 30}, 330, 400, {40, 10, 80, 30}},
        ResizeCase{"", {10, 10, 50, 30}, 900, 900, {10, 10, 50, 30}}));

TEST(LayoutEngine, BindingAControlTwiceKeepsOneRecordWithTheSecondConstraintAndTheFirstRectangle) {
  CResizeCtlList list;
  CConstraint first, second;
  first.Parse("X");
  second.Parse("CX+CY");
  const CRect rect{1, 2, 3, 4}, other{5, 6, 7, 8};
  list.Bind(7, first, &rect);
  list.Bind(8, first, nullptr);
  list.Bind(7, second, &other);
  ASSERT_EQ(list.GetBindings().size(), 2u);
  EXPECT_EQ(list.GetBindings()[0]->c_i32ControlId, 7);
  EXPECT_EQ(list.GetBindings()[0]->c_oInitialRect, rect);
  EXPECT_EQ(list.GetBindings()[0]->c_oConstraint.c_u16Flags, CX | CY);
  EXPECT_FALSE(list.Find(8)->c_bHasRect);
  list.SetInitialRect(8, other);
  EXPECT_TRUE(list.Find(8)->c_bHasRect);
  list.Unbind(7);
  EXPECT_EQ(list.Find(7), nullptr);
  ASSERT_EQ(list.GetBindings().size(), 1u);
}

} // namespace
