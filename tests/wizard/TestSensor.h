#pragma once
// A sensor for the user-interface tests: what the model and the pages read of a
// sensor, set directly by the test. It stands in for the sensor object, which
// talks to a device, where a test is about the user interface alone.

#include "model/SensorBase.h"

#include <string>

class TestSensor : public KTX_SensorBase {
public:
  explicit TestSensor(std::string p_strName = "Simulated sensor 1", int *p_piDestroyed = nullptr)
      : name(std::move(p_strName)), destroyed(p_piDestroyed) {}
  ~TestSensor() override {
    if (destroyed != nullptr) {
      ++*destroyed;
    }
  }

  // Everything every page needs to be entered.
  TestSensor *Complete() {
    configuration = true;
    selectedImage = 0;
    calibrationPoints = 4;
    detectors = 1;
    return this;
  }

  std::string GetDisplayName() const override { return name; }
  bool IsConfigurationPresent() const override { return configuration; }
  bool HasSelectedImage() const override { return selectedImage >= 0; }
  int32_t GetCalibrationPointCount() const override { return calibrationPoints; }
  int32_t GetDetectorCount() const override { return detectors; }
  int32_t GetImageWidth() const override { return selectedImage >= 0 ? 320 : 0; }
  int32_t GetImageHeight() const override { return selectedImage >= 0 ? 240 : 0; }
  void SelectImage(int32_t p_i32Index) override { selectedImage = p_i32Index; }

  std::string name;
  int *destroyed;
  bool configuration = false;
  int32_t selectedImage = -1;
  int32_t calibrationPoints = 0;
  int32_t detectors = 0;
};
