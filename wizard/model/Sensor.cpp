/*
 * Wraps one device state for the wizard. It holds the editable name, notes and network settings
 * next to the picture set, and copies them to and from the device's configuration. It also starts
 * the asynchronous work (file reads and writes, erase, mode change, time sync, software install)
 * that reports to a GUI state machine. Each edit marks the configuration modified and bumps a
 * change counter. A configuration write remembers that counter, so its completion clears the flag
 * only if nothing changed meanwhile. Most calls return an error when no device state is attached.
 */
#include "model/Sensor.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferResource.h"
#include "buffers/BufferToken.h"
#include "config/ConfigCalibration.h"
#include "config/ConfigCom.h"
#include "config/ConfigDetection.h"
#include "config/ConfigDevice.h"
#include "config/ConfigSensor.h"
#include "config/ConfigSnapshot.h"
#include "config/ConfigValidator.h"
#include "config/ConfigVideo.h"
#include "app/RuntimeDriver.h"
#include "imaging/BufferImage.h"
#include "imaging/CalibrationPointSet.h"
#include "imaging/Image.h"
#include "imaging/ImageFunctions.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "operations/ComEraseConfig.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/ComSetMode.h"
#include "operations/DeviceState.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// Maps a video standard and resolution pair from the configuration to a picture size in pixels;
// see LookupVideoSize.
struct VideoSizeRow {
  int32_t i32Standard;
  int32_t i32Resolution;
  int32_t i32Width;
  int32_t i32Height;
};

// Searched row by row; the first row makes the pair (0, 0) a known size of 0 by 0, so that pair
// yields true rather than false.
const VideoSizeRow c_aoVideoSizes[] = {
    {0, 0, 0, 0}, {1, 1, 720, 480}, {1, 2, 360, 240}, {2, 1, 720, 576}, {2, 2, 360, 288}, {2, 4, 180, 144},
};

// A null text gives an empty string; otherwise exactly GetLength code units are copied.
std::u16string FromUnicode(const KTX_StringUnicode &p_roText) {
  const uint16_t *text = p_roText.GetText();
  if (text == nullptr) {
    return {};
  }
  return std::u16string(reinterpret_cast<const char16_t *>(text), static_cast<size_t>(p_roText.GetLength()));
}

void ToUnicode(const std::u16string &p_rstrText, KTX_StringUnicode &p_roText) {
  // Passes the zero-terminated form of the text, with no separate length.
  p_roText.AssignWide(reinterpret_cast<const uint16_t *>(p_rstrText.c_str()));
}

std::u16string FromAscii(const KTX_StringAscii &p_roText) {
  std::u16string text;
  const char *chars = p_roText.GetText();
  for (int32_t i = 0; chars != nullptr && i < p_roText.GetLength(); ++i) {
    // Each byte is widened through uint8_t, so bytes from 0x80 up become U+0080 to U+00FF instead
    // of being sign-extended.
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(chars[i])));
  }
  return text;
}

} // namespace

// The items ReadFrontPanel asks the device for, filling the cached values GetFrontPanel copies;
// the 17 here must match the count passed to ReadItems.
const uint16_t KTX_Sensor::c_au16FrontPanelItems[17] = {
    KTX_SMIG_HARDWARE_MODEL,        KTX_SMIG_HARDWARE_VERSION, KTX_SMIG_SOFTWARE_VERSION,
    KTX_SMIG_ANALOG_VIDEO_OUTPUT,   KTX_SMIG_LENS_SIZE,        KTX_SMIG_CONNECTOR_PIN_OUT,
    KTX_SMIG_DEVICE_ID,             KTX_SMIG_BOOT_LOADER_VERSION, KTX_SMIG_TIME_LAST_BOOT,
    KTX_SMIG_TIME_LAST_MODE_CHANGE, KTX_SMIG_TICK_MS,          KTX_SMIG_TICK_US,
    KTX_SMIG_TIME,                  KTX_SMIG_TIME_OF_COMPILE,  KTX_SMIG_PROGRAM_ID,
    KTX_SMIG_PROGRAM_MODE,          KTX_SMIG_ETHERNET_MAC_ADDRESS,
};

// The picture set gets two callbacks: any change to it marks the configuration modified, and it
// asks GetStoredVideoSize for the image size. The port starts at c_u16DefaultPort in network byte
// order.
KTX_Sensor::KTX_Sensor(KTX_DeviceState *p_poDevice)
    : c_poDevice(p_poDevice), c_oPictures([this] { MarkModified(); },
                                          [this](int32_t &p_ri32Width, int32_t &p_ri32Height) {
                                            return GetStoredVideoSize(p_ri32Width, p_ri32Height);
                                          }),
      c_u16PortNetwork(htons(c_u16DefaultPort)), c_bConfigurationModified(false), c_bConfigurationPresent(false),
      c_i32SimulatedSnapshot(0), c_u32ChangeCount(0), c_u32WrittenChangeCount(0), c_poVideoRequest(nullptr) {
  c_vstrLogLines.reserve(10);
  if (c_poDevice != nullptr) {
    // Holds a reference on the device state for the sensor's lifetime; the destructor gives it
    // back.
    c_poDevice->IncReferenceCount();
    RefreshName();
  }
}

KTX_Sensor::~KTX_Sensor() {
  // Frees the last video display format request kept by SetVideoDisplayFormat.
  if (c_poVideoRequest != nullptr) {
    c_poVideoRequest->Delete();
  }
  if (c_poDevice != nullptr) {
    c_poDevice->DecReferenceCount();
  }
}

// ---------------------------------------------------------------- configuration

KTX_ConfigDevice *KTX_Sensor::GetConfiguration() {
  // Null when no device state is attached; the settings getters below pass that null on.
  return c_poDevice != nullptr ? c_poDevice->GetConfiguration() : nullptr;
}

KTX_ConfigDetection *KTX_Sensor::GetDetectionSettings() {
  KTX_ConfigDevice *config = GetConfiguration();
  return config != nullptr ? &config->GetSensor().GetDetection() : nullptr;
}

KTX_ConfigCalibration *KTX_Sensor::GetCalibrationSettings() {
  KTX_ConfigDevice *config = GetConfiguration();
  return config != nullptr ? &config->GetSensor().GetCalibration() : nullptr;
}

KTX_ConfigSnapshot *KTX_Sensor::GetSnapshotSettings(int32_t p_i32Index) {
  KTX_ConfigDevice *config = GetConfiguration();
  // Valid indices run from 0 to c_i32ImageCount - 1; anything else, or no configuration, gives
  // null.
  if (config == nullptr || p_i32Index < 0 || p_i32Index >= c_i32ImageCount) {
    return nullptr;
  }
  return config->GetSensor().GetSnapshot(static_cast<uint32_t>(p_i32Index));
}

void KTX_Sensor::RefreshName() {
  // Once a configuration is present or has been edited, the name belongs to it and the device's
  // description no longer overwrites it.
  if (c_poDevice != nullptr && !c_bConfigurationPresent && !c_bConfigurationModified) {
    c_strName = c_poDevice->GetDescriptionText(1);
  }
}

// Each text setter goes through MarkModified, which also bumps the change counter; SetPort below
// marks nothing.
void KTX_Sensor::SetName(const std::u16string &p_rstrText) {
  c_strName = p_rstrText;
  MarkModified();
}

void KTX_Sensor::SetNotes(const std::u16string &p_rstrText) {
  c_strNotes = p_rstrText;
  MarkModified();
}

void KTX_Sensor::SetIpAddress(const std::u16string &p_rstrText) {
  c_strIpAddress = p_rstrText;
  MarkModified();
}

void KTX_Sensor::SetNetworkMask(const std::u16string &p_rstrText) {
  c_strNetworkMask = p_rstrText;
  MarkModified();
}

void KTX_Sensor::SetGateway(const std::u16string &p_rstrText) {
  c_strGateway = p_rstrText;
  MarkModified();
}

// The port is held in network byte order: SetPort(5000) stores htons(5000), and GetPort gives 5000
// back on any host.
void KTX_Sensor::SetPort(uint16_t p_u16Port) { c_u16PortNetwork = htons(p_u16Port); }

uint16_t KTX_Sensor::GetPort() const { return ntohs(c_u16PortNetwork); }

// The device configuration is renewed first; only when that succeeds are the local fields cleared,
// so a failure leaves them as they were.
int32_t KTX_Sensor::CreateNewConfiguration() {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  const int32_t rc = c_poDevice->NewConfiguration();
  if (rc != KTX_RC_OK) {
    return rc;
  }
  c_oPictures.Reset();
  c_strNotes.clear();
  c_strName.clear();
  c_strIpAddress.clear();
  c_strNetworkMask.clear();
  c_strGateway.clear();
  c_strConfigurationFile.clear();
  c_u16PortNetwork = htons(c_u16DefaultPort);
  c_bConfigurationModified = false;
  // A fresh configuration counts as present and unmodified, which also stops RefreshName from
  // renaming the sensor.
  c_bConfigurationPresent = true;
  return KTX_RC_OK;
}

void KTX_Sensor::CopyFromConfiguration() {
  KTX_ConfigDevice *config = GetConfiguration();
  if (config == nullptr) {
    return;
  }
  // Description slot 0 carries the sensor name, as StoreToConfiguration writes it; a missing slot
  // leaves the name empty.
  const KTX_StringUnicode *description = config->GetDescription(0);
  c_strName = description != nullptr ? FromUnicode(*description) : std::u16string();
  c_strNotes = FromUnicode(config->GetNotes());
  const KTX_ConfigCom &com = config->GetCommunications();
  c_strIpAddress = FromAscii(com.GetIpAddress());
  // Converted to network byte order to match c_u16PortNetwork.
  c_u16PortNetwork = htons(com.GetLocalPort());
  c_strNetworkMask = FromAscii(com.GetNetworkMask());
  c_strGateway = FromAscii(com.GetGateway());
}

// The buffer is deleted here when there is no device or the new configuration can't be made; a
// null buffer is reported as an invalid parameter.
int32_t KTX_Sensor::LoadConfiguration(KTX_Buffer *p_poBuffer) {
  if (c_poDevice == nullptr) {
    if (p_poBuffer != nullptr) {
      p_poBuffer->Delete();
    }
    return KTX_RC_INVALID_CALL;
  }
  if (p_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // The read starts from a new configuration rather than the current one.
  int32_t rc = c_poDevice->NewConfiguration();
  if (rc != KTX_RC_OK) {
    p_poBuffer->Delete();
    return rc;
  }
  rc = c_poDevice->ReadConfiguration(p_poBuffer);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  CopyFromConfiguration();

  // Each picture slot with stored snapshot bytes gets an image rebuilt from its data, size,
  // dimensions and format; slots without data drop their picture. The first failure ends the load
  // with both configuration flags untouched.
  for (int32_t i = 0; i < c_i32ImageCount; ++i) {
    KTX_ConfigSnapshot *snapshot = GetSnapshotSettings(i);
    if (snapshot != nullptr && snapshot->GetData() != nullptr && snapshot->GetSize() > 0) {
      KTX_Image *image = nullptr;
      rc = CreateImageFromMemory(snapshot->GetData(), snapshot->GetSize(), snapshot->GetWidth(),
                                 snapshot->GetHeight(), snapshot->GetFormat(), &image);
      if (rc == KTX_RC_OK) {
        rc = SetImage(image, i, true);
        if (rc != KTX_RC_OK) {
          delete image;
        }
      }
      if (rc != KTX_RC_OK) {
        return rc;
      }
    } else {
      c_oPictures.DropImage(i);
    }
  }
  // Only after every slot is set is the first image selected and the calibration points taken from
  // the loaded settings.
  c_oPictures.SelectFirstImage();
  c_oPictures.TakeCalibration(GetCalibrationSettings());

  // Cleared last, so any MarkModified raised while the pictures were set above does not outlast
  // the load.
  c_bConfigurationModified = false;
  c_bConfigurationPresent = true;
  return KTX_RC_OK;
}

// Writes the sensor's fields and calibration points back into the device configuration;
// serializing and writing both run it first.
int32_t KTX_Sensor::StoreToConfiguration() {
  KTX_ConfigDevice *config = GetConfiguration();
  if (config == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  if (KTX_StringUnicode *description = config->GetDescription(0)) {
    ToUnicode(c_strName, *description);
  }
  ToUnicode(c_strNotes, config->GetNotes());
  KTX_ConfigCom &com = config->GetCommunications();
  KTX_StringUnicode text;
  text.SetStackVariable();
  // One temporary text carries the address, mask and gateway in turn.
  ToUnicode(c_strIpAddress, text);
  com.SetIpAddress(text);
  com.SetLocalPort(GetPort());
  ToUnicode(c_strNetworkMask, text);
  com.SetNetworkMask(text);
  ToUnicode(c_strGateway, text);
  com.SetGateway(text);
  const KTX_CalibrationPointSet *points = c_oPictures.GetCalibrationPoints();
  const int32_t count = points->GetPointCount();
  // More than c_i32MaxCalibrationPoints points is refused before any resize; by then the name,
  // notes and network fields are already written.
  if (count > c_i32MaxCalibrationPoints) {
    return KTX_RC_INVALID_PARAMETER;
  }
  KTX_ConfigCalibration &calibration = config->GetSensor().GetCalibration();
  // The calibration is resized to exactly the point count, then each point is copied by index.
  const int32_t rc = calibration.Resize(static_cast<uint32_t>(count));
  if (rc != KTX_RC_OK) {
    return rc;
  }
  for (int32_t i = 0; i < count; ++i) {
    *calibration.GetPoint(static_cast<uint32_t>(i)) = points->GetPoint(i);
  }
  return KTX_RC_OK;
}

// p_bAscii picks text encoding, otherwise binary; the file is stamped with the program version and
// the current UTC time.
int32_t KTX_Sensor::SerializeConfiguration(KTX_Buffer *p_poBuffer, bool p_bAscii) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  int32_t rc = StoreToConfiguration();
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_BufferToken token;
  token.SetStackVariable();
  token.SetWriteEncoding(p_bAscii ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary);
  const time_t seconds = time(nullptr);
  struct tm utc{};
  gmtime_r(&seconds, &utc);
  // struct tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
  const KTX_DateTime now(static_cast<int16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                         static_cast<uint8_t>(utc.tm_mday), static_cast<uint8_t>(utc.tm_hour),
                         static_cast<uint8_t>(utc.tm_min), static_cast<uint8_t>(utc.tm_sec));
  return WriteTokenFile(&token, p_poBuffer, KTX_RuntimeDriver::GetProgramVersion(), now, GetConfiguration());
}

int32_t KTX_Sensor::StartMachine(KTX_StateMachine *p_poMachine, KTX_StateMachineGUI *p_poGui) {
  p_poMachine->RegisterParent(p_poGui);
  const int32_t rc = p_poMachine->Run();
  // Only a run that neither succeeded nor is still in progress gives up the GUI as parent, and
  // only if the machine still names it.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS && p_poMachine->GetParent() == p_poGui) {
    p_poMachine->DeregisterParent(p_poGui);
  }
  // From here the parent (and any request in flight) keep the machine alive.
  p_poMachine->Delete();
  return rc;
}

// With a validation handler, the configuration is stored and validated first, and a failed
// validation stops before anything is sent; without one, SerializeConfiguration still stores it.
int32_t KTX_Sensor::WriteConfiguration(KTX_StateMachineGUI *p_poGui, KTX_ValidationHandler *p_poHandler) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  int32_t rc = KTX_RC_OK;
  if (p_poHandler != nullptr) {
    rc = StoreToConfiguration();
    if (rc != KTX_RC_OK) {
      return rc;
    }
    KTX_ValidationContext context;
    context.poConfiguration = GetConfiguration();
    KTX_ConfigValidator validator(p_poHandler, &context);
    rc = validator.Validate();
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  // The buffer is deleted here on each failure before the writer exists; after that, the writer is
  // given it.
  KTX_BufferHeap *buffer = new (std::nothrow) KTX_BufferHeap();
  if (buffer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  rc = SerializeConfiguration(buffer, false);
  if (rc != KTX_RC_OK) {
    buffer->Delete();
    return rc;
  }
  auto *writer = new (std::nothrow) KTX_ComFileWriterGUI(c_u32FileConfiguration, buffer, c_poDevice);
  if (writer == nullptr) {
    buffer->Delete();
    return KTX_RC_MALLOC_FAILED;
  }
  rc = writer->Start(this, p_poGui);
  // Drops this function's reference right after Start, as StartMachine does.
  writer->Delete();
  // Example: the change count is 5 when the write starts; an edit during the download makes it 6,
  // and OnConfigurationWritten then compares 6 with 5 and keeps the modified flag.
  if (rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) {
    // The flag stays set until the device has the configuration: a download
    // that fails or is stopped must not make unsaved work look saved.
    c_u32WrittenChangeCount = c_u32ChangeCount;
  }
  return rc;
}

// Every edit bumps the counter even when the flag is already set; the write logic compares counter
// values, not the flag.
void KTX_Sensor::MarkModified() {
  c_bConfigurationModified = true;
  ++c_u32ChangeCount;
}

// Clearing touches only the flag; the counter never goes back.
void KTX_Sensor::SetConfigurationModified(bool p_bModified) {
  if (p_bModified) {
    MarkModified();
  } else {
    c_bConfigurationModified = false;
  }
}

// True for any event from this sensor's configuration writer, whatever its outcome; events from
// other machines give false.
bool KTX_Sensor::OnConfigurationWritten(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) {
  if (p_poChild == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_COM_FILE_WRITER_GUI) {
    return false;
  }
  auto *writer = static_cast<KTX_ComFileWriterGUI *>(p_poChild);
  if (writer->GetContext() != this || writer->GetFileId() != c_u32FileConfiguration) {
    return false;
  }
  // The flag is cleared only for a finished, successful write with no edits since it started.
  if (p_i32State == KTX_CFWG_STATE_DONE && p_i32Result == KTX_RC_OK && c_u32ChangeCount == c_u32WrittenChangeCount) {
    c_bConfigurationModified = false;
  }
  return true;
}

// p_poBuffer is deleted on each early failure here and otherwise given to the reader.
int32_t KTX_Sensor::StartFileRead(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, const int32_t *p_pi32Options,
                                  KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    if (p_poBuffer != nullptr) {
      p_poBuffer->Delete();
    }
    return KTX_RC_INVALID_CALL;
  }
  // Callers pass a nothrow new straight in, so a null buffer means that allocation failed.
  if (p_poBuffer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  auto *reader = new (std::nothrow) KTX_ComFileReaderGUI(p_u32FileId, p_poBuffer, c_poDevice, p_pi32Options);
  if (reader == nullptr) {
    p_poBuffer->Delete();
    return KTX_RC_MALLOC_FAILED;
  }
  const int32_t rc = reader->Start(this, p_poGui);
  reader->Delete();
  return rc;
}

int32_t KTX_Sensor::ReadDeviceConfiguration(KTX_StateMachineGUI *p_poGui) {
  return StartFileRead(c_u32FileConfiguration, new (std::nothrow) KTX_BufferHeap(), nullptr, p_poGui);
}

int32_t KTX_Sensor::ReadOperationLog(KTX_StateMachineGUI *p_poGui) {
  return StartFileRead(c_u32FileOperationLog, new (std::nothrow) KTX_BufferHeap(), nullptr, p_poGui);
}

int32_t KTX_Sensor::GetSnapshot(KTX_StateMachineGUI *p_poGui, int32_t p_i32Quality) {
  if (IsSimulated()) {
    return GetSimulatedSnapshot(p_poGui);
  }
  // Quality -1 sends no options; any other value goes in as the second option entry.
  const int32_t options[2] = {8, p_i32Quality};
  const int32_t rc = StartFileRead(c_u32FileSnapshot, new (std::nothrow) KTX_BufferHeap(),
                                   p_i32Quality == -1 ? nullptr : options, p_poGui);
  // A started read is reported as in progress, matching what the simulated path returns.
  return rc == KTX_RC_OK ? KTX_RC_IN_PROGRESS : rc;
}

int32_t KTX_Sensor::GetSimulatedSnapshot(KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  const char *pattern = nullptr;
  // Only hardware models 1 and 2 have sample snapshots; any other model can't be simulated.
  switch (c_poDevice->GetHardwareModel()) {
  case 1:
    pattern = "IDR_WAITING_AREA_%d";
    break;
  case 2:
    pattern = "IDR_ON_CROSSING_%d";
    break;
  default:
    return KTX_RC_INVALID_CALL;
  }
  KTX_BufferResource *resource = new (std::nothrow) KTX_BufferResource();
  if (resource == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  char name[64];
  // c_i32SimulatedSnapshot counts the samples already shown: at 0 the name ends in 1 (model 1
  // gives "IDR_WAITING_AREA_1"), at 1 it ends in 2, and so on.
  std::snprintf(name, sizeof name, pattern, c_i32SimulatedSnapshot + 1);
  int32_t rc = resource->LoadFromResource(name, "SNAPSHOT");
  if (rc != KTX_RC_OK) {
    // Past the last sample: the sequence starts again at 1.
    c_i32SimulatedSnapshot = 0;
    std::snprintf(name, sizeof name, pattern, 1);
    rc = resource->LoadFromResource(name, "SNAPSHOT");
    if (rc != KTX_RC_OK) {
      resource->Delete();
      return rc;
    }
  }
  // The counter ends at the number of the sample just loaded, so the next call asks for the
  // following one; after a wrap it is 1.
  ++c_i32SimulatedSnapshot;
  auto *reader = new (std::nothrow) KTX_ComFileReaderGUI(c_u32FileSnapshot, resource, c_poDevice, nullptr);
  if (reader == nullptr) {
    resource->Delete();
    return KTX_RC_MALLOC_FAILED;
  }
  // No transfer takes place: the reader holds the sample, is marked done at 100 with success, and
  // notifies its parent at once, so the GUI handles it like a snapshot read from the device.
  reader->SetContext(this);
  reader->RegisterParent(p_poGui);
  reader->SetState(KTX_CFRG_STATE_DONE, 100, KTX_RC_OK);
  reader->NotifyParentOfEvent();
  reader->Delete();
  return KTX_RC_IN_PROGRESS;
}

int32_t KTX_Sensor::EraseConfiguration(KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  // The eraser is addressed to the device over its channel; StartMachine runs it and releases this
  // function's reference.
  auto *eraser = new (std::nothrow) KTX_ComEraseConfig(c_poDevice->GetChannel(), &address);
  if (eraser == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  return StartMachine(eraser, p_poGui);
}

int32_t KTX_Sensor::ReadFrontPanel(KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  if (IsSimulated()) {
    // Nothing to ask: a simulated sensor's items are what discovery gave it.
    return KTX_RC_OK;
  }
  return c_poDevice->ReadItems(c_au16FrontPanelItems, 17, p_poGui);
}

// The record is reset first, so with no device state every field keeps its default and the call
// still succeeds.
int32_t KTX_Sensor::GetFrontPanel(KTX_FrontPanelRecord &p_roRecord) const {
  p_roRecord = KTX_FrontPanelRecord();
  if (c_poDevice == nullptr) {
    return KTX_RC_OK;
  }
  // Copied from the values the device state holds; nothing is asked of the device here.
  p_roRecord.au8DeviceId = c_poDevice->GetDeviceId();
  p_roRecord.au8Mac = c_poDevice->GetMacAddress();
  p_roRecord.oSoftwareVersion = c_poDevice->GetSoftwareVersion();
  p_roRecord.oBootLoaderVersion = c_poDevice->GetBootLoaderVersion();
  p_roRecord.i32HardwareModel = c_poDevice->GetHardwareModel();
  p_roRecord.i32HardwareVersion = c_poDevice->GetHardwareVersion();
  p_roRecord.u32TickMs = c_poDevice->GetTickMs();
  p_roRecord.u32TickUs = c_poDevice->GetTickUs();
  p_roRecord.oTime = c_poDevice->GetTime();
  p_roRecord.oTimeOfLastBoot = c_poDevice->GetTimeOfLastBoot();
  p_roRecord.oTimeOfLastModeChange = c_poDevice->GetTimeOfLastModeChange();
  p_roRecord.oTimeOfCompile = c_poDevice->GetTimeOfCompile();
  p_roRecord.u32ProgramId = c_poDevice->GetProgramId();
  p_roRecord.i32ProgramMode = static_cast<int32_t>(c_poDevice->GetProgramMode());
  return KTX_RC_OK;
}

int32_t KTX_Sensor::SyncTime(const KTX_DateTime &p_roTime, KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  return c_poDevice->SetTime(p_roTime, p_poGui);
}

int32_t KTX_Sensor::SetMode(int32_t p_i32Mode, uint32_t p_u32Parameter, KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  auto *changer = new (std::nothrow) KTX_ComSetMode(c_poDevice->GetChannel(), &address, p_i32Mode, p_u32Parameter);
  if (changer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  return StartMachine(changer, p_poGui);
}

// p_bForce adds the option that skips the version check; otherwise no options are given.
int32_t KTX_Sensor::InstallSoftware(const std::string &p_rstrFile, bool p_bForce, KTX_StateMachineGUI *p_poGui) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  auto *updater =
      new (std::nothrow) KTX_SoftwareUpdater(p_bForce ? KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck : 0);
  if (updater == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  const int32_t rc = updater->Start(c_poDevice, p_rstrFile.c_str(), p_poGui);
  updater->Delete();
  return rc;
}

// A sensor is simulated when its device address is of the offline kind; with no device it is not.
bool KTX_Sensor::IsSimulated() const {
  if (c_poDevice == nullptr) {
    return false;
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  return address.GetKind() == KTX_ADDRESS_OFFLINE;
}

std::string KTX_Sensor::GetDeviceIdText() const {
  if (c_poDevice == nullptr) {
    return {};
  }
  const KTX_DeviceAddress::DeviceId id = c_poDevice->GetDeviceId();
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::DeviceIdToText(id.data(), static_cast<int32_t>(id.size()), text);
  // The device ID text is cut to at most its first 16 characters.
  return text.GetText() != nullptr ? std::string(text.GetText(), static_cast<size_t>(text.GetLength())).substr(0, 16)
                                   : std::string();
}

void KTX_Sensor::GetDeviceAddress(KTX_DeviceAddress &p_roAddress) const {
  if (c_poDevice != nullptr) {
    c_poDevice->GetAddress(p_roAddress);
  } else {
    p_roAddress.Clear();
  }
}

// The name is converted to ASCII for display; an empty name or a failed conversion falls back to
// the device ID text.
std::string KTX_Sensor::GetDisplayName() const {
  if (c_strName.empty()) {
    return GetDeviceIdText();
  }
  KTX_StringAscii text;
  text.SetStackVariable();
  if (text.AppendWide(reinterpret_cast<const uint16_t *>(c_strName.data()), static_cast<int32_t>(c_strName.size())) !=
      KTX_RC_OK) {
    return GetDeviceIdText();
  }
  return std::string(text.GetText(), static_cast<size_t>(text.GetLength()));
}

int32_t KTX_Sensor::GetCalibrationPointCount() const {
  // GetCalibrationPoints is reached through a const_cast because this method is const.
  return const_cast<KTX_SensorPictures &>(c_oPictures).GetCalibrationPoints()->GetPointCount();
}

int32_t KTX_Sensor::GetDetectorCount() {
  KTX_ConfigDetection *detection = GetDetectionSettings();
  // Missing detection settings count as zero detectors.
  return detection != nullptr ? static_cast<int32_t>(detection->GetDetectorCount()) : 0;
}

// ---------------------------------------------------------------- images

bool KTX_Sensor::LookupVideoSize(int32_t p_i32Standard, int32_t p_i32Resolution, int32_t &p_ri32Width,
                                 int32_t &p_ri32Height) {
  // Example: standard 2 with resolution 4 matches the last row and yields 180 by 144; an unknown
  // pair returns false and leaves both outputs untouched.
  for (const VideoSizeRow &row : c_aoVideoSizes) {
    if (row.i32Standard == p_i32Standard && row.i32Resolution == p_i32Resolution) {
      p_ri32Width = row.i32Width;
      p_ri32Height = row.i32Height;
      return true;
    }
  }
  return false;
}

// The size callback given to the picture set; it fails when no configuration exists or the stored
// pair is not in the table.
bool KTX_Sensor::GetStoredVideoSize(int32_t &p_ri32Width, int32_t &p_ri32Height) {
  KTX_ConfigDevice *config = GetConfiguration();
  if (config == nullptr) {
    return false;
  }
  const KTX_ConfigVideo &video = config->GetSensor().GetVideo();
  return LookupVideoSize(video.GetVideoStandard(), video.GetVideoResolution(), p_ri32Width, p_ri32Height);
}

// ---------------------------------------------------------------- video display format

int32_t KTX_Sensor::SetVideoDisplayFormat(const KTX_VideoDisplayFormat &p_roFormat, KTX_StateMachine *p_poMachine) {
  if (c_poDevice == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  // AcquireChannel hands out a channel reference that is released right after Submit, whether or
  // not the request was sent.
  KTX_Channel *channel = c_poDevice->AcquireChannel();
  if (channel == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  // The request is addressed to the device as a SET message carrying the format's values.
  KTX_MessageSupervisor *request = KTX_MessageSupervisor::NewMessage();
  if (request == nullptr) {
    channel->DecReferenceCount();
    return KTX_RC_MALLOC_FAILED;
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  request->SetDestination(address);
  request->SetMessageId(KTX_SMI_SET);
  int32_t rc = p_roFormat.PutInto(request);
  // With a state machine, registration comes before Submit, so the machine is already the parent
  // when the request goes out.
  if (rc == KTX_RC_OK && p_poMachine != nullptr) {
    rc = request->RegisterParent(p_poMachine);
  }
  if (rc == KTX_RC_OK) {
    rc = channel->Submit(request);
  }
  channel->DecReferenceCount();
  if (rc != KTX_RC_OK) {
    // On failure the parent link is undone only if it was made, then the request is deleted.
    if (p_poMachine != nullptr && request->GetParent() == p_poMachine) {
      request->DeregisterParent(p_poMachine);
    }
    request->Delete();
    return rc;
  }
  // A sent request is kept until the next call replaces it or the sensor is destroyed; only the
  // latest one is held.
  if (c_poVideoRequest != nullptr) {
    c_poVideoRequest->Delete();
  }
  c_poVideoRequest = request;
  return KTX_RC_OK;
}
