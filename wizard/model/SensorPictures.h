#pragma once
// The pictures of one sensor and what is computed from them: the up to four
// stored snapshots (each a stereo pair with the right camera's mask) and which
// one is worked on, the picture size, the calibration points with the stereo
// work data built from the selected snapshot, and the false-colour calibration
// overlay cached until the data changes. Used on the user-interface thread only.

#include "imaging/StereoWorkData.h"

#include <cstdint>
#include <functional>

class KTX_CalibrationPointSet;
class KTX_ConfigCalibration;
class KTX_ConfigDetection;
class KTX_Image;
class KTX_ImageBitmap;
class KTX_ImagePoolStereoMask;

class KTX_SensorPictures {
public:
  static constexpr int32_t c_i32ImageCount = 4;

  // p_oChanged: a change the configuration must record (a snapshot or the
  // selection). p_oStoredSize: the picture size the configuration's video
  // settings give, for when no snapshot is selected (false: none).
  KTX_SensorPictures(std::function<void()> p_oChanged,
                     std::function<bool(int32_t &p_ri32Width, int32_t &p_ri32Height)> p_oStoredSize);
  ~KTX_SensorPictures();
  KTX_SensorPictures(const KTX_SensorPictures &) = delete;
  KTX_SensorPictures &operator=(const KTX_SensorPictures &) = delete;

  // No snapshots, no points, slot 0 selected (what a new configuration has).
  void Reset();

  int32_t SelectImage(int32_t p_i32Index);
  int32_t GetSelectedIndex() const { return c_i32SelectedImage; }
  // Puts a picture into slot p_i32Index (none deletes it); a change is reported.
  int32_t SetImage(KTX_Image *p_poImage, int32_t p_i32Index, bool p_bTake);
  // Empties slot p_i32Index without reporting a change (a loaded configuration has no picture there).
  void DropImage(int32_t p_i32Index);
  // Selects the first slot that holds a picture; without any, slot 0.
  void SelectFirstImage();
  KTX_Image *GetImage(int32_t p_i32Index) const;
  KTX_Image *GetSelectedImage() const;
  KTX_Image *GetSelectedLeftImage() const;
  KTX_Image *GetSelectedRightImage() const;
  KTX_Image *GetSelectedMaskImage() const;
  KTX_ImagePoolStereoMask *GetImagePool() { return c_poImages; }
  // The size of one camera's picture (half the stored height), from the selected snapshot or the stored settings.
  int32_t GetImageWidth();
  int32_t GetImageHeight();
  // The stored size is to be read again (the video settings changed).
  void ResetImageSize() { c_i32ImageWidth = c_i32ImageHeight = -1; }

  KTX_CalibrationPointSet *GetCalibrationPoints() { return c_poCalibrationPoints; }
  KTX_StereoWorkData *GetStereoWorkData() { return &c_oStereo; }
  // The points and the seed of a loaded configuration; the mapping is rebuilt with more than two points.
  void TakeCalibration(const KTX_ConfigCalibration *p_poCalibration);
  // Refines the seed point against the camera planes, then triangulates the
  // points and builds the mapping (nothing without points or planes).
  int32_t RecomputeCalibration();
  // Sizes the stereo planes for the selected image and copies its camera pictures into the grey planes.
  int32_t RefreshStereoData();
  // How often the mapping was rebuilt (what the calibration tool's tests watch).
  int32_t GetRecomputeCount() const { return c_i32RecomputeCount; }
  // The false-colour overlay of the selected image with p_poDetection's
  // regions (none without a selected image).
  KTX_ImageBitmap *GetCalibrationOverlay(KTX_ConfigDetection *p_poDetection);
  void InvalidateCalibrationOverlay() { c_bOverlayStale = true; }
  // One plane byte as three blue-green-red bytes of the overlay bitmap.
  static void OverlayColour(uint8_t p_u8Value, uint8_t *p_pu8Bgr);

private:
  void ComputeImageSize();
  // After a change of the selected image: the stereo data and, with more than
  // two points, the calibration.
  void ImageChanged();

  std::function<void()> c_oChanged;
  std::function<bool(int32_t &, int32_t &)> c_oStoredSize;
  KTX_ImagePoolStereoMask *c_poImages;
  int32_t c_i32SelectedImage;
  KTX_ImageBitmap *c_poOverlay;
  bool c_bOverlayStale;
  int32_t c_i32ImageWidth;
  int32_t c_i32ImageHeight;
  KTX_CalibrationPointSet *c_poCalibrationPoints;
  KTX_StereoWorkData c_oStereo;
  int32_t c_i32RecomputeCount;
};
