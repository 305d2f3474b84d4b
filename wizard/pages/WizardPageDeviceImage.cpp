/*
 * Runs the wizard page that shows the selected sensor's image slots in a large viewer and a
 * thumbnail strip, and lets the user fetch, delete, load and save pictures. Both viewers draw from
 * c_oPool, which holds display copies made by MakeDisplayCopy, while the sensor's own image pool
 * keeps the originals; OnSensorChanged rebuilds c_oPool from the sensor. Get Image starts a
 * snapshot read through the state machine and remembers the sensor and slot it was started for.
 * OnStateMachineNotification reports progress and passes a finished read to TakeSnapshot. Changes
 * to a slot go through CommitSlot or StoreSnapshotEntry, which write the picture's bytes into the
 * sensor's configuration entry for that slot.
 */
#include "pages/WizardPageDeviceImage.h"

#include "app/WizardStrings.h"
#include "buffers/Buffer.h"
#include "config/ConfigSnapshot.h"
#include "host/PageDialogs.h"
#include "imaging/BufferImage.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereoMask.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/StateMachineGUI.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"
#include "viewers/ImageViewer.h"
#include "viewers/ImageViewerAsync.h"

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t c_u32NotifyMessage = 1025;
constexpr int32_t c_i32StringNoImage = 116;
constexpr int32_t c_i32StringReadingImage = 120;
constexpr const char *c_szErrorSnapshot = "Error reading snapshot: %s";
constexpr const char *c_szErrorImage = "Error reading image: %s";
constexpr const char *c_szErrorConfiguration = "Error reading configuration: %s";
constexpr const char *c_szNotLoaded = "The image could not be loaded";
constexpr const char *c_szNotSaved = "The image could not be saved";

// Writes the low p_iBytes bytes of the value, least significant first: for 2 bytes and 0x1234 it
// writes 0x34 then 0x12.
void PutLittle(uint8_t *p_pu8Out, uint32_t p_u32Value, int p_iBytes) {
  for (int i = 0; i < p_iBytes; ++i) {
    p_pu8Out[i] = static_cast<uint8_t>(p_u32Value >> (8 * i));
  }
}

// The bytes a configuration stores for an image: a JPEG image's file as
// received; for a bitmap its complete file (headers and rows), so that it can
// be made again from the configuration.
bool EncodeForConfiguration(KTX_Image *p_poImage, std::vector<uint8_t> &p_rvu8Bytes) {
  const KTX_BufferImage *poData = p_poImage->GetData();
  // Returns false when the image holds no data, and the caller then clears the configuration
  // entry.
  if (poData == nullptr) {
    return false;
  }
  const uint8_t *pu8Data = poData->GetData();
  const uint32_t u32Size = p_poImage->GetDataSize();
  // Anything other than a bitmap is stored as the bytes it holds.
  if (p_poImage->GetFormat() != KTX_IMAGE_FORMAT_BITMAP) {
    p_rvu8Bytes.assign(pu8Data, pu8Data + u32Size);
    return true;
  }
  // For a bitmap, the file and info headers are built in front of the pixel rows. Offset 2 holds
  // the whole file size (headers plus data), and offset 10 holds where the rows start, which is
  // the headers' size.
  const uint32_t u32Headers = KTX_BITMAP_FILE_HEADER_SIZE + KTX_BITMAP_INFO_HEADER_SIZE;
  p_rvu8Bytes.assign(u32Headers, 0);
  PutLittle(p_rvu8Bytes.data(), 0x4D42, 2);
  PutLittle(p_rvu8Bytes.data() + 2, u32Headers + u32Size, 4);
  PutLittle(p_rvu8Bytes.data() + 10, u32Headers, 4);
  KTX_BitmapInfoHeader oInfo{};
  oInfo.u32Size = KTX_BITMAP_INFO_HEADER_SIZE;
  oInfo.i32Width = p_poImage->GetWidth();
  oInfo.i32Height = p_poImage->GetHeight();
  oInfo.u16Planes = 1;
  oInfo.u16BitCount = static_cast<uint16_t>(p_poImage->GetBitCount());
  oInfo.u32SizeImage = u32Size;
  KTX_ImageBitmap::EncodeInfoHeader(oInfo, p_rvu8Bytes.data() + KTX_BITMAP_FILE_HEADER_SIZE);
  p_rvu8Bytes.insert(p_rvu8Bytes.end(), pu8Data, pu8Data + u32Size);
  return true;
}

} // namespace

KTX_WizardPageDeviceImage::KTX_WizardPageDeviceImage()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poLarge(nullptr), c_poStrip(nullptr),
      c_poGetImage(nullptr), c_poDelete(nullptr), c_poLoad(nullptr), c_poSave(nullptr) {}

KTX_WizardPageDeviceImage::~KTX_WizardPageDeviceImage() {
  // The viewers go with the page's widgets; the display copies are the page's own.
  if (c_poLarge != nullptr) {
    // Child widgets are deleted by the QWidget destructor after c_oPool has already been
    // destroyed, so the viewers are detached from it first.
    c_poLarge->SetImagePool(nullptr);
  }
  if (c_poStrip != nullptr) {
    c_poStrip->SetImagePool(nullptr);
  }
  c_oPool.Clear();
}

bool KTX_WizardPageDeviceImage::CanEnter() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  return poSensor != nullptr && poSensor->IsConfigurationPresent();
}

// Returns nullptr for a null image or when SideBySide fails. Otherwise the caller owns the copy
// until it hands it to c_oPool through Replace.
KTX_Image *KTX_WizardPageDeviceImage::MakeDisplayCopy(KTX_Image *p_poImage) {
  KTX_Image *poCopy = nullptr;
  if (p_poImage == nullptr || SideBySide(p_poImage, &poCopy) != KTX_RC_OK) {
    return nullptr;
  }
  return poCopy;
}

void KTX_WizardPageDeviceImage::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics oMetrics(font());
  const int a = oMetrics.averageCharWidth();
  const int t = oMetrics.height();
  // Take a 6-pixel character width, a 16-pixel line height and a 432-pixel page. The margin is
  // then 12, the button height 28 and the button top 392. The views get 392 - 12 - 16 = 364
  // pixels: the large viewer takes 242, and the strip starts at 262 with the remaining 114.
  const int iMargin = 2 * a;
  const int iWidth = width() - 2 * iMargin;
  const int iButtonHeight = t * 7 / 4;
  const int iButtonTop = height() - iMargin - iButtonHeight;
  const int iViewsHeight = iButtonTop - iMargin - t;
  const int iLargeHeight = iViewsHeight * 2 / 3;

  auto setupViewer = [&](KTX_ImageViewer *p_poViewer) {
    p_poViewer->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    p_poViewer->setLineWidth(1);
    p_poViewer->SetEmptyText(GetWizardString(c_i32StringNoImage));
    p_poViewer->setFont(font());
    p_poViewer->SetVerticalScale(2, false);
  };
  c_poLarge = new KTX_ImageViewerAsync(this, c_i32LargeViewId);
  setupViewer(c_poLarge);
  c_poLarge->AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                      KTX_ImageViewer::c_u32StyleFixedSlots);
  c_poLarge->setGeometry(iMargin, iMargin, iWidth, iLargeHeight);
  BindExpression(c_i32LargeViewId, "CX+CY[.67]", c_poLarge);

  c_poStrip = new KTX_ImageViewer(this, c_i32StripId);
  setupViewer(c_poStrip);
  c_poStrip->AddStyle(KTX_ImageViewer::c_u32StyleFixedSlots | KTX_ImageViewer::c_u32StyleHorizontal);
  c_poStrip->setGeometry(iMargin, iMargin + iLargeHeight + t / 2, iWidth, iViewsHeight - iLargeHeight - t / 2);
  BindExpression(c_i32StripId, "CX+Y[.67]+CY[.33]", c_poStrip);
  c_poStrip->SetNotifyHandler([this](int32_t, int32_t p_i32Code) {
    if (p_i32Code == KTX_ImageViewer::c_i32NotifySelectionChanged) {
      OnStripSelection();
    }
  });
  // Both viewers share c_oPool, so a slot replaced there shows in each of them.
  c_poLarge->SetImagePool(&c_oPool);
  c_poStrip->SetImagePool(&c_oPool);

  int x = iMargin;
  auto makeButton = [&](const char *p_szText, int32_t p_i32Id) {
    auto *poButton = new QPushButton(p_szText, this);
    // Wide enough for the widest caption, so that all four look alike.
    const int iButtonWidth = std::max((iWidth - 3 * a) / 4, oMetrics.horizontalAdvance("Delete Image") + 4 * a);
    poButton->setGeometry(x, iButtonTop, iButtonWidth, iButtonHeight);
    // Each button starts one character width after the previous one.
    x += iButtonWidth + a;
    BindExpression(p_i32Id, "Y", poButton);
    return poButton;
  };
  c_poGetImage = makeButton("Get &Image", c_i32GetImageId);
  c_poDelete = makeButton("&Delete Image", c_i32DeleteId);
  c_poLoad = makeButton("&Load...", c_i32LoadId);
  c_poSave = makeButton("&Save...", c_i32SaveId);
  // Delete, Load and Save stay off until a slot is selected or an image exists; EnableSlotButtons
  // and UpdateSaveButton turn them on.
  c_poDelete->setEnabled(false);
  c_poLoad->setEnabled(false);
  c_poSave->setEnabled(false);
  // Stopping a picture's transfer takes Get Image's place while it runs.
  QPushButton *poStop = CreateStopButton(c_poGetImage, c_i32StopId, nullptr);
  poStop->setGeometry(c_poGetImage->geometry());
  BindExpression(c_i32StopId, "Y", poStop);
  poStop->hide();
  QObject::connect(c_poGetImage, &QPushButton::clicked, this, [this] { OnGetImage(); });
  QObject::connect(c_poDelete, &QPushButton::clicked, this, [this] { OnDeleteImage(); });
  QObject::connect(c_poLoad, &QPushButton::clicked, this, [this] { OnLoad(); });
  QObject::connect(c_poSave, &QPushButton::clicked, this, [this] { OnSave(); });

  GetStateMachine()->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, c_u32NotifyMessage);
  // Fills the viewers from the sensor selected when the page is created.
  OnSensorChanged();
}

void KTX_WizardPageDeviceImage::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                              int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  if (c_poLarge == nullptr) {
    return; // not created yet: its controls load from the sensor when they are
  }
  // A sensor change, or a change of its content, rebuilds both viewers; an image change only
  // affects whether Save is enabled.
  if (p_i32Kind == KTX_MODEL_KIND_SENSOR && (p_i32Type == KTX_MODEL_CHANGED || p_i32Type == KTX_MODEL_CONTENT_CHANGED)) {
    OnSensorChanged();
  } else if (p_i32Kind == KTX_MODEL_KIND_IMAGE && p_i32Type == KTX_MODEL_CHANGED) {
    UpdateSaveButton();
  }
}

void KTX_WizardPageDeviceImage::ShowInSlot(int32_t p_i32Slot, KTX_Image *p_poImage) {
  // Slots outside 0 to MAX_IMAGES - 1 are ignored. A null image gives a null copy, which empties
  // the slot.
  if (p_i32Slot < 0 || p_i32Slot >= static_cast<int32_t>(MAX_IMAGES)) {
    return;
  }
  c_oPool.Replace(MakeDisplayCopy(p_poImage), static_cast<uint32_t>(p_i32Slot), true);
}

void KTX_WizardPageDeviceImage::OnSensorChanged() {
  // A progress or error shown belongs to the sensor that was selected; a
  // transfer still running for it is shown again only when it is selected again.
  c_poLarge->HideProgress();
  // The pool is attached again and cleared before refilling, so slots of the previously selected
  // sensor do not linger.
  c_poLarge->SetImagePool(&c_oPool);
  c_poStrip->SetImagePool(&c_oPool);
  c_oPool.Clear();
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor != nullptr) {
    c_poLarge->SetSelection(poSensor->GetSelectedIndex());
    c_poStrip->SetSelection(poSensor->GetSelectedIndex());
    EnableSlotButtons();
    for (uint32_t i = 0; i < MAX_IMAGES; ++i) {
      ShowInSlot(static_cast<int32_t>(i), poSensor->GetImagePool()->Get(i));
    }
  }
  UpdateSaveButton();
  c_poLarge->RecalcLayout();
  c_poLarge->viewport()->update();
  c_poStrip->viewport()->update();
}

void KTX_WizardPageDeviceImage::EnableSlotButtons() {
  // A slot's picture is not replaced while one is on its way.
  const bool bSelected = c_poLarge->GetSelection() >= 0 && !IsRunning();
  c_poDelete->setEnabled(bSelected);
  c_poLoad->setEnabled(bSelected);
}

void KTX_WizardPageDeviceImage::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  if (c_poGetImage == nullptr) {
    return;
  }
  const bool bRunning = IsRunning();
  // While a transfer runs, Get Image is hidden and disabled and the Stop button shows in its
  // place; Delete and Load follow through EnableSlotButtons.
  c_poGetImage->setEnabled(!bRunning);
  c_poGetImage->setVisible(!bRunning);
  GetStopButton()->setVisible(bRunning);
  EnableSlotButtons();
}

void KTX_WizardPageDeviceImage::UpdateSaveButton() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  c_poSave->setEnabled(poSensor != nullptr && poSensor->GetSelectedImage() != nullptr);
}

void KTX_WizardPageDeviceImage::OnStripSelection() {
  // The strip drives the selection: the large viewer follows it, and the model's selected image
  // changes only when a sensor is selected.
  const int32_t i32Slot = c_poStrip->GetSelection();
  c_poLarge->SetSelection(i32Slot);
  EnableSlotButtons();
  if (GetModel() != nullptr && GetSelectedSensor() != nullptr) {
    GetModel()->SelectImage(i32Slot);
  }
  UpdateSaveButton();
}

void KTX_WizardPageDeviceImage::CommitSlot(int32_t p_i32Slot) {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor == nullptr) {
    return;
  }
  // Selects the slot in the model, then sets each viewer to -1 before the slot, so the selection
  // is set afresh even when it was already that slot. Finally it writes the slot's picture into
  // the configuration.
  GetModel()->SelectImage(p_i32Slot);
  for (KTX_ImageViewer *poViewer : {static_cast<KTX_ImageViewer *>(c_poLarge), c_poStrip}) {
    poViewer->SetSelection(-1);
    poViewer->SetSelection(p_i32Slot);
    poViewer->viewport()->update();
  }
  EnableSlotButtons();
  UpdateSaveButton();
  StoreSnapshotEntry(poSensor, p_i32Slot);
}

void KTX_WizardPageDeviceImage::StoreSnapshotEntry(KTX_Sensor *p_poSensor, int32_t p_i32Slot) {
  // Without a snapshot entry for the slot, nothing is written. An empty slot, or one that fails to
  // encode, clears the entry with KTX_SNAPSHOT_FORMAT_NONE.
  KTX_ConfigSnapshot *poEntry = p_poSensor->GetSnapshotSettings(p_i32Slot);
  if (poEntry == nullptr) {
    return;
  }
  KTX_Image *poImage = p_poSensor->GetImagePool()->Get(static_cast<uint32_t>(p_i32Slot));
  std::vector<uint8_t> vu8Bytes;
  if (poImage != nullptr && EncodeForConfiguration(poImage, vu8Bytes)) {
    poEntry->SetImage(vu8Bytes.data(), static_cast<uint32_t>(vu8Bytes.size()),
                      static_cast<uint16_t>(poImage->GetWidth()), static_cast<uint16_t>(poImage->GetHeight()),
                      static_cast<uint8_t>(poImage->GetFormat()));
  } else {
    poEntry->SetImage(nullptr, 0, 0, 0, KTX_SNAPSHOT_FORMAT_NONE);
  }
}

// The sensor Get Image was started for may have left the model since then. It is returned only
// while the model's sensor list still contains it; otherwise the result is nullptr.
KTX_Sensor *KTX_WizardPageDeviceImage::GetImageSensor() const {
  KTX_WizardModel *poModel = GetModel();
  if (poModel == nullptr || c_poImageSensor == nullptr) {
    return nullptr;
  }
  const auto &roSensors = poModel->GetSensors();
  return std::find(roSensors.begin(), roSensors.end(), c_poImageSensor) != roSensors.end() ? c_poImageSensor
                                                                                           : nullptr;
}

void KTX_WizardPageDeviceImage::OnGetImage() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  // A click while a transfer runs does nothing.
  if (poSensor == nullptr || IsRunning()) {
    return;
  }
  c_poLarge->HideProgress();
  // The target sensor and slot are remembered now, because the user may select another sensor or
  // slot before the picture arrives.
  c_poImageSensor = poSensor;
  c_i32ImageSlot = poSensor->GetSelectedIndex();
  const int32_t i32Result = poSensor->GetSnapshot(GetStateMachine(), 100);
  UpdateRunning();
  // KTX_RC_IN_PROGRESS means the read has started and will report through
  // OnStateMachineNotification, with a bar from 0 to 100. Any other non-OK result is shown with
  // its code.
  if (i32Result == KTX_RC_IN_PROGRESS) {
    c_poLarge->ShowProgress(c_i32StringReadingImage, 0, 100);
  } else if (i32Result != KTX_RC_OK) {
    CPageDialogs::Message(this, WithCode(c_szErrorSnapshot, i32Result), QMessageBox::Warning);
  }
}

void KTX_WizardPageDeviceImage::OnDeleteImage() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  const int32_t i32Slot = c_poLarge->GetSelection();
  if (poSensor == nullptr || i32Slot < 0) {
    return;
  }
  // The display copy is removed first and the sensor's selected image is cleared; CommitSlot then
  // writes the empty slot into the configuration.
  c_oPool.Replace(nullptr, static_cast<uint32_t>(i32Slot), true);
  poSensor->SetSelectedImage(nullptr);
  CommitSlot(i32Slot);
}

void KTX_WizardPageDeviceImage::OnLoad() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  const int32_t i32Slot = c_poLarge->GetSelection();
  if (poSensor == nullptr || i32Slot < 0) {
    return;
  }
  const QString strPath =
      CPageDialogs::AskOpenFile(this, "Images (*.bmp;*.jpg)|*.bmp;*.jpg|All Files (*.*)|*.*||", ".bmp");
  if (strPath.isEmpty()) {
    return;
  }
  KTX_Image *poImage = nullptr;
  const QByteArray oPath = strPath.toLocal8Bit();
  // A loaded image must also produce a bitmap to be accepted.
  int32_t i32Result = LoadImageFile(oPath.constData(), &poImage);
  KTX_Image *poBitmap = nullptr;
  // A file whose content does not decode is refused like one that cannot be read.
  if (i32Result == KTX_RC_OK && (poImage->GetBitmap(&poBitmap) != KTX_RC_OK || poBitmap == nullptr)) {
    i32Result = KTX_RC_FILE_INVALID_FORMAT;
  }
  // On failure the image, if any, is deleted here. If SetSelectedImage refuses it, the image and
  // its display copy are both deleted; otherwise the sensor keeps the image. CommitSlot runs in
  // every case, so the configuration entry follows what the slot holds.
  if (i32Result != KTX_RC_OK) {
    delete poImage;
    CPageDialogs::Message(this, c_szNotLoaded, QMessageBox::Warning);
  } else {
    KTX_Image *poCopy = MakeDisplayCopy(poImage);
    if (poSensor->SetSelectedImage(poImage) != KTX_RC_OK) {
      delete poImage;
      delete poCopy;
    } else {
      c_oPool.Replace(poCopy, static_cast<uint32_t>(i32Slot), true);
    }
  }
  CommitSlot(i32Slot);
}

void KTX_WizardPageDeviceImage::OnSave() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  KTX_Image *poImage = poSensor != nullptr ? poSensor->GetSelectedImage() : nullptr;
  if (poImage == nullptr) {
    return;
  }
  // Saves the sensor's selected image, not its display copy; a failure is reported and nothing
  // else changes.
  const QString strPath = CPageDialogs::AskSaveFile(this, "Images (*.jpg)|*.jpg|All Files (*.*)|*.*||", ".jpg");
  if (strPath.isEmpty()) {
    return;
  }
  const QByteArray oPath = strPath.toLocal8Bit();
  if (poImage->SaveFile(oPath.constData()) != KTX_RC_OK) {
    CPageDialogs::Message(this, c_szNotSaved, QMessageBox::Warning);
  }
}

void KTX_WizardPageDeviceImage::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                           int32_t p_i32Result) {
  // Only file reader notifications concern this page.
  auto *poReader = dynamic_cast<KTX_ComFileReaderGUI *>(p_poChild);
  if (poReader == nullptr) {
    return;
  }
  // Progress and errors are shown while the sensor they belong to is; a
  // picture goes to the sensor and slot Get Image was started for.
  KTX_Sensor *poSelected = GetSelectedSensor();
  KTX_Sensor *poTarget = GetImageSensor();
  // bShown means the reader works for the selected sensor. bAsked means it is the snapshot read
  // for the sensor Get Image was started for, which may no longer be the selected one.
  const bool bShown = poSelected != nullptr && poReader->GetDevice() == poSelected->GetDeviceState();
  const bool bAsked = poTarget != nullptr && poReader->GetDevice() == poTarget->GetDeviceState() &&
                      poReader->GetFileId() == KTX_ComFileReaderGUI::c_u32FileSnapshot;
  if (!bShown && !bAsked) {
    return;
  }
  const KTX_ComFileReaderGUI::EReport eReport = KTX_ComFileReaderGUI::Report(p_i32State, p_i32Result);
  if (eReport == KTX_ComFileReaderGUI::EReport::Aborted) {
    // Stopped by the user: nothing came, nothing to say.
    if (bShown) {
      c_poLarge->HideProgress();
    }
    return;
  }
  if (eReport == KTX_ComFileReaderGUI::EReport::Failed) {
    // A failed configuration read and a failed image read get different messages. The message
    // replaces the progress text in the large viewer instead of opening a dialog.
    const char *szFormat = poReader->GetFileId() == KTX_ComFileReaderGUI::c_u32FileConfig ? c_szErrorConfiguration
                                                                                          : c_szErrorImage;
    if (bShown) {
      c_poLarge->SetProgressText(100, WithCode(szFormat, p_i32Result).toStdString());
    }
    return;
  }
  if (eReport == KTX_ComFileReaderGUI::EReport::UnderWay) {
    if (bShown) {
      c_poLarge->SetProgress(poReader->GetProgress());
    }
    return;
  }
  if (eReport != KTX_ComFileReaderGUI::EReport::Done) {
    return;
  }
  if (bShown) {
    // The final progress is set before the bar is hidden; only a read that was asked for becomes a
    // picture.
    c_poLarge->SetProgress(poReader->GetProgress());
    c_poLarge->HideProgress();
  }
  if (bAsked) {
    TakeSnapshot(poReader);
  }
}

void KTX_WizardPageDeviceImage::TakeSnapshot(KTX_ComFileReaderGUI *p_poReader) {
  // The sensor and slot are the ones OnGetImage remembered; GetImageSensor has confirmed that this
  // sensor is still in the model.
  KTX_Sensor *poTarget = c_poImageSensor;
  const int32_t i32Slot = c_i32ImageSlot;
  auto poImage = std::make_unique<KTX_ImageJpeg>();
  KTX_Image *poBitmap = nullptr;
  // The buffer must load as JPEG and decode to a bitmap.
  if (p_poReader->GetBuffer() == nullptr || poImage->Load(p_poReader->GetBuffer()) != KTX_RC_OK ||
      poImage->GetBitmap(&poBitmap) != KTX_RC_OK) {
    // Not a picture: dropped without a word.
    c_poLarge->viewport()->update();
    return;
  }
  KTX_Image *poCopy = MakeDisplayCopy(poImage.get());
  // The unique_ptr keeps ownership until SetImage succeeds. On failure it frees the image, and the
  // display copy is deleted here.
  if (poTarget->SetImage(poImage.get(), i32Slot, true) != KTX_RC_OK) {
    delete poCopy;
    c_poLarge->viewport()->update();
    return;
  }
  // From here the sensor keeps the image.
  poImage.release();
  if (poTarget != GetSelectedSensor()) {
    // Kept with the sensor it was taken of; shown when that one is selected again.
    delete poCopy;
    StoreSnapshotEntry(poTarget, i32Slot);
    return;
  }
  // For the selected sensor the display copy goes into c_oPool. If the slot is still the sensor's
  // selected one, CommitSlot reselects it and stores the entry.
  c_oPool.Replace(poCopy, static_cast<uint32_t>(i32Slot), true);
  if (i32Slot == poTarget->GetSelectedIndex()) {
    CommitSlot(i32Slot);
    return;
  }
  // The user chose another slot meanwhile: that choice stays, the picture goes where it was asked for.
  StoreSnapshotEntry(poTarget, i32Slot);
  c_poLarge->viewport()->update();
  c_poStrip->viewport()->update();
}
