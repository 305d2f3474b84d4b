#pragma once
// The wizard's object for one sensor the user works with: its device state
// (address, channel, cached items, configuration tree), its pictures with the
// calibration built on them (KTX_SensorPictures), the editable copies of the
// configuration's name, notes and network fields, and the operation log lines
// last read.
//
// It starts every operation the pages run against the sensor. Each one is a
// state machine whose parent is the calling page's KTX_StateMachineGUI, so its
// completion reaches the page as a posted event; nothing here ever waits for a
// device. Used on the user-interface thread only.

#include "model/FrontPanelRecord.h"

#include "model/SensorPictures.h"
#include "operations/VideoDisplayFormat.h"

#include <cstdint>
#include <string>
#include <vector>

class KTX_Buffer;
class KTX_CalibrationPointSet;
class KTX_ConfigCalibration;
class KTX_ConfigDetection;
class KTX_ConfigDevice;
class KTX_ConfigSnapshot;
class KTX_DateTime;
class KTX_DeviceAddress;
class KTX_DeviceState;
class KTX_Image;
class KTX_ImageBitmap;
class KTX_ImagePoolStereoMask;
class KTX_StateMachine;
class KTX_StateMachineGUI;
class KTX_MessageSupervisor;
class KTX_ValidationHandler;

class KTX_Sensor {
public:
  static constexpr uint16_t c_u16DefaultPort = 5150;
  static constexpr int32_t c_i32ImageCount = KTX_SensorPictures::c_i32ImageCount;
  static constexpr int32_t c_i32MaxCalibrationPoints = 1000;
  // File ids of the sensor's files.
  static constexpr uint32_t c_u32FileSnapshot = 2;
  static constexpr uint32_t c_u32FileOperationLog = 3;
  static constexpr uint32_t c_u32FileConfiguration = 4;
  // The seventeen GET items a front-panel read asks for, in order.
  static const uint16_t c_au16FrontPanelItems[17];

  // Takes a reference to the device state (none is allowed: such a sensor
  // refuses every operation that needs one).
  explicit KTX_Sensor(KTX_DeviceState *p_poDevice);
  ~KTX_Sensor();
  KTX_Sensor(const KTX_Sensor &) = delete;
  KTX_Sensor &operator=(const KTX_Sensor &) = delete;

  // ---- Configuration
  int32_t CreateNewConfiguration();
  // p_poBuffer holds a token file; it is consumed (its creator reference is given up here).
  int32_t LoadConfiguration(KTX_Buffer *p_poBuffer);
  int32_t ReadDeviceConfiguration(KTX_StateMachineGUI *p_poGui);
  int32_t WriteConfiguration(KTX_StateMachineGUI *p_poGui, KTX_ValidationHandler *p_poHandler);
  int32_t SerializeConfiguration(KTX_Buffer *p_poBuffer, bool p_bAscii);
  int32_t StoreToConfiguration();
  int32_t EraseConfiguration(KTX_StateMachineGUI *p_poGui);

  KTX_ConfigDevice *GetConfiguration();
  KTX_ConfigDetection *GetDetectionSettings();
  KTX_ConfigCalibration *GetCalibrationSettings();
  KTX_ConfigSnapshot *GetSnapshotSettings(int32_t p_i32Index);
  KTX_CalibrationPointSet *GetCalibrationPoints() { return c_oPictures.GetCalibrationPoints(); }
  KTX_StereoWorkData *GetStereoWorkData() { return c_oPictures.GetStereoWorkData(); }
  bool IsConfigurationModified() const { return c_bConfigurationModified; }
  void SetConfigurationModified(bool p_bModified);
  // The page that started WriteConfiguration hands every notification of the
  // writer here: only a download that completed clears the modified flag, and
  // only when nothing was changed after the download started. True when the
  // notification was this sensor's configuration download.
  bool OnConfigurationWritten(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result);
  bool IsConfigurationPresent() const { return c_bConfigurationPresent; }
  const std::u16string &GetConfigurationFile() const { return c_strConfigurationFile; }
  void SetConfigurationFile(const std::u16string &p_rstrFile) { c_strConfigurationFile = p_rstrFile; }

  // Editable copies; every setter but the port's marks the configuration modified.
  const std::u16string &GetName() const { return c_strName; }
  const std::u16string &GetNotes() const { return c_strNotes; }
  const std::u16string &GetIpAddress() const { return c_strIpAddress; }
  const std::u16string &GetNetworkMask() const { return c_strNetworkMask; }
  const std::u16string &GetGateway() const { return c_strGateway; }
  void SetName(const std::u16string &p_rstrText);
  void SetNotes(const std::u16string &p_rstrText);
  void SetIpAddress(const std::u16string &p_rstrText);
  void SetNetworkMask(const std::u16string &p_rstrText);
  void SetGateway(const std::u16string &p_rstrText);
  // Host byte order in and out; kept in network byte order.
  void SetPort(uint16_t p_u16Port);
  uint16_t GetPort() const;
  // name <- the description the sensor reported when it was last found, as
  // long as the name is not the configuration's: once a configuration is
  // present or the name was edited, a search leaves it alone. The modified
  // flag stays as it is.
  void RefreshName();

  // ---- Images: the sensor's pictures (SensorPictures.h); a change of a
  // snapshot or of the selection marks the configuration modified.
  KTX_SensorPictures &GetPictures() { return c_oPictures; }
  int32_t SelectImage(int32_t p_i32Index) { return c_oPictures.SelectImage(p_i32Index); }
  int32_t GetSelectedIndex() const { return c_oPictures.GetSelectedIndex(); }
  int32_t SetImage(KTX_Image *p_poImage, int32_t p_i32Index, bool p_bTake) {
    return c_oPictures.SetImage(p_poImage, p_i32Index, p_bTake);
  }
  int32_t SetSelectedImage(KTX_Image *p_poImage) { return SetImage(p_poImage, GetSelectedIndex(), true); }
  KTX_Image *GetSelectedImage() const { return c_oPictures.GetSelectedImage(); }
  KTX_Image *GetSelectedLeftImage() const { return c_oPictures.GetSelectedLeftImage(); }
  KTX_Image *GetSelectedRightImage() const { return c_oPictures.GetSelectedRightImage(); }
  KTX_Image *GetSelectedMaskImage() const { return c_oPictures.GetSelectedMaskImage(); }
  KTX_ImagePoolStereoMask *GetImagePool() { return c_oPictures.GetImagePool(); }
  int32_t GetImageWidth() { return c_oPictures.GetImageWidth(); }
  int32_t GetImageHeight() { return c_oPictures.GetImageHeight(); }
  KTX_ImageBitmap *GetCalibrationOverlay() { return c_oPictures.GetCalibrationOverlay(GetDetectionSettings()); }
  void InvalidateCalibrationOverlay() { c_oPictures.InvalidateCalibrationOverlay(); }
  int32_t RecomputeCalibration() { return c_oPictures.RecomputeCalibration(); }
  int32_t RefreshStereoData() { return c_oPictures.RefreshStereoData(); }
  int32_t GetRecomputeCount() const { return c_oPictures.GetRecomputeCount(); }

  // ---- Device
  // p_i32Quality -1 reads at the sensor's own quality.
  int32_t GetSnapshot(KTX_StateMachineGUI *p_poGui, int32_t p_i32Quality);
  int32_t GetSimulatedSnapshot(KTX_StateMachineGUI *p_poGui);
  int32_t GetSimulatedSnapshotCounter() const { return c_i32SimulatedSnapshot; }
  int32_t ReadOperationLog(KTX_StateMachineGUI *p_poGui);
  // A simulated sensor has nothing to read: 0 and no notification.
  int32_t ReadFrontPanel(KTX_StateMachineGUI *p_poGui);
  int32_t GetFrontPanel(KTX_FrontPanelRecord &p_roRecord) const;
  int32_t SyncTime(const KTX_DateTime &p_roTime, KTX_StateMachineGUI *p_poGui);
  int32_t SetMode(int32_t p_i32Mode, uint32_t p_u32Parameter, KTX_StateMachineGUI *p_poGui);
  // Sends the display format; the reply reaches p_poMachine.
  int32_t SetVideoDisplayFormat(const KTX_VideoDisplayFormat &p_roFormat, KTX_StateMachine *p_poMachine);
  int32_t InstallSoftware(const std::string &p_rstrFile, bool p_bForce, KTX_StateMachineGUI *p_poGui);
  bool IsSimulated() const;
  std::string GetDeviceIdText() const;
  KTX_DeviceState *GetDeviceState() const { return c_poDevice; }
  void GetDeviceAddress(KTX_DeviceAddress &p_roAddress) const;

  // The lines of the operation log last read, one display string per record.
  std::vector<std::string> &GetOperationLogLines() { return c_vstrLogLines; }

  // ---- What the model, the navigation and the page lists read.
  // The name, else the device id text.
  std::string GetDisplayName() const;
  bool HasSelectedImage() const { return GetSelectedImage() != nullptr; }
  int32_t GetCalibrationPointCount() const;
  int32_t GetDetectorCount();

  // The stored width and height of the video standard table (false: no row).
  static bool LookupVideoSize(int32_t p_i32Standard, int32_t p_i32Resolution, int32_t &p_ri32Width,
                              int32_t &p_ri32Height);
  static void OverlayColour(uint8_t p_u8Value, uint8_t *p_pu8Bgr) { KTX_SensorPictures::OverlayColour(p_u8Value, p_pu8Bgr); }

private:
  void MarkModified();
  // The picture size the configuration's video settings give (false: none).
  bool GetStoredVideoSize(int32_t &p_ri32Width, int32_t &p_ri32Height);
  int32_t StartFileRead(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, const int32_t *p_pi32Options,
                        KTX_StateMachineGUI *p_poGui);
  int32_t StartMachine(KTX_StateMachine *p_poMachine, KTX_StateMachineGUI *p_poGui);
  void CopyFromConfiguration();

  KTX_DeviceState *c_poDevice;
  KTX_SensorPictures c_oPictures;
  std::u16string c_strNotes;
  std::u16string c_strName;
  std::u16string c_strIpAddress;
  uint16_t c_u16PortNetwork;
  std::u16string c_strNetworkMask;
  std::u16string c_strGateway;
  bool c_bConfigurationModified;
  bool c_bConfigurationPresent;
  std::vector<std::string> c_vstrLogLines;
  int32_t c_i32SimulatedSnapshot;
  std::u16string c_strConfigurationFile;
  // Counts the changes; a download remembers the count it carried.
  uint32_t c_u32ChangeCount;
  uint32_t c_u32WrittenChangeCount;
  // The last display-format request, with the creator's reference (given up
  // with Delete, which also lets its reply go).
  KTX_MessageSupervisor *c_poVideoRequest;
};
