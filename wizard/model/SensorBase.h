#pragma once
// What the wizard's model, page host and navigation need to know of a sensor.
// The sensor object that starts the device operations implements it; the model
// owns its sensors through this interface and destroys them with it.

#include <cstdint>
#include <string>

class KTX_ConfigDetection;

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

  // What the configuration pages edit. The detection settings of the
  // configuration being edited (none without a configuration).
  virtual KTX_ConfigDetection *GetConfigDetection() = 0;
  virtual bool IsConfigurationModified() const = 0;
  virtual void SetConfigurationModified(bool p_bModified) = 0;
  // The editable copies of the configuration's name, notes and network fields,
  // as UTF-8 text; each setter marks the configuration modified.
  virtual std::string GetName() const = 0;
  virtual void SetName(const std::string &p_strName) = 0;
  virtual std::string GetNotes() const = 0;
  virtual void SetNotes(const std::string &p_strNotes) = 0;
  virtual std::string GetIpAddress() const = 0;
  virtual void SetIpAddress(const std::string &p_strAddress) = 0;
  virtual std::string GetNetworkMask() const = 0;
  virtual void SetNetworkMask(const std::string &p_strMask) = 0;
  virtual std::string GetGateway() const = 0;
  virtual void SetGateway(const std::string &p_strGateway) = 0;
  // The UDP port in host byte order; setting it leaves the modified flag alone.
  virtual uint16_t GetPort() const = 0;
  virtual void SetPort(uint16_t p_u16Port) = 0;
};
