/*
 * Keeps up to four stored stereo snapshots in an image pool, remembers which slot is selected, and
 * derives from the selected one the per-camera picture size, the stereo work data's grey planes,
 * the calibration mapping and a cached false-colour overlay. Changes go through SelectImage and
 * SetImage: they call the owner's change callback, clear the cached size and call ImageChanged,
 * which refreshes the planes and rebuilds the mapping once more than two points exist. The size is
 * cached with -1 meaning unknown and recomputed on demand. The overlay stays cached until a plane
 * refresh or a recompute sets c_bOverlayStale. This object owns the point set and hands c_oStereo
 * a pointer to it.
 */
#include "model/SensorPictures.h"

#include "config/ConfigCalibration.h"
#include "imaging/BufferImage.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImagePoolStereoMask.h"
#include "runtime/ReturnCode.h"

#include <new>
#include <utility>

// Width and height start at -1, so the first size query computes them. The overlay starts stale,
// so the first request builds it.
KTX_SensorPictures::KTX_SensorPictures(std::function<void()> p_oChanged,
                                       std::function<bool(int32_t &, int32_t &)> p_oStoredSize)
    : c_oChanged(std::move(p_oChanged)), c_oStoredSize(std::move(p_oStoredSize)),
      c_poImages(new KTX_ImagePoolStereoMask(KTX_IMAGE_POOL_MASK_LEFT | KTX_IMAGE_POOL_MASK_RIGHT)),
      c_i32SelectedImage(0), c_poOverlay(nullptr), c_bOverlayStale(true), c_i32ImageWidth(-1), c_i32ImageHeight(-1),
      c_poCalibrationPoints(new KTX_CalibrationPointSet()), c_i32RecomputeCount(0) {
  c_oStereo.SetPointSet(c_poCalibrationPoints);
}

KTX_SensorPictures::~KTX_SensorPictures() {
  // The pool is cleared before it is deleted, so the slots' pictures are released first.
  c_poImages->Clear();
  delete c_poImages;
  delete c_poCalibrationPoints;
  delete c_poOverlay;
}

void KTX_SensorPictures::Reset() {
  c_poCalibrationPoints->ResetPoints();
  c_poImages->Clear();
  ResetImageSize();
  SelectImage(0);
}

KTX_Image *KTX_SensorPictures::GetImage(int32_t p_i32Index) const {
  if (p_i32Index < 0 || p_i32Index >= c_i32ImageCount) {
    return nullptr;
  }
  return c_poImages->Get(static_cast<uint32_t>(p_i32Index));
}

// Unlike SetImage, this never calls c_oChanged, so a load can empty slots without marking the
// configuration modified.
void KTX_SensorPictures::DropImage(int32_t p_i32Index) {
  if (GetImage(p_i32Index) != nullptr) {
    c_poImages->Delete(static_cast<uint32_t>(p_i32Index));
    ResetImageSize();
  }
}

void KTX_SensorPictures::SelectFirstImage() {
  for (int32_t i = 0; i < c_i32ImageCount; ++i) {
    if (GetImage(i) != nullptr) {
      SelectImage(i);
      break;
    }
  }
  // Reached when no slot holds a picture: a selection of -1 or another empty slot falls back to 0.
  if (GetSelectedImage() == nullptr && c_i32SelectedImage != 0) {
    const bool changed = GetImage(0) != GetSelectedImage();
    c_i32SelectedImage = 0;
    if (changed) {
      ResetImageSize();
      c_oChanged();
      ImageChanged();
    }
  }
  ComputeImageSize();
}

void KTX_SensorPictures::TakeCalibration(const KTX_ConfigCalibration *p_poCalibration) {
  c_poCalibrationPoints->ResetPoints();
  // A null calibration gives zero points and the default seed.
  const uint32_t count = p_poCalibration != nullptr ? p_poCalibration->GetPointCount() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const KTX_CalibrationPoint *point = p_poCalibration->GetPoint(i);
    c_poCalibrationPoints->AddPoint(point->i32LeftX, point->i32LeftY, point->i32RightX, point->i32RightY);
  }
  // The seed the recompute refines is this configuration's, not one left over
  // from the previous configuration.
  const int32_t seed = p_poCalibration != nullptr ? p_poCalibration->GetSeedPointIndex() : -1;
  // A seed index outside the copied points, such as 5 with three points, leaves the default point
  // as the seed.
  c_oStereo.SetSeed(seed >= 0 && static_cast<uint32_t>(seed) < count
                        ? *p_poCalibration->GetPoint(static_cast<uint32_t>(seed))
                        : KTX_CalibrationPoint{});
  if (count > 2) {
    RecomputeCalibration();
  }
}

KTX_Image *KTX_SensorPictures::GetSelectedImage() const {
  if (c_i32SelectedImage < 0 || c_i32SelectedImage >= c_i32ImageCount) {
    return nullptr;
  }
  return c_poImages->Get(static_cast<uint32_t>(c_i32SelectedImage));
}

KTX_Image *KTX_SensorPictures::GetSelectedLeftImage() const {
  return GetSelectedImage() != nullptr ? c_poImages->GetLeft(static_cast<uint32_t>(c_i32SelectedImage)) : nullptr;
}

KTX_Image *KTX_SensorPictures::GetSelectedRightImage() const {
  return GetSelectedImage() != nullptr ? c_poImages->GetRight(static_cast<uint32_t>(c_i32SelectedImage)) : nullptr;
}

KTX_Image *KTX_SensorPictures::GetSelectedMaskImage() const {
  return GetSelectedImage() != nullptr ? c_poImages->GetRightMask(static_cast<uint32_t>(c_i32SelectedImage))
                                       : nullptr;
}

// The cache holds until ResetImageSize sets -1 again, so a computed 0 x 0 also sticks until then.
void KTX_SensorPictures::ComputeImageSize() {
  if (c_i32ImageWidth >= 0 && c_i32ImageHeight >= 0) {
    return;
  }
  if (const KTX_Image *image = GetSelectedImage()) {
    c_i32ImageWidth = image->GetWidth();
    // A stored snapshot holds both cameras, so one camera gets half its height: 640 x 960 stored
    // gives 640 x 480.
    c_i32ImageHeight = image->GetHeight() >> 1;
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (!c_oStoredSize || !c_oStoredSize(width, height)) {
    width = height = 0;
  }
  c_i32ImageWidth = width;
  c_i32ImageHeight = height >> 1;
}

int32_t KTX_SensorPictures::GetImageWidth() {
  ComputeImageSize();
  return c_i32ImageWidth;
}

int32_t KTX_SensorPictures::GetImageHeight() {
  ComputeImageSize();
  return c_i32ImageHeight;
}

void KTX_SensorPictures::ImageChanged() {
  if (GetSelectedImage() == nullptr) {
    return;
  }
  if (RefreshStereoData() == KTX_RC_OK && c_poCalibrationPoints->GetPointCount() > 2) {
    RecomputeCalibration();
  }
}

int32_t KTX_SensorPictures::SelectImage(int32_t p_i32Index) {
  // -1 is accepted and means no selection; GetSelectedImage then returns nullptr.
  if (p_i32Index < -1 || p_i32Index >= c_i32ImageCount) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const KTX_Image *old = GetSelectedImage();
  c_i32SelectedImage = p_i32Index;
  // Pictures are compared, not indexes: moving between two empty slots, or to a slot holding the
  // same picture, reports nothing and refreshes nothing.
  if (GetSelectedImage() == old) {
    return KTX_RC_OK;
  }
  ResetImageSize();
  c_oChanged();
  ImageChanged();
  return KTX_RC_OK;
}

int32_t KTX_SensorPictures::SetImage(KTX_Image *p_poImage, int32_t p_i32Index, bool p_bTake) {
  // Unlike SelectImage, -1 is refused here.
  if (p_i32Index < 0 || p_i32Index >= c_i32ImageCount) {
    return KTX_RC_INVALID_CALL;
  }
  const auto index = static_cast<uint32_t>(p_i32Index);
  if (c_poImages->Get(index) == p_poImage) {
    return KTX_RC_OK;
  }
  // A failed replacement returns its code before c_oChanged runs, so the configuration is not
  // marked modified.
  const int32_t rc = c_poImages->Replace(p_poImage, index, p_bTake);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // A snapshot added, replaced or deleted changes the configuration (a load
  // clears the flag again once all of its snapshots are in).
  c_oChanged();
  ResetImageSize();
  ComputeImageSize();
  // The stereo data is rebuilt only when a picture lands in the selected slot.
  if (p_i32Index == c_i32SelectedImage && p_poImage != nullptr) {
    ImageChanged();
  }
  return KTX_RC_OK;
}

int32_t KTX_SensorPictures::RefreshStereoData() {
  const int32_t width = GetImageWidth();
  const int32_t height = GetImageHeight();
  // On failure the planes are shrunk to 0 x 0, and any error other than an invalid parameter is
  // reported as an allocation failure.
  int32_t rc = c_oStereo.Refresh(width, height);
  if (rc != KTX_RC_OK) {
    c_oStereo.Refresh(0, 0);
    return rc == KTX_RC_INVALID_PARAMETER ? rc : KTX_RC_MALLOC_FAILED;
  }
  const KTX_Image *halves[2] = {GetSelectedLeftImage(), GetSelectedRightImage()};
  for (int32_t camera = 0; camera < 2; ++camera) {
    const KTX_Image *half = halves[camera];
    // A half is copied only if it has pixel data and matches the per-camera size exactly;
    // otherwise its plane keeps what Refresh left there. Bytes per pixel come from the bit count,
    // so 24 bits gives 3.
    if (half == nullptr || half->GetData() == nullptr || half->GetWidth() != width || half->GetHeight() != height) {
      continue;
    }
    c_oStereo.SetGreyPlane(camera == 0 ? KTX_StereoWorkData::c_i32LeftCamera : KTX_StereoWorkData::c_i32RightCamera,
                           half->GetData()->GetData(), width, height, half->GetStride(), true,
                           half->GetBitCount() / 8);
  }
  c_bOverlayStale = true;
  return KTX_RC_OK;
}

int32_t KTX_SensorPictures::RecomputeCalibration() {
  // The point set is handed over again on every recompute, so the work data always uses this
  // object's set.
  c_oStereo.SetPointSet(c_poCalibrationPoints);
  c_bOverlayStale = true;
  // The overlay is marked stale even on this early return. With no points, or planes smaller than
  // 3 x 3, nothing is computed and the count stays as it is.
  if (c_poCalibrationPoints->GetPointCount() < 1 || c_oStereo.GetWidth() < 3 || c_oStereo.GetHeight() < 3) {
    return KTX_RC_OK;
  }
  ++c_i32RecomputeCount;
  // The seed is refined before the mapping is built, so the mapping follows
  // where it ends up. A seed the matching cannot place stays as it was placed:
  // the calibration is still complete without its refinement.
  c_oStereo.RefineSeed();
  return c_oStereo.RecomputeMapping();
}

void KTX_SensorPictures::OverlayColour(uint8_t p_u8Value, uint8_t *p_pu8Bgr) {
  // The overlay bytes are blue, green, red: a dot is yellow, an uncovered pixel magenta, a
  // mismatch red, a pixel with no partner blue, and any other value is grey with that value in all
  // three.
  switch (p_u8Value) {
  case KTX_StereoWorkData::c_u8OverlayDot:
    p_pu8Bgr[0] = 0x00, p_pu8Bgr[1] = 0xFF, p_pu8Bgr[2] = 0xFF;
    break;
  case KTX_StereoWorkData::c_u8OverlayUncovered:
    p_pu8Bgr[0] = 0xFF, p_pu8Bgr[1] = 0x00, p_pu8Bgr[2] = 0xFF;
    break;
  case KTX_StereoWorkData::c_u8OverlayMismatch:
    p_pu8Bgr[0] = 0x00, p_pu8Bgr[1] = 0x00, p_pu8Bgr[2] = 0xFF;
    break;
  case KTX_StereoWorkData::c_u8OverlayNoPartner:
    p_pu8Bgr[0] = 0xFF, p_pu8Bgr[1] = 0x00, p_pu8Bgr[2] = 0x00;
    break;
  default:
    p_pu8Bgr[0] = p_pu8Bgr[1] = p_pu8Bgr[2] = p_u8Value;
    break;
  }
}

KTX_ImageBitmap *KTX_SensorPictures::GetCalibrationOverlay(KTX_ConfigDetection *p_poDetection) {
  const KTX_Image *right = GetSelectedRightImage();
  if (right == nullptr) {
    return c_poOverlay;
  }
  if (c_bOverlayStale) {
    // A stale overlay is deleted before the size check, so a mismatch below returns nullptr and
    // leaves none cached.
    delete c_poOverlay;
    c_poOverlay = nullptr;
  } else if (c_poOverlay != nullptr) {
    return c_poOverlay;
  }
  const int32_t width = right->GetWidth();
  const int32_t height = right->GetHeight();
  // The right half must match the planes the last RefreshStereoData sized.
  if (width != c_oStereo.GetWidth() || height != c_oStereo.GetHeight()) {
    return nullptr;
  }
  auto *overlay = new (std::nothrow) KTX_ImageBitmap();
  if (overlay == nullptr || overlay->Create(width, height, 24) != KTX_RC_OK) {
    delete overlay;
    return nullptr;
  }
  c_oStereo.BuildOverlay(p_poDetection);
  const uint8_t *plane = c_oStereo.GetOverlayPlane();
  for (int32_t y = 0; y < height; ++y) {
    // Stored rows run bottom-up: stored row 0 takes the plane's last row.
    uint8_t *row = overlay->GetRow(y);
    // With a height of 480, stored row 0 takes plane row 479 and stored row 479 takes plane row 0.
    const uint8_t *source = plane + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      OverlayColour(source[x], row + 3 * x);
    }
  }
  // The bitmap stays owned here; it is deleted by the next rebuild or by the destructor.
  c_poOverlay = overlay;
  c_bOverlayStale = false;
  return c_poOverlay;
}
