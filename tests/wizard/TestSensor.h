#pragma once
// Real sensor objects for the user-interface tests: a simulated (offline)
// sensor brought into the shape a test needs through the sensor object's own
// operations (a new configuration, a stored snapshot, calibration points,
// detectors).

#include "config/ConfigDetection.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/ImageBitmap.h"
#include "link/DeviceAddress.h"
#include "model/Sensor.h"
#include "operations/DeviceState.h"

#include <new>
#include <string>

// A simulated sensor of hardware model p_i32Model named p_strName. The sensor
// holds the only reference to its device state.
inline KTX_Sensor *NewTestSensor(const std::string &p_strName = "Simulated sensor 1", int32_t p_i32Model = 1) {
  auto *device = new KTX_DeviceState(false);
  KTX_DeviceAddress offline;
  offline.SetStackVariable();
  offline.SetOffline();
  device->SetAddress(offline);
  device->SetHardwareModel(p_i32Model);
  device->SetPresent(true);
  auto *sensor = new KTX_Sensor(device);
  device->Delete();
  sensor->SetName(std::u16string(p_strName.begin(), p_strName.end()));
  sensor->SetConfigurationModified(false);
  return sensor;
}

// A stacked stereo frame of two p_i32Width x p_i32Height camera pictures.
inline KTX_ImageBitmap *NewTestFrame(int32_t p_i32Width = 320, int32_t p_i32Height = 240) {
  auto *frame = new KTX_ImageBitmap();
  frame->Create(p_i32Width, 2 * p_i32Height, 24);
  return frame;
}

// Gives a fresh sensor a configuration (or not), an image at p_i32Image (-1:
// none selected), p_i32Points calibration points and p_i32Detectors detectors.
inline KTX_Sensor *ShapeTestSensor(KTX_Sensor *p_poSensor, bool p_bConfiguration, int32_t p_i32Image,
                                   int32_t p_i32Points, int32_t p_i32Detectors) {
  if (p_bConfiguration) {
    p_poSensor->CreateNewConfiguration();
  }
  if (p_i32Image >= 0) {
    p_poSensor->SetImage(NewTestFrame(), p_i32Image, true);
    p_poSensor->SelectImage(p_i32Image);
  } else {
    p_poSensor->SelectImage(-1);
  }
  for (int32_t i = 0; i < p_i32Points; ++i) {
    const int32_t x = 40 + 60 * i;
    const int32_t y = 40 + 50 * (i % 2) + 30 * i;
    p_poSensor->GetCalibrationPoints()->AddPoint((x + 8) * 256, y * 256, x, y);
  }
  for (int32_t i = 0; i < p_i32Detectors; ++i) {
    p_poSensor->GetDetectionSettings()->CreateDetector(1, nullptr);
  }
  return p_poSensor;
}

// Everything every page needs to be entered.
inline KTX_Sensor *CompleteTestSensor(KTX_Sensor *p_poSensor) { return ShapeTestSensor(p_poSensor, true, 0, 4, 1); }
