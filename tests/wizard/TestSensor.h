#pragma once
// A sensor for the user-interface tests: what the model and the pages read of a
// sensor, set directly by the test. It stands in for the sensor object, which
// talks to a device, where a test is about the user interface alone.

#include "config/ConfigDetection.h"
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

  KTX_ConfigDetection *GetConfigDetection() override { return configuration ? &detection : nullptr; }
  bool IsConfigurationModified() const override { return modified; }
  void SetConfigurationModified(bool p_bModified) override { modified = p_bModified; }
  std::string GetName() const override { return name; }
  void SetName(const std::string &p_strName) override { Edit(name, p_strName); }
  std::string GetNotes() const override { return notes; }
  void SetNotes(const std::string &p_strNotes) override { Edit(notes, p_strNotes); }
  std::string GetIpAddress() const override { return ipAddress; }
  void SetIpAddress(const std::string &p_strAddress) override { Edit(ipAddress, p_strAddress); }
  std::string GetNetworkMask() const override { return networkMask; }
  void SetNetworkMask(const std::string &p_strMask) override { Edit(networkMask, p_strMask); }
  std::string GetGateway() const override { return gateway; }
  void SetGateway(const std::string &p_strGateway) override { Edit(gateway, p_strGateway); }
  uint16_t GetPort() const override { return port; }
  void SetPort(uint16_t p_u16Port) override { port = p_u16Port; }

  void Edit(std::string &p_roField, const std::string &p_strValue) {
    p_roField = p_strValue;
    modified = true;
  }

  std::string name;
  int *destroyed;
  KTX_ConfigDetection detection;
  bool modified = false;
  std::string notes;
  std::string ipAddress = "192.168.0.101";
  std::string networkMask = "0.0.0.0";
  std::string gateway = "0.0.0.0";
  uint16_t port = 5150;
  bool configuration = false;
  int32_t selectedImage = -1;
  int32_t calibrationPoints = 0;
  int32_t detectors = 0;
};
