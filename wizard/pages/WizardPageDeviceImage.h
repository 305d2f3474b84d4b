#pragma once
// "Device Image": the up to four snapshots a sensor's configuration carries, as
// a strip of thumbnails with the selected one large above it. Snapshots come
// from the sensor's cameras or from .bmp / .jpg files; the selected one can be
// saved as .jpg (the bytes as received) or deleted. Every change goes at once
// into the sensor's images and the configuration's snapshot entries.

#include "host/WizardPage.h"

#include "imaging/ImagePool.h"

class QPushButton;
class KTX_Image;
class KTX_ImageViewer;
class KTX_ComFileReaderGUI;
class KTX_ImageViewerAsync;
class KTX_Sensor;

class KTX_WizardPageDeviceImage : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 104;
  static constexpr int32_t c_i32LargeViewId = 1007;
  static constexpr int32_t c_i32StripId = 1008;
  static constexpr int32_t c_i32GetImageId = 1009;
  static constexpr int32_t c_i32DeleteId = 1010;
  static constexpr int32_t c_i32LoadId = 1035;
  static constexpr int32_t c_i32SaveId = 1037;
  static constexpr int32_t c_i32StopId = 1096;

  KTX_WizardPageDeviceImage();
  ~KTX_WizardPageDeviceImage() override;

  // Entered when a sensor is selected and it has a configuration.
  bool CanEnter() override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  void OnGetImage();
  void OnDeleteImage();
  void OnLoad();
  void OnSave();

  KTX_ImagePool &GetDisplayPool() { return c_oPool; }
  KTX_ImageViewerAsync *GetLargeView() const { return c_poLarge; }
  KTX_ImageViewer *GetStrip() const { return c_poStrip; }

  // The picture shown for a stored snapshot: both cameras side by side (none when it cannot be made).
  static KTX_Image *MakeDisplayCopy(KTX_Image *p_poImage);

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  void OnSensorChanged();
  void OnStripSelection();
  void UpdateSaveButton();
  void EnableSlotButtons();
  // Selects the slot everywhere and writes its image into the configuration's snapshot entry.
  void CommitSlot(int32_t p_i32Slot);
  // Writes the image of p_poSensor's slot into its configuration's snapshot entry.
  static void StoreSnapshotEntry(KTX_Sensor *p_poSensor, int32_t p_i32Slot);
  // The sensor a running Get Image was started for, while the model still holds it.
  KTX_Sensor *GetImageSensor() const;
  // A picture read for the sensor and slot Get Image was started for.
  void TakeSnapshot(KTX_ComFileReaderGUI *p_poReader);
  // Puts p_poImage's display copy into the page's slot (emptying it for none).
  void ShowInSlot(int32_t p_i32Slot, KTX_Image *p_poImage);

  KTX_ImagePool c_oPool;
  KTX_ImageViewerAsync *c_poLarge;
  KTX_ImageViewer *c_poStrip;
  QPushButton *c_poGetImage;
  QPushButton *c_poDelete;
  QPushButton *c_poLoad;
  QPushButton *c_poSave;
  // What the running Get Image was started for: the sensor (compared, and used
  // only while the model holds it) and the slot its picture goes to.
  KTX_Sensor *c_poImageSensor = nullptr;
  int32_t c_i32ImageSlot = -1;
};
