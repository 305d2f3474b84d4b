#pragma once
// The wizard's object for one sensor the user works with: its device state
// (address, channel, cached items, configuration tree), its up to four stored
// snapshots and the one being worked on, the editable copies of the
// configuration's name, notes and network fields, the calibration points with
// the stereo work data and a cached calibration overlay, and the operation log
// lines last read.
//
// It starts every operation the pages run against the sensor. Each one is a
// state machine whose parent is the calling page's KTX_StateMachineGUI, so its
// completion reaches the page as a posted event; nothing here ever waits for a
// device. Used on the user-interface thread only.

#include "model/FrontPanelRecord.h"

#include "imaging/StereoWorkData.h"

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

// How the sensor shows its video: which camera, statistics and overlays, the
// analog output and the stream. The Video page fills it; the sensor object reads it.
struct KTX_VideoDisplayFormat {
  int32_t i32Camera = 3;           // 1 left, 2 right, 3 both
  int32_t i32Statistics = 0;       // non-zero: detector processing statistics
  int32_t i32OverlayFlags = 0;     // bit 0 detailed detections, bit 1 the detector
  int32_t i32AnalogFormat = 0;     // 1 NTSC, 3 PAL, anything else off
  int32_t i32StreamFrameLimit = 409600;
  int32_t i32StreamRate = 8;
  int32_t ai32StreamRatio[2] = {1, 4};
  int32_t i32Resolution = 5;       // 3 VGA, 5 QVGA, 6 QQVGA
};

class KTX_Sensor {
public:
  static constexpr uint16_t c_u16DefaultPort = 5150;
  static constexpr int32_t c_i32ImageCount = 4;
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
  KTX_CalibrationPointSet *GetCalibrationPoints() { return c_poCalibrationPoints; }
  KTX_StereoWorkData *GetStereoWorkData() { return &c_oStereo; }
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

  // ---- Images
  int32_t SelectImage(int32_t p_i32Index);
  int32_t GetSelectedIndex() const { return c_i32SelectedImage; }
  // Puts a picture into slot p_i32Index (none deletes it); a change marks the configuration modified.
  int32_t SetImage(KTX_Image *p_poImage, int32_t p_i32Index, bool p_bTake);
  int32_t SetSelectedImage(KTX_Image *p_poImage) { return SetImage(p_poImage, c_i32SelectedImage, true); }
  KTX_Image *GetSelectedImage() const;
  KTX_Image *GetSelectedLeftImage() const;
  KTX_Image *GetSelectedRightImage() const;
  KTX_Image *GetSelectedMaskImage() const;
  KTX_ImagePoolStereoMask *GetImagePool() { return c_poImages; }
  int32_t GetImageWidth();
  int32_t GetImageHeight();
  // The false-colour overlay of the selected image (none without one).
  KTX_ImageBitmap *GetCalibrationOverlay();
  void InvalidateCalibrationOverlay() { c_bOverlayStale = true; }
  // Refines the seed point against the camera planes, then triangulates the
  // points and builds the mapping (nothing without points or planes).
  int32_t RecomputeCalibration();
  // Sizes the stereo planes for the selected image and copies its camera pictures into the grey planes.
  int32_t RefreshStereoData();
  // How often the mapping was rebuilt (what the calibration tool's tests watch).
  int32_t GetRecomputeCount() const { return c_i32RecomputeCount; }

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
  // The compact integers of the request after its item number.
  static std::vector<uint32_t> VideoDisplayFormatValues(const KTX_VideoDisplayFormat &p_roFormat);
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
  // One plane byte as three blue-green-red bytes of the overlay bitmap.
  static void OverlayColour(uint8_t p_u8Value, uint8_t *p_pu8Bgr);

private:
  void ResetImageSize() { c_i32ImageWidth = c_i32ImageHeight = -1; }
  void MarkModified();
  void ComputeImageSize();
  // After a change of the selected image: the stereo data and, with more than
  // two points, the calibration.
  void ImageChanged();
  int32_t StartFileRead(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, const int32_t *p_pi32Options,
                        KTX_StateMachineGUI *p_poGui);
  int32_t StartMachine(KTX_StateMachine *p_poMachine, KTX_StateMachineGUI *p_poGui);
  void CopyFromConfiguration();

  KTX_DeviceState *c_poDevice;
  KTX_ImagePoolStereoMask *c_poImages;
  int32_t c_i32SelectedImage;
  KTX_ImageBitmap *c_poOverlay;
  bool c_bOverlayStale;
  int32_t c_i32ImageWidth;
  int32_t c_i32ImageHeight;
  std::u16string c_strNotes;
  std::u16string c_strName;
  std::u16string c_strIpAddress;
  uint16_t c_u16PortNetwork;
  std::u16string c_strNetworkMask;
  std::u16string c_strGateway;
  bool c_bConfigurationModified;
  bool c_bConfigurationPresent;
  KTX_CalibrationPointSet *c_poCalibrationPoints;
  KTX_StereoWorkData c_oStereo;
  std::vector<std::string> c_vstrLogLines;
  int32_t c_i32SimulatedSnapshot;
  std::u16string c_strConfigurationFile;
  int32_t c_i32RecomputeCount;
  // Counts the changes; a download remembers the count it carried.
  uint32_t c_u32ChangeCount;
  uint32_t c_u32WrittenChangeCount;
  // The last display-format request, with the creator's reference (given up
  // with Delete, which also lets its reply go).
  KTX_MessageSupervisor *c_poVideoRequest;
};
