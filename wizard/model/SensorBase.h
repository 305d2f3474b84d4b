#pragma once
// What the wizard's model, page host and navigation need to know of a sensor.
// The sensor object that starts the device operations implements it; the model
// owns its sensors through this interface and destroys them with it.

#include <cstdint>
#include <string>

class KTX_SensorBase {
public:
  virtual ~KTX_SensorBase() = default;

  // The text the Select Device page lists for the sensor.
  virtual std::string GetDisplayName() const = 0;
  // True once a configuration was created, read or loaded for the sensor.
  virtual bool IsConfigurationPresent() const = 0;
  virtual bool HasSelectedImage() const = 0;
  virtual int32_t GetCalibrationPointCount() const = 0;
  virtual int32_t GetDetectorCount() const = 0;
  // Size of one camera image of the selected snapshot (0 without one).
  virtual int32_t GetImageWidth() const = 0;
  virtual int32_t GetImageHeight() const = 0;
  virtual void SelectImage(int32_t p_i32Index) = 0;
};
