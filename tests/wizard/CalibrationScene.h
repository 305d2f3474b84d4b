#pragma once
// Calibrating on the generated sample scene as a user does: where the ground
// is plainly textured in both pictures (so block matching has something to
// hold on to), and clicks on an image position of a draw-tool viewer.

#include "imaging/CalibrationPoint.h"
#include "scenes/SampleScene.h"
#include "viewers/DrawTool.h"
#include "viewers/DrawToolStereoCalibration.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// True when the right camera sees nothing but textured ground in the w x h
// area around (x, y), and the left camera sees textured ground where that area
// lies for it.
inline bool TexturedGroundAround(KTX_SampleScene::Kind p_eKind, int32_t W, int32_t H, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
  for (int32_t r = y - h / 2; r <= y + h / 2; ++r) {
    const double d = KTX_SampleScene::GroundDisparity(W, H, r);
    for (int32_t c = x - w / 2; c <= x + w / 2; c += 2) {
      if (!KTX_SampleScene::SeesTexturedGround(p_eKind, 1, W, H, 0, c, r) ||
          !KTX_SampleScene::SeesTexturedGround(p_eKind, 0, W, H, 0, c + d, r)) {
        return false;
      }
    }
  }
  return true;
}

// Right-image positions whose matching block (48 x 40 and the edge filter's
// margin) sees textured ground only, spread over where such ground is: the
// first is the one nearest to the picture's centre (a seed), each further one
// the farthest from those before it (rows counting twice), no two on one row
// nor near enough for a click on one to pick up another, and each further one
// with a ground disparity from p_f64Least to p_f64Most.
inline std::vector<QPoint> TexturedGroundPoints(KTX_SampleScene::Kind p_eKind, int32_t W, int32_t H,
                                                int32_t p_i32Count, double p_f64Least = -1e9,
                                                double p_f64Most = 1e9) {
  std::vector<QPoint> candidates;
  for (int32_t y = 24; y <= H - 24; y += 6) {
    for (int32_t x = 40; x <= W - 80; x += 6) {
      if (TexturedGroundAround(p_eKind, W, H, x, y, 52, 44)) {
        candidates.emplace_back(x, y);
      }
    }
  }
  const auto distance = [](QPoint a, QPoint b) {
    return std::hypot(static_cast<double>(a.x() - b.x()), 2.0 * (a.y() - b.y()));
  };
  // As the tool measures nearness: rows weighted by the stacked frame's width over its height.
  const auto pickedUp = [W, H](QPoint a, QPoint b) {
    return std::hypot(static_cast<double>(a.x() - b.x()), (a.y() - b.y()) * W / (2.0 * H)) <=
           KTX_DrawToolStereoCalibration::c_f64NearDistance;
  };
  std::vector<QPoint> points;
  while (static_cast<int32_t>(points.size()) < p_i32Count) {
    const QPoint *best = nullptr;
    double bestScore = -1;
    for (const QPoint &c : candidates) {
      double score = points.empty() ? -distance(c, QPoint(W / 2, H / 2)) : 1e9;
      for (const QPoint &p : points) {
        score = std::abs(p.y() - c.y()) < 4 || pickedUp(c, p)
                    ? -1e9
                    : std::min(score, distance(c, p));
      }
      const double d = KTX_SampleScene::GroundDisparity(W, H, c.y());
      if (!points.empty() && (d < p_f64Least || d > p_f64Most)) {
        score = -1e9;
      }
      if (score > -1e9 && (best == nullptr || score > bestScore)) {
        best = &c;
        bestScore = score;
      }
    }
    if (best == nullptr) {
      break;
    }
    points.push_back(*best);
  }
  return points;
}

// The true left position of a ground point seen at right position (x, y), in 1/256 pixel.
inline double TrueLeftX(int32_t W, int32_t H, QPoint p_oRight) {
  return (p_oRight.x() + KTX_SampleScene::GroundDisparity(W, H, p_oRight.y())) * 256;
}

// Whether a point refined by block matching lies on the ground it was clicked
// on: the matched block covers right rows y - 20 .. y + 19, whose ground
// disparities span 3.4 pixels on these field pictures (a camera row is twice
// as tall as a pixel is wide), and the match is one of those disparities
// within the matcher's quarter pixel; its row is the right one within a quarter row.
inline ::testing::AssertionResult MatchedOnItsBlocksGround(int32_t W, int32_t H, const KTX_CalibrationPoint &p_roPoint) {
  const double low = TrueLeftX(W, H, QPoint(p_roPoint.i32RightX, p_roPoint.i32RightY - 20)) - 64;
  const double high = TrueLeftX(W, H, QPoint(p_roPoint.i32RightX, p_roPoint.i32RightY + 19)) + 64;
  if (p_roPoint.i32LeftX < low || p_roPoint.i32LeftX > high ||
      std::abs(p_roPoint.i32LeftY - p_roPoint.i32RightY * 256) > 64) {
    return ::testing::AssertionFailure() << "right " << p_roPoint.i32RightX << "," << p_roPoint.i32RightY
                                         << " matched left " << p_roPoint.i32LeftX << "," << p_roPoint.i32LeftY
                                         << " (1/256 pixel), x expected in " << low << " .. " << high;
  }
  return ::testing::AssertionSuccess();
}

// A click of p_eButton on the image position p_oImage of a draw-tool viewer.
inline void ClickImage(KTX_WizardDrawToolWnd *p_poViewer, QPoint p_oImage,
                       Qt::KeyboardModifiers p_oModifiers = Qt::NoModifier, Qt::MouseButton p_eButton = Qt::LeftButton) {
  KTX_DrawTool *tool = p_poViewer->GetDrawTool();
  const QPoint view(tool->ImageToViewX(p_oImage.x()), tool->ImageToViewY(p_oImage.y()));
  QTest::mouseClick(p_poViewer->viewport(), p_eButton, p_oModifiers, p_poViewer->ViewToViewport(view));
}
