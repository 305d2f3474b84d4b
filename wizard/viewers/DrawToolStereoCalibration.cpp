/*
 * Stereo calibration tool that owns the left and right camera tools and follows the selected
 * sensor's calibration point set and stereo work data. It turns the camera tools' clicks into
 * point edits: a two-click seed first, then points that are added, moved (refined by fine
 * adjustment unless Shift is held) or deleted. After an edit, AfterChange recomputes the sensor's
 * calibration once there are four or more points, updates the status instruction and marks the
 * configuration modified. Announce then notifies the model and requests a redraw.
 * RenderDisplayImage paints a grid over copies of both pictures, warping the right one through the
 * disparity mapping.
 */
#include "viewers/DrawToolStereoCalibration.h"

#include "app/RuntimeDriver.h"
#include "app/WizardStrings.h"
#include "config/ConfigCalibration.h"
#include "imaging/BufferImage.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/ImageBitmap.h"
#include "imaging/StereoWorkData.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "runtime/ReturnCode.h"

#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The fine adjustment's errors and the strings that explain them.
struct ErrorText {
  int32_t i32Result;
  int32_t i32String;
};
// ShowError looks codes up here; a code not listed keeps the generic return-code text.
const ErrorText c_aoErrorTexts[] = {{KTX_RC_CAL_FINE_ADJUST_COLUMN_FAILED, 202},
                                    {KTX_RC_CAL_FINE_ADJUST_ROW_FAILED, 203},
                                    {KTX_RC_CAL_FINE_ADJUST_CONTRAST_FAILED, 204}};

// A 1/256-pixel value to whole pixels.
int32_t Rnd(int32_t p_i32Value) { return (p_i32Value + 128) >> 8; }

// Division and remainder that round toward minus infinity, so that the grid
// runs on evenly where the mapping carries a pixel left of column 0 or below row 0.
int32_t FloorDiv(int32_t p_i32A, int32_t p_i32B) {
  // With a divisor of 40, plain C++ gives −1 / 40 = 0 and −1 % 40 = −1, while FloorDiv gives −1
  // and FloorMod gives 39. Column −1 therefore falls at the last pixel of the cell to its left.
  const int32_t q = p_i32A / p_i32B;
  return (p_i32A % p_i32B != 0 && (p_i32A < 0) != (p_i32B < 0)) ? q - 1 : q;
}
int32_t FloorMod(int32_t p_i32A, int32_t p_i32B) { return p_i32A - FloorDiv(p_i32A, p_i32B) * p_i32B; }

// The uncompressed bitmap behind an image (a JPEG image's decoded picture).
KTX_ImageBitmap *BitmapOf(KTX_Image *p_poImage) {
  // Returns null for a missing image, a failing GetBitmap, or a bitmap that is not a
  // KTX_ImageBitmap.
  KTX_Image *bitmap = nullptr;
  if (p_poImage == nullptr || p_poImage->GetBitmap(&bitmap) != KTX_RC_OK) {
    return nullptr;
  }
  return dynamic_cast<KTX_ImageBitmap *>(bitmap);
}

} // namespace

// Both camera tools get this tool as their owner and read their state from it.
KTX_DrawToolStereoCalibration::KTX_DrawToolStereoCalibration()
    : c_oLeft(this, KTX_DrawToolCalibration::c_i32LeftCamera), c_oRight(this, KTX_DrawToolCalibration::c_i32RightCamera),
      c_poPoints(nullptr), c_poStereo(nullptr), c_u32SeedFlags(0), c_poLeftImage(nullptr), c_poRightImage(nullptr),
      c_poStatus(nullptr), c_i32Opacity(c_i32DefaultOpacity) {}

// Deletes the message box it still holds.
KTX_DrawToolStereoCalibration::~KTX_DrawToolStereoCalibration() {
  if (c_poMessage != nullptr) {
    delete c_poMessage.data();
  }
}

// The camera tools get the same model, so their own model calls reach it.
void KTX_DrawToolStereoCalibration::SetModel(KTX_WizardModel *p_poModel) {
  KTX_DrawToolWizard::SetModel(p_poModel);
  c_oLeft.SetModel(p_poModel);
  c_oRight.SetModel(p_poModel);
}

// Both cameras get the single size this tool holds, which SetImages takes from the right picture.
void KTX_DrawToolStereoCalibration::OnImageSizeChanged() {
  c_oLeft.SetImageSize(GetImageWidth(), GetImageHeight());
  c_oRight.SetImageSize(GetImageWidth(), GetImageHeight());
}

// Only sensor events are handled, and every path returns 0. A selection change follows the new
// sensor even when it is null, which clears the point set and the stereo data.
int32_t KTX_DrawToolStereoCalibration::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                                     int32_t) {
  if (p_i32Kind != KTX_MODEL_KIND_SENSOR) {
    return 0;
  }
  auto *sensor = static_cast<KTX_Sensor *>(p_poObject);
  if (p_i32Type == KTX_MODEL_CHANGED) {
    FollowSensor(sensor);
  } else if (p_i32Type == KTX_MODEL_CONTENT_CHANGED) {
    // Another sensor's update must not take the tool away from the selected one.
    if (sensor != nullptr && (GetModel() == nullptr || sensor == GetModel()->GetSelectedSensor())) {
      FollowSensor(sensor);
    }
  }
  return 0;
}

// Clearing the seed flags first means a sensor without a valid stored seed index starts with no
// seed half clicked.
void KTX_DrawToolStereoCalibration::FollowSensor(KTX_Sensor *p_poSensor) {
  c_u32SeedFlags = 0;
  if (p_poSensor == nullptr) {
    c_poPoints = nullptr;
    c_poStereo = nullptr;
    return;
  }
  c_poPoints = p_poSensor->GetCalibrationPoints();
  c_poStereo = p_poSensor->GetStereoWorkData();
  const KTX_ConfigCalibration *calibration = p_poSensor->GetCalibrationSettings();
  const int32_t seed = calibration != nullptr ? calibration->GetSeedPointIndex() : -1;
  const int32_t count = c_poPoints->GetPointCount();
  // A stored seed index inside the point set restores the seed as complete. With 2 points the
  // instruction then asks for more points; with 4 or more the calibration is recomputed and the
  // grid instruction is shown.
  if (seed >= 0 && seed < count) {
    c_poStereo->SetSeed(c_poPoints->GetPoint(seed));
    c_u32SeedFlags = c_u32SeedComplete;
  }
  if (count > 3) {
    // Only the calibration is brought up to date (the seed refined, the mapping
    // rebuilt): following a sensor does not mark its configuration modified.
    p_poSensor->RecomputeCalibration();
    ShowInstruction(c_i32StringGrid);
  } else {
    ShowInstruction(IsSeedComplete() && count > 0 ? c_i32StringMorePoints : c_i32StringSeed);
  }
}

void KTX_DrawToolStereoCalibration::SetImages(KTX_Image *p_poLeft, KTX_Image *p_poLeftDisplay, KTX_Image *p_poRight,
                                              KTX_Image *p_poRightDisplay) {
  c_poLeftImage = p_poLeft;
  c_poRightImage = p_poRight;
  c_oLeft.SetImages(p_poLeft, p_poLeftDisplay);
  c_oRight.SetImages(p_poRight, p_poRightDisplay);
  // Each display bitmap starts as a copy of its plain picture, so it shows the unmarked picture
  // until RenderDisplayImage paints the grid. Pairs that are not both bitmaps are left alone.
  const std::pair<KTX_Image *, KTX_Image *> pairs[] = {{p_poLeft, p_poLeftDisplay}, {p_poRight, p_poRightDisplay}};
  for (const auto &[image, display] : pairs) {
    KTX_ImageBitmap *source = BitmapOf(image);
    auto *target = dynamic_cast<KTX_ImageBitmap *>(display);
    if (source != nullptr && target != nullptr) {
      target->CopyFrom(*source);
    }
  }
  // The image size comes from the right picture only; without one it becomes 0 × 0, and the
  // coordinate mappings then pass values through.
  SetImageSize(p_poRight != nullptr ? p_poRight->GetWidth() : 0, p_poRight != nullptr ? p_poRight->GetHeight() : 0);
}

void KTX_DrawToolStereoCalibration::RenderDisplayImage() {
  // Below four points no grid is painted, and the display images keep what they had.
  if (c_poPoints == nullptr || c_poPoints->GetPointCount() < 4) {
    return;
  }
  RenderDisplayImage(c_oLeft.GetImage(), c_oLeft.GetDisplayImage(), false);
  RenderDisplayImage(c_oRight.GetImage(), c_oRight.GetDisplayImage(), true);
}

void KTX_DrawToolStereoCalibration::RenderDisplayImage(KTX_Image *p_poImage, KTX_Image *p_poDisplay, bool p_bRight) {
  const KTX_ImageBitmap *source = BitmapOf(p_poImage);
  auto *target = dynamic_cast<KTX_ImageBitmap *>(p_poDisplay);
  // Source and target must be bitmaps with pixel data, of equal size and depth, at 24 or 32 bits;
  // anything else leaves the target untouched.
  if (source == nullptr || target == nullptr || source->GetData() == nullptr || target->GetData() == nullptr ||
      source->GetWidth() != target->GetWidth() || source->GetHeight() != target->GetHeight() ||
      source->GetBitCount() != target->GetBitCount() || source->GetBitCount() < 24) {
    return;
  }
  const int32_t W = source->GetWidth();
  const int32_t H = source->GetHeight();
  // Cell size in pixels; a picture smaller than the grid in either direction is left as it is.
  const int32_t cw = W / c_i32GridColumns;
  const int32_t ch = H / c_i32GridRows;
  if (cw <= 0 || ch <= 0) {
    return;
  }
  // The right picture follows the mapping when there is one for pictures of this size.
  const bool mapped = p_bRight && c_poStereo != nullptr && c_poPoints != nullptr && c_poPoints->GetPointCount() > 2 &&
                      c_poStereo->IsMappingBuilt() && c_poStereo->GetWidth() == W && c_poStereo->GetHeight() == H;
  const int32_t *disparityX = mapped ? c_poStereo->GetDisparityX() : nullptr;
  const int32_t *disparityY = mapped ? c_poStereo->GetDisparityY() : nullptr;
  const int32_t bytes = source->GetBitCount() / 8;
  // 32-bit pixels keep their colour in their last three bytes.
  const int32_t colour = bytes == 4 ? 1 : 0;
  const int32_t u = c_i32Opacity;
  const uint8_t *sourceBits = source->GetData()->GetData();
  uint8_t *targetBits = target->GetData()->GetData();
  // Grid lines are bands through the middle of each cell, exclusive at both ends. With cw = 64
  // they cover columns 25 to 39 of each cell, 15 pixels wide.
  const int32_t vertical0 = 6 * cw / 16, vertical1 = 10 * cw / 16;
  const int32_t horizontal0 = 6 * ch / 16, horizontal1 = 10 * ch / 16;
  // Stored rows run bottom-up: stored row i is picture row H - 1 - i of the planes.
  for (int32_t i = 0; i < H; ++i) {
    const uint8_t *in = sourceBits + static_cast<ptrdiff_t>(i) * source->GetStride();
    uint8_t *out = targetBits + static_cast<ptrdiff_t>(i) * target->GetStride();
    const ptrdiff_t plane = static_cast<ptrdiff_t>(H - 1 - i) * W;
    for (int32_t x = 0; x < W; ++x, in += bytes, out += bytes) {
      int32_t e = x;
      int32_t f = i;
      if (mapped) {
        // A pixel the mapping leaves without a partner is darkened to a third, all its bytes
        // included, and gets no grid.
        if (disparityY[plane + x] == KTX_StereoWorkData::c_i32NoPartner) {
          for (int32_t c = 0; c < bytes; ++c) {
            out[c] = static_cast<uint8_t>(in[c] / 3);
          }
          continue;
        }
        // The position is shifted by the rounded disparity. The row moves with the opposite sign
        // because stored rows run bottom-up.
        e = x + Rnd(disparityX[plane + x]);
        f = i - Rnd(disparityY[plane + x]);
      }
      const int32_t em = FloorMod(e, cw);
      const int32_t fm = FloorMod(f + ch, ch);
      const bool onVertical = vertical0 < em && em < vertical1;
      const bool onHorizontal = horizontal0 < fm && fm < horizontal1;
      // Pixels outside every band are copied unchanged.
      if (!onVertical && !onHorizontal) {
        std::copy(in, in + bytes, out);
        continue;
      }
      // A band's shade cycles with its cell index modulo 6 through |n − 2| = 2, 1, 0, 1, 2, 3,
      // times 85: 170, 85, 0, 85, 170, 255. Where two bands cross, the sum is halved, so 2 + 3
      // gives 5·85/2 = 212. The row index comes from f + ch, one cell ahead of f.
      int32_t sum = 0;
      if (onVertical) {
        sum += std::abs(FloorMod(FloorDiv(e, cw), 6) - 2);
      }
      if (onHorizontal) {
        sum += std::abs(FloorMod(FloorDiv(f + ch, ch), 6) - 2);
      }
      const int32_t brightness = std::min(255, sum * 85 / (onVertical && onHorizontal ? 2 : 1));
      // All bytes are copied first, so a 32-bit pixel's first byte keeps its value. The three
      // colour bytes then blend shade and picture by the opacity u: with u = 128, shade 255 over 0
      // gives 255·128/255 + 0 = 128.
      std::copy(in, in + bytes, out);
      for (int32_t c = colour; c < colour + 3; ++c) {
        out[c] = static_cast<uint8_t>(brightness * u / 255 + in[c] * (255 - u) / 255);
      }
    }
  }
}

void KTX_DrawToolStereoCalibration::SetStatusText(QLabel *p_poStatus) { c_poStatus = p_poStatus; }

// Clamping keeps both blend weights within 0..255: 300 becomes 255, and −5 becomes 0.
void KTX_DrawToolStereoCalibration::SetGridOpacity(int32_t p_i32Opacity) {
  c_i32Opacity = std::clamp(p_i32Opacity, 0, 255);
}

KTX_CalibrationPoint KTX_DrawToolStereoCalibration::GetSeed() const {
  // Without stereo data the seed is a value-initialised point.
  return c_poStereo != nullptr ? c_poStereo->GetSeed() : KTX_CalibrationPoint{};
}

// The seed is found by equality, since the same values were stored as the seed and added as a
// point. The result is −1 when the seed is incomplete or no point equals it.
int32_t KTX_DrawToolStereoCalibration::GetSeedIndex() const {
  if (c_poPoints == nullptr || !IsSeedComplete()) {
    return -1;
  }
  const KTX_CalibrationPoint seed = GetSeed();
  for (int32_t i = 0; i < c_poPoints->GetPointCount(); ++i) {
    if (c_poPoints->GetPoint(i) == seed) {
      return i;
    }
  }
  return -1;
}

// Finds the nearest point within c_f64NearDistance (inclusive) of the click in the given camera,
// with ties keeping the lower index. Returns −1 when no point is near or there is no point set.
int32_t KTX_DrawToolStereoCalibration::FindNearestPoint(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y) const {
  if (c_poPoints == nullptr) {
    return -1;
  }
  // Rows count as the stereo frame is high relative to its width.
  double aspect = 1.0;
  const KTX_Sensor *sensor = GetSelectedSensor();
  if (const KTX_Image *frame = sensor != nullptr ? sensor->GetSelectedImage() : nullptr) {
    if (frame->GetHeight() > 0) {
      // A 1280 × 480 frame gives an aspect of 2.67, so a row difference of 3 counts like about 8
      // columns. Without a frame, or with zero height, rows count 1:1.
      aspect = static_cast<double>(frame->GetWidth()) / frame->GetHeight();
    }
  }
  int32_t best = -1;
  double bestDistance = 0;
  for (int32_t i = 0; i < c_poPoints->GetPointCount(); ++i) {
    const KTX_CalibrationPoint &point = c_poPoints->GetPoint(i);
    // Left coordinates are rounded from 1/256 pixel, so 25727 becomes 100 and 25728 becomes 101.
    const int32_t x = p_i32Camera == KTX_DrawToolCalibration::c_i32LeftCamera ? Rnd(point.i32LeftX) : point.i32RightX;
    const int32_t y = p_i32Camera == KTX_DrawToolCalibration::c_i32LeftCamera ? Rnd(point.i32LeftY) : point.i32RightY;
    const double distance = std::hypot(x - p_i32X, (y - p_i32Y) * aspect);
    if (distance <= c_f64NearDistance && (best < 0 || distance < bestDistance)) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void KTX_DrawToolStereoCalibration::OnCameraLButtonDown(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y,
                                                        uint32_t p_u32Flags) {
  if (c_poPoints == nullptr || c_poStereo == nullptr) {
    return;
  }
  const bool left = p_i32Camera == KTX_DrawToolCalibration::c_i32LeftCamera;
  const bool exact = (p_u32Flags & KTX_DT_SHIFT) != 0;
  const int32_t near = FindNearestPoint(p_i32Camera, p_i32X, p_i32Y);
  // First case: there are no points and no complete seed, so the click fills the clicked camera's
  // half of the seed and sets that half's flag.
  if (c_poPoints->GetPointCount() == 0 && !IsSeedComplete()) {
    KTX_CalibrationPoint seed = c_poStereo->GetSeed();
    if (left) {
      seed.i32LeftX = p_i32X;
      seed.i32LeftY = p_i32Y;
      c_u32SeedFlags |= c_u32SeedLeft;
    } else {
      seed.i32RightX = p_i32X;
      seed.i32RightY = p_i32Y;
      c_u32SeedFlags |= c_u32SeedRight;
    }
    if (IsSeedComplete()) {
      // The offset estimate starts from the seed as clicked; the refinement
      // gets the clicked left position in whole pixels and hands it back in
      // 1/256 pixel, refined or not.
      KTX_CalibrationPoint candidate = seed;
      seed.i32LeftX *= 256;
      seed.i32LeftY *= 256;
      c_poStereo->SetSeed(seed);
      c_poStereo->FineAdjust(&candidate, true);
      c_poStereo->SetSeed(candidate);
      // The adjusted candidate becomes both the stored seed and the first point, which is how
      // GetSeedIndex finds it later.
      c_poPoints->AddPoint(candidate.i32LeftX, candidate.i32LeftY, candidate.i32RightX, candidate.i32RightY);
      ShowInstruction(c_i32StringMorePoints);
    } else {
      // The half seed is stored so the camera tools can draw its cross and the other camera's
      // click can complete it.
      c_poStereo->SetSeed(seed);
    }
  } else if (near >= 0) {
    const KTX_CalibrationPoint point = c_poPoints->GetPoint(near);
    // The seed point itself cannot be moved; clicking near it only beeps.
    if (IsSeedComplete() && point == c_poStereo->GetSeed()) {
      Warn();
    } else {
      KTX_CalibrationPoint candidate = point;
      if (left) {
        candidate.i32LeftX = p_i32X;
        candidate.i32LeftY = p_i32Y;
      } else {
        candidate.i32RightX = p_i32X;
        candidate.i32RightY = p_i32Y;
      }
      int32_t result = KTX_RC_OK;
      // Shift places the point exactly. Only a left click needs scaling to 1/256 pixel, since the
      // other half comes from the stored point already in its units. Without Shift, FineAdjust
      // refines the candidate, with its flag set only for a right-camera click.
      if (exact) {
        if (left) {
          candidate.i32LeftX *= 256;
          candidate.i32LeftY *= 256;
        }
      } else {
        result = c_poStereo->FineAdjust(&candidate, !left);
      }
      // A failed adjustment shows its message and leaves the point where it was; AfterChange and
      // Announce still run.
      if (result != KTX_RC_OK) {
        ShowError(result);
      } else {
        c_poPoints->MovePoint(near, candidate.i32LeftX, candidate.i32LeftY, candidate.i32RightX, candidate.i32RightY);
      }
    }
  } else if (!left) {
    // A right click far from every point starts a new point with both halves at the click, the
    // left half being where fine adjustment starts. With Shift it stays there, scaled to 1/256
    // pixel.
    KTX_CalibrationPoint candidate{p_i32X, p_i32Y, p_i32X, p_i32Y};
    int32_t result = KTX_RC_OK;
    if (exact) {
      candidate.i32LeftX *= 256;
      candidate.i32LeftY *= 256;
    } else {
      result = c_poStereo->FineAdjust(&candidate, true);
    }
    if (result != KTX_RC_OK) {
      ShowError(result);
    } else {
      // A full set refuses the point without a word.
      c_poPoints->AddPoint(candidate.i32LeftX, candidate.i32LeftY, candidate.i32RightX, candidate.i32RightY);
    }
  } else {
    // A left click far from every point, once a seed exists, does nothing and marks nothing
    // modified.
    return;
  }
  AfterChange();
  Announce();
}

void KTX_DrawToolStereoCalibration::OnCameraRButtonDown(int32_t p_i32Camera, int32_t p_i32X, int32_t p_i32Y,
                                                        uint32_t p_u32Flags) {
  if (c_poPoints == nullptr || c_poStereo == nullptr) {
    return;
  }
  // Ctrl wins over Shift: Ctrl resets everything, and Shift only recomputes. A plain click deletes
  // the nearest point unless it is the seed or the only point left.
  if ((p_u32Flags & KTX_DT_CONTROL) != 0) {
    Reset();
  } else if ((p_u32Flags & KTX_DT_SHIFT) != 0) {
    AfterChange();
  } else {
    const int32_t near = FindNearestPoint(p_i32Camera, p_i32X, p_i32Y);
    if (near < 0 || near == GetSeedIndex() || c_poPoints->GetPointCount() < 2) {
      return;
    }
    c_poPoints->DeletePoint(near);
    AfterChange();
  }
  Announce();
}

void KTX_DrawToolStereoCalibration::AfterChange() {
  if (c_poPoints == nullptr) {
    return;
  }
  // Dropping from four points to three clears the triangulation instead of recomputing. The
  // configuration is marked modified either way.
  if (c_poPoints->GetPointCount() < 4) {
    c_poPoints->ClearTriangulation();
    ShowInstruction(IsSeedComplete() ? c_i32StringMorePoints : c_i32StringSeed);
  } else {
    if (KTX_Sensor *sensor = GetSelectedSensor()) {
      sensor->RecomputeCalibration();
    }
    ShowInstruction(c_i32StringGrid);
  }
  MarkConfigurationModified();
}

// The overlay is invalidated before the points are reset. The stereo data is refreshed only once
// an image size is known, and the calibration is then recomputed with the emptied point set.
void KTX_DrawToolStereoCalibration::Reset() {
  KTX_Sensor *sensor = GetSelectedSensor();
  if (sensor != nullptr) {
    sensor->InvalidateCalibrationOverlay();
  }
  if (c_poPoints != nullptr) {
    c_poPoints->ResetPoints();
  }
  c_u32SeedFlags = 0;
  if (sensor != nullptr) {
    // Fresh planes from the pictures: the next seed estimates the offset anew.
    if (GetImageWidth() > 0 && GetImageHeight() > 0) {
      sensor->RefreshStereoData();
    }
    sensor->RecomputeCalibration();
  }
  MarkConfigurationModified();
  ShowInstruction(c_i32StringSeed);
}

// The notification carries no object, so listeners reread the point set themselves.
void KTX_DrawToolStereoCalibration::Announce() {
  Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_CALIBRATION_POINTS, nullptr);
  RequestRedraw();
}

void KTX_DrawToolStereoCalibration::ShowInstruction(int32_t p_i32String) {
  if (c_poStatus != nullptr) {
    c_poStatus->setText(QString::fromUtf8(GetWizardString(p_i32String)));
  }
}

// Starts from the generic return-code text and replaces it with the wizard string when the code is
// listed in the table.
void KTX_DrawToolStereoCalibration::ShowError(int32_t p_i32Result) {
  QString text = QString::fromUtf8(GetReturnCodeText(p_i32Result));
  for (const ErrorText &row : c_aoErrorTexts) {
    if (row.i32Result == p_i32Result) {
      text = QString::fromUtf8(GetWizardString(row.i32String));
    }
  }
  // One box at a time: a further error while it is open takes it over.
  if (c_poMessage == nullptr) {
    // The box is parented to the status label's window when there is one, is non-modal so clicks
    // in the views go on working, and deletes itself on close.
    QWidget *parent = c_poStatus != nullptr ? c_poStatus->window() : nullptr;
    c_poMessage = new QMessageBox(QMessageBox::Warning, KTX_RuntimeDriver::c_szApplicationTitle, text, QMessageBox::Ok,
                                  parent);
    c_poMessage->setAttribute(Qt::WA_DeleteOnClose);
    c_poMessage->setWindowModality(Qt::NonModal);
  }
  c_poMessage->setText(text);
  c_poMessage->show();
  c_poMessage->raise();
}
