/*
 * Drives one request stream to the selected sensor: toolbar commands change the settings and the
 * playback state, and the state machine's notifications move that state on. A message supervisor's
 * end goes to FormatEnded, and a file reader's end goes to FrameEnded and then ShowFrame, which
 * puts the decoded picture into the pool the viewer shows. c_ePlayback, c_bFormatDirty and
 * c_pvBoundDevice are shared by all of these; SettleIfQuiet resets the state when the state
 * machine has nothing running although a request was expected. OnInitDialog must run before any
 * command or notification, because they use the toolbar, viewer and timer it creates.
 */
#include "pages/WizardPageVideo.h"

#include "app/ProgramSettingsWizard.h"
#include "app/WizardStrings.h"
#include "host/PageDialogs.h"
#include "host/WizardPageToolBar.h"
#include "pages/VideoCommandIcons.h"
#include "imaging/ImageFunctions.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "model/Sensor.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "runtime/BaseClass.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "viewers/ImageViewerVideo.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// Set by OnInitDialog as the state machine's message for both the file reader and the message
// supervisor classes.
constexpr uint32_t c_u32NotifyMessage = 1025;
// Text id handed to the viewer's progress display when Play starts a read.
constexpr int32_t c_i32StringReadingImage = 120;
// Text id shown with the result code when Play cannot send the display format.
constexpr int32_t c_i32StringPlaybackError = 193;
// Delay between two frames of a simulated sensor in continuous mode, started in FrameEnded.
constexpr int c_iSimulatedFrameMs = 2000;
// Both formats are filled in by WithCode with a failing result code.
constexpr const char *c_szErrorPlaying = "Error playing video: %s";
constexpr const char *c_szErrorImage = "Error reading image: %s";

// A zero iCommand marks a separator row in c_aoToolBar.
struct CommandRow {
  int iCommand;
  const char *szText;
};

// The toolbar in order; 0 is a separator.
const CommandRow c_aoToolBar[] = {
    {KTX_WizardPageVideo::c_iPlay, "Start playing video\nPlay"},
    {KTX_WizardPageVideo::c_iStop, "Stop playing video\nStop"},
    {KTX_WizardPageVideo::c_iContinuous, "Get images continuously\nContinuous"},
    {0, nullptr},
    {KTX_WizardPageVideo::c_iLeftCamera, "Display only the left camera\nDisplay Left Camera"},
    {KTX_WizardPageVideo::c_iRightCamera, "Display only the right camera\nDisplay Right Camera"},
    {KTX_WizardPageVideo::c_iBothCameras, "Display both cameras\nDisplay Both Cameras"},
    {0, nullptr},
    {KTX_WizardPageVideo::c_iDetector, "Display the detector on the video\nDisplay Detector"},
    {KTX_WizardPageVideo::c_iDetails, "Display detailed detection information\nDisplay Detailed Detection Information"},
    {KTX_WizardPageVideo::c_iStatistics, "Show detector processing statistics\nShow Processing Statistics"},
    {0, nullptr},
    {KTX_WizardPageVideo::c_iNtsc, "Set the analog video output format to NTSC\nNTSC Analog Video"},
    {KTX_WizardPageVideo::c_iPal, "Set the analog video output format to PAL\nPAL Analog Video"},
    {KTX_WizardPageVideo::c_iAnalogOff, "Turn the analog video output off\nAnalog Video Off"},
    {0, nullptr},
    {KTX_WizardPageVideo::c_iResolution, "Control the video stream resolution\nVideo Stream Resolution"},
};

// Each entry sets c_i32Resolution in OnCommand: VGA to 3, QVGA to 5, QQVGA to 6.
const CommandRow c_aoResolutionMenu[] = {
    {KTX_WizardPageVideo::c_iVga, "&Large (VGA 640x480)"},
    {KTX_WizardPageVideo::c_iQvga, "&Medium (QVGA 320x240)"},
    {KTX_WizardPageVideo::c_iQqvga, "&Small (QQVGA 160x120)"},
};

} // namespace

// Everything shown stays null until OnInitDialog; camera 0 means both cameras and resolution 3 is
// the VGA value.
KTX_WizardPageVideo::KTX_WizardPageVideo()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poViewer(nullptr), c_poToolBar(nullptr),
      c_poQualityLabel(nullptr), c_poQuality(nullptr), c_poTimer(nullptr), c_ePlayback(EPlayback::Idle),
      c_pvBoundDevice(nullptr), c_bFormatDirty(false), c_bContinuous(false), c_i32Camera(0), c_bDetails(false),
      c_bStatistics(false), c_bDetector(false), c_i32AnalogOutput(0), c_i32Resolution(3), c_i32Frames(0) {}

// The slider position is stored so the next page made restores it in OnInitDialog. The pool is
// detached from the viewer before it is cleared, because the viewer holds a pointer to c_oPool.
KTX_WizardPageVideo::~KTX_WizardPageVideo() {
  if (c_poQuality != nullptr) {
    GetProgramSettings()->c_u32VideoQuality = static_cast<uint32_t>(c_poQuality->value());
  }
  if (c_poTimer != nullptr) {
    c_poTimer->stop();
  }
  if (c_poViewer != nullptr) {
    c_poViewer->SetImagePool(nullptr);
  }
  c_oPool.Clear();
}

void KTX_WizardPageVideo::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  // The toolbar asks UpdateCommand for each button's enabled and checked state.
  c_poToolBar = new KTX_WizardPageToolBar(this, [this](int p_iCommand, bool &p_rbEnabled, bool &p_rbChecked) {
    UpdateCommand(p_iCommand, p_rbEnabled, p_rbChecked);
  });
  c_poToolBar->setIconSize(QSize(24, 24));
  for (const CommandRow &roRow : c_aoToolBar) {
    if (roRow.iCommand == 0) {
      c_poToolBar->addSeparator();
      continue;
    }
    QAction *poAction = c_poToolBar->AddCommand(roRow.iCommand, roRow.szText, KTX_VideoCommandIcons::ForCommand(roRow.iCommand));
    // Play, Stop and Resolution are one-shot actions; every other command toggles or selects and
    // shows a check mark.
    poAction->setCheckable(roRow.iCommand != c_iPlay && roRow.iCommand != c_iStop && roRow.iCommand != c_iResolution);
    const int iCommand = roRow.iCommand;
    QObject::connect(poAction, &QAction::triggered, this, [this, iCommand] { OnCommand(iCommand); });
    if (iCommand == c_iResolution) {
      // The resolution button has a drop-down arrow with the resolution menu.
      auto *poMenu = new QMenu(this);
      for (const CommandRow &roItem : c_aoResolutionMenu) {
        QAction *poItem = poMenu->addAction(roItem.szText);
        poItem->setData(roItem.iCommand);
        poItem->setStatusTip(roItem.szText);
        poItem->setCheckable(true);
        const int iItem = roItem.iCommand;
        QObject::connect(poItem, &QAction::triggered, this, [this, iItem] { OnCommand(iItem); });
      }
      // Menu items are refreshed just before the menu opens, so QVGA and QQVGA stay disabled
      // unless a single camera is chosen and the address can stream.
      QObject::connect(poMenu, &QMenu::aboutToShow, this, [this, poMenu] {
        for (QAction *poItem : poMenu->actions()) {
          bool bEnabled = true;
          bool bChecked = false;
          UpdateCommand(poItem->data().toInt(), bEnabled, bChecked);
          poItem->setEnabled(bEnabled);
          poItem->setChecked(bChecked);
        }
      });
      poAction->setMenu(poMenu);
      // With MenuButtonPopup, clicking the button runs c_iResolution, which cycles the resolution,
      // while the arrow opens the menu.
      if (auto *poButton = qobject_cast<QToolButton *>(c_poToolBar->widgetForAction(poAction))) {
        poButton->setPopupMode(QToolButton::MenuButtonPopup);
      }
    }
  }
  c_poToolBar->show();

  c_poViewer = new KTX_ImageViewerVideo(this, c_i32ViewerId);
  c_poViewer->SetVerticalScale(2, false);
  c_poViewer->AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                       KTX_ImageViewer::c_u32StyleFixedSlots);
  c_poViewer->SetTextBelow();
  c_poViewer->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  c_poViewer->setLineWidth(1);
  c_poViewer->setFont(font());
  c_poViewer->SetEmptyText(GetWizardString(116));
  c_poViewer->SetCamera(c_i32Camera);
  c_poViewer->SetImagePool(&c_oPool);

  c_poQualityLabel = new QLabel("&Quality:", this);
  c_poQuality = new QSlider(Qt::Horizontal, this);
  c_poQuality->setRange(0, 20);
  c_poQuality->setTickPosition(QSlider::TicksBelow);
  c_poQualityLabel->setBuddy(c_poQuality);
  // A stored value outside the slider's 0 to 20 range is ignored and the slider keeps its default.
  const uint32_t u32Saved = GetProgramSettings()->c_u32VideoQuality;
  if (u32Saved <= 20) {
    c_poQuality->setValue(static_cast<int>(u32Saved));
  }
  PlaceControls();

  c_poTimer = new QTimer(this);
  // Single shot: FrameEnded starts the timer again for each simulated frame, so a stopped loop
  // leaves no timer running.
  c_poTimer->setSingleShot(true);
  // A coarse timer may fire up to 5 % early: a simulated sensor's pictures come
  // no sooner than every two seconds.
  c_poTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(c_poTimer, &QTimer::timeout, this, [this] { OnTimer(); });

  KTX_StateMachineGUI *poMachine = GetStateMachine();
  poMachine->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, c_u32NotifyMessage);
  poMachine->SetMessage(KTX_BASE_CLASS_MESSAGE_SUPERVISOR, c_u32NotifyMessage);
}

// Stacks the toolbar, the viewer, the label and the slider with iGap between them; the viewer
// takes what is left. Example: height 400, bar 30, gap 4, label 16, slider 20 gives iTop 34 and a
// viewer 400-34-4-16-4-20-4 = 318 high. Sizes below zero clamp to 0.
void KTX_WizardPageVideo::PlaceControls() {
  const int iGap = 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  const int iMargin = 2 * QFontMetrics(font()).averageCharWidth();
  const int iBarHeight = c_poToolBar->sizeHint().height();
  c_poToolBar->setGeometry(0, 0, width(), iBarHeight);
  const int iLabelHeight = c_poQualityLabel->sizeHint().height();
  const int iSliderHeight = c_poQuality->sizeHint().height();
  const int iTop = iBarHeight + iGap;
  const int iViewerHeight = std::max(0, height() - iTop - iGap - iLabelHeight - iGap - iSliderHeight - iGap);
  const int iWidth = std::max(0, width() - 2 * iMargin);
  c_poViewer->setGeometry(iMargin, iTop, iWidth, iViewerHeight);
  c_poQualityLabel->setGeometry(iMargin, iTop + iViewerHeight + iGap, iWidth, iLabelHeight);
  c_poQuality->setGeometry(iMargin, iTop + iViewerHeight + iGap + iLabelHeight + iGap, iWidth, iSliderHeight);
  BindExpression(c_i32ToolBarId, "CX", c_poToolBar);
  BindExpression(c_i32ViewerId, "CX+CY", c_poViewer);
  BindExpression(c_i32QualityLabelId, "Y+CX", c_poQualityLabel);
  BindExpression(c_i32QualityId, "Y+CX", c_poQuality);
}

// Format, Finishing and Stopping still have a request on its way but do not count as playing.
bool KTX_WizardPageVideo::IsPlaying() const {
  return c_ePlayback == EPlayback::Starting || c_ePlayback == EPlayback::Frame || c_ePlayback == EPlayback::Waiting;
}

// Starting becomes Format, so FormatEnded goes idle on the reply instead of asking for a frame.
// Frame becomes Finishing, so the frame is still shown. Waiting has nothing on its way, so only
// the timer needs stopping.
bool KTX_WizardPageVideo::Leave() {
  // The request on its way ends on its own; none follows it.
  switch (c_ePlayback) {
  case EPlayback::Starting:
    c_ePlayback = EPlayback::Format;
    break;
  case EPlayback::Frame:
    c_ePlayback = EPlayback::Finishing;
    break;
  case EPlayback::Waiting:
    c_poTimer->stop();
    c_ePlayback = EPlayback::Idle;
    break;
  default:
    break;
  }
  return KTX_WizardPage::Leave();
}

void KTX_WizardPageVideo::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  // Only a changed sensor selection matters, and only once the controls exist.
  if (p_i32Kind != KTX_MODEL_KIND_SENSOR || p_i32Type != KTX_MODEL_CHANGED || c_poViewer == nullptr) {
    return;
  }
  // The stream belonged to the sensor that was selected: it stops, and what it
  // showed of its progress goes with it.
  c_bFormatDirty = false;
  if (c_poTimer != nullptr) {
    c_poTimer->stop();
  }
  c_poViewer->HideProgress();
  // Idle and Waiting have no request out. Every other state stops the old sensor's request and
  // waits in Stopping for its end.
  if (c_ePlayback == EPlayback::Idle || c_ePlayback == EPlayback::Waiting) {
    c_ePlayback = EPlayback::Idle;
  } else {
    c_ePlayback = EPlayback::Stopping;
    StopOperations();
  }
  // If StopOperations left nothing running, no end will come and the state goes to Idle now.
  SettleIfQuiet();
  if (c_poToolBar != nullptr) {
    c_poToolBar->UpdateButtons();
  }
}

// Slider 0 to 20 becomes quality 0 to 100; for example, position 12 asks for 60. Without a slider
// the quality is 0.
int32_t KTX_WizardPageVideo::GetRequestedQuality() const {
  return c_poQuality != nullptr ? c_poQuality->value() * 5 : 0;
}

KTX_VideoDisplayFormat KTX_WizardPageVideo::MakeDisplayFormat() const {
  KTX_VideoDisplayFormat oFormat;
  // Camera 0 (both) is sent as 3; 1 and 2 are sent as they are.
  oFormat.i32Camera = c_i32Camera == 1 || c_i32Camera == 2 ? c_i32Camera : 3;
  oFormat.i32Statistics = c_bStatistics ? 1 : 0;
  // Details set bit 1 and detector bit 2, so both give 3.
  oFormat.i32OverlayFlags = (c_bDetails ? 1 : 0) | (c_bDetector ? 2 : 0);
  oFormat.i32AnalogFormat = c_i32AnalogOutput;
  // These four stream values are fixed whatever the settings are.
  oFormat.i32StreamFrameLimit = 409600;
  oFormat.i32StreamRate = 8;
  oFormat.ai32StreamRatio[0] = 1;
  oFormat.ai32StreamRatio[1] = 4;
  oFormat.i32Resolution = c_i32Resolution;
  return oFormat;
}

// Clears the dirty flag first, because the format sent carries every current setting, and binds
// the stream to this sensor's device so only its reader's notifications are handled. The playback
// state is left to the caller.
int32_t KTX_WizardPageVideo::SendDisplayFormat() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor == nullptr) {
    return KTX_RC_INVALID_CALL;
  }
  c_bFormatDirty = false;
  c_pvBoundDevice = poSensor->GetDeviceState();
  return poSensor->SetVideoDisplayFormat(MakeDisplayFormat(), GetStateMachine());
}

// OK and IN_PROGRESS both count as started; any other code ends playback with a warning.
bool KTX_WizardPageVideo::RequestFrame() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  if (poSensor == nullptr) {
    c_ePlayback = EPlayback::Idle;
    return false;
  }
  c_pvBoundDevice = poSensor->GetDeviceState();
  const int32_t i32Result = poSensor->GetSnapshot(GetStateMachine(), GetRequestedQuality());
  if (i32Result != KTX_RC_OK && i32Result != KTX_RC_IN_PROGRESS) {
    c_ePlayback = EPlayback::Idle;
    CPageDialogs::Message(this, WithCode(c_szErrorPlaying, i32Result), QMessageBox::Warning);
    return false;
  }
  c_ePlayback = EPlayback::Frame;
  return true;
}

void KTX_WizardPageVideo::SettingChanged() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  // Simulated sensors never receive a display format.
  if (poSensor == nullptr || poSensor->IsSimulated()) {
    return;
  }
  switch (c_ePlayback) {
  case EPlayback::Idle:
    // Idle sends the change at once. Any other state except Stopping marks it dirty, so it is sent
    // when the request on its way ends.
    if (SendDisplayFormat() == KTX_RC_OK) {
      c_ePlayback = EPlayback::Format;
    }
    break;
  case EPlayback::Stopping:
    // The new sensor is told at Play.
    break;
  default:
    c_bFormatDirty = true;
    break;
  }
}

// Format with dirty settings sends them again and stays in Format; otherwise, or if sending fails,
// it goes Idle. Starting with dirty settings resends and stays Starting; otherwise it asks for the
// frame. Stopping ends the old sensor's reply.
void KTX_WizardPageVideo::FormatEnded() {
  switch (c_ePlayback) {
  case EPlayback::Format:
    // The settings changed meanwhile: this reply's work is done by the next one's.
    if (!c_bFormatDirty || SendDisplayFormat() != KTX_RC_OK) {
      c_ePlayback = EPlayback::Idle;
    }
    break;
  case EPlayback::Starting:
    if (c_bFormatDirty && SendDisplayFormat() == KTX_RC_OK) {
      break;
    }
    RequestFrame();
    break;
  case EPlayback::Stopping:
    c_ePlayback = EPlayback::Idle;
    break;
  default:
    break;
  }
}

// Settings changed during the last frame are sent here, leaving the stream in Format instead of
// Idle.
void KTX_WizardPageVideo::EndPlayback(bool p_bSimulated) {
  c_ePlayback = EPlayback::Idle;
  if (c_bFormatDirty && !p_bSimulated && SendDisplayFormat() == KTX_RC_OK) {
    c_ePlayback = EPlayback::Format;
  }
}

// In continuous mode each ended frame starts the next request. Simulated sensors wait on the
// timer, and pending settings go first as a format whose reply asks for the frame.
void KTX_WizardPageVideo::FrameEnded() {
  KTX_Sensor *poSensor = GetSelectedSensor();
  const bool bSimulated = poSensor != nullptr && poSensor->IsSimulated();
  switch (c_ePlayback) {
  case EPlayback::Frame:
    if (!c_bContinuous) {
      // A single picture; a change made meanwhile is sent now.
      EndPlayback(bSimulated);
    } else if (bSimulated) {
      c_ePlayback = EPlayback::Waiting;
      c_poTimer->start(c_iSimulatedFrameMs);
    } else if (c_bFormatDirty && SendDisplayFormat() == KTX_RC_OK) {
      // Its reply asks for the next frame.
      c_ePlayback = EPlayback::Starting;
    } else {
      RequestFrame();
    }
    break;
  case EPlayback::Finishing:
    EndPlayback(bSimulated);
    break;
  case EPlayback::Stopping:
    c_ePlayback = EPlayback::Idle;
    break;
  default:
    break;
  }
}

// The state says a request is on its way, but the state machine runs nothing, so its end will
// never come. Only in Stopping is that expected, so no warning is logged there. Waiting is
// excluded because it has no request out by design.
void KTX_WizardPageVideo::SettleIfQuiet() {
  if (c_ePlayback != EPlayback::Idle && c_ePlayback != EPlayback::Waiting && !IsRunning()) {
    if (c_ePlayback != EPlayback::Stopping) {
      KTX_LOG(KTX_WARNING, "Aim Sensor: a request ended unheard");
    }
    c_ePlayback = EPlayback::Idle;
  }
}

void KTX_WizardPageVideo::UpdateRunning() {
  KTX_WizardPage::UpdateRunning();
  SettleIfQuiet();
}

// Runs the same enabled check as the buttons, so a disabled command called directly does nothing.
void KTX_WizardPageVideo::OnCommand(int p_iCommand) {
  KTX_Sensor *poSensor = GetSelectedSensor();
  bool bEnabled = true;
  bool bChecked = false;
  UpdateCommand(p_iCommand, bEnabled, bChecked);
  if (!bEnabled) {
    return;
  }
  switch (p_iCommand) {
  case c_iPlay: {
    // Settles first, so the state left by a lost request cannot block Play.
    SettleIfQuiet();
    if (IsPlaying() || c_ePlayback == EPlayback::Stopping || poSensor == nullptr) {
      return;
    }
    // Finishing: the frame still on its way goes back to Frame. Marking a real sensor dirty makes
    // FrameEnded send the settings before the next frame.
    if (c_ePlayback == EPlayback::Finishing) {
      // The frame on its way carries on the loop; the settings go first after it.
      c_bFormatDirty = !poSensor->IsSimulated();
      c_ePlayback = EPlayback::Frame;
    } else if (c_ePlayback == EPlayback::Format) {
      c_ePlayback = EPlayback::Starting;
    } else if (poSensor->IsSimulated()) {
      if (!RequestFrame()) {
        return;
      }
    } else {
      const int32_t i32Result = SendDisplayFormat();
      if (i32Result != KTX_RC_OK) {
        CPageDialogs::Message(this, WithCode(GetWizardString(c_i32StringPlaybackError), i32Result),
                              QMessageBox::Warning);
        return;
      }
      c_ePlayback = EPlayback::Starting;
    }
    c_poViewer->SetSelection(0);
    c_poViewer->ShowProgress(c_i32StringReadingImage, 0, 100);
    c_poToolBar->UpdateButtons();
    return;
  }
  // Stop while Idle sends the settings again; in Format it marks them dirty so the reply sends
  // them again. Starting drops the coming frame, Frame lets the frame finish, and Waiting just
  // stops the timer.
  case c_iStop:
    switch (c_ePlayback) {
    case EPlayback::Idle:
      // Stopped already: the sensor is told the settings again.
      if (poSensor != nullptr && !poSensor->IsSimulated() && SendDisplayFormat() == KTX_RC_OK) {
        c_ePlayback = EPlayback::Format;
      }
      break;
    case EPlayback::Format:
      c_bFormatDirty = true;
      break;
    case EPlayback::Starting:
      // No frame follows: nothing is being read any more.
      c_ePlayback = EPlayback::Format;
      c_poViewer->HideProgress();
      break;
    case EPlayback::Frame:
      c_ePlayback = EPlayback::Finishing;
      break;
    case EPlayback::Waiting:
      c_poTimer->stop();
      c_ePlayback = EPlayback::Idle;
      break;
    default:
      break;
    }
    c_poToolBar->UpdateButtons();
    return;
  // Setting commands fall through to SettingChanged, which sends them now or after the request on
  // its way.
  case c_iContinuous:
    c_bContinuous = !c_bContinuous;
    break;
  case c_iDetector:
    c_bDetector = !c_bDetector;
    break;
  case c_iDetails:
    c_bDetails = !c_bDetails;
    break;
  case c_iStatistics:
    c_bStatistics = !c_bStatistics;
    break;
  case c_iLeftCamera:
  case c_iRightCamera:
  case c_iBothCameras:
    // Resolution goes back to 3 because 5 and 6 are enabled only for a single camera.
    c_i32Camera = p_iCommand == c_iLeftCamera ? 1 : p_iCommand == c_iRightCamera ? 2 : 0;
    c_i32Resolution = 3;
    c_poViewer->SetCamera(c_i32Camera);
    c_poViewer->RecalcLayout();
    c_poViewer->viewport()->update();
    update();
    break;
  case c_iNtsc:
    c_i32AnalogOutput = 1;
    break;
  case c_iPal:
    c_i32AnalogOutput = 3;
    break;
  case c_iAnalogOff:
    c_i32AnalogOutput = 0;
    break;
  case c_iVga:
    c_i32Resolution = 3;
    break;
  case c_iQvga:
    c_i32Resolution = 5;
    break;
  case c_iQqvga:
    c_i32Resolution = 6;
    break;
  case c_iResolution:
    // Cycles 3, 5, 6, 3, and any other value to 5; with both cameras the click is ignored and
    // nothing is sent.
    if (c_i32Camera != 1 && c_i32Camera != 2) {
      return;
    }
    c_i32Resolution = c_i32Resolution == 3 ? 5 : c_i32Resolution == 5 ? 6 : c_i32Resolution == 6 ? 3 : 5;
    break;
  default:
    return;
  }
  SettingChanged();
  c_poToolBar->UpdateButtons();
}

// Streaming is possible only for an Ethernet or offline address, and PAL only when the device
// reports analog video output. p_rbChecked is left as the caller set it for Play, Stop and
// Resolution.
void KTX_WizardPageVideo::UpdateCommand(int p_iCommand, bool &p_rbEnabled, bool &p_rbChecked) {
  KTX_Sensor *poSensor = GetSelectedSensor();
  bool bStreamable = false;
  bool bAnalogPal = false;
  if (poSensor != nullptr && poSensor->GetDeviceState() != nullptr) {
    KTX_DeviceAddress oAddress;
    oAddress.SetStackVariable();
    poSensor->GetDeviceState()->GetAddress(oAddress);
    bStreamable = oAddress.GetKind() == KTX_ADDRESS_ETHERNET || oAddress.GetKind() == KTX_ADDRESS_OFFLINE;
    bAnalogPal = poSensor->GetDeviceState()->GetAnalogVideoOutput();
  }
  const bool bSingleCamera = c_i32Camera == 1 || c_i32Camera == 2;
  p_rbEnabled = true;
  switch (p_iCommand) {
  case c_iPlay:
    // Not until the end of a stopped sensor's request has come back.
    p_rbEnabled = c_ePlayback != EPlayback::Stopping || !IsRunning();
    break;
  case c_iContinuous:
    p_rbChecked = c_bContinuous;
    break;
  case c_iLeftCamera:
    p_rbChecked = c_i32Camera == 1;
    break;
  case c_iRightCamera:
    p_rbChecked = c_i32Camera == 2;
    break;
  case c_iBothCameras:
    p_rbChecked = c_i32Camera == 0;
    break;
  case c_iDetector:
    p_rbChecked = c_bDetector;
    break;
  case c_iDetails:
    p_rbChecked = c_bDetails;
    break;
  case c_iStatistics:
    p_rbChecked = c_bStatistics;
    break;
  case c_iNtsc:
    p_rbChecked = c_i32AnalogOutput == 1;
    break;
  case c_iPal:
    p_rbChecked = c_i32AnalogOutput == 3;
    p_rbEnabled = bAnalogPal;
    break;
  case c_iAnalogOff:
    p_rbChecked = c_i32AnalogOutput == 0;
    break;
  case c_iResolution:
    p_rbEnabled = bStreamable;
    break;
  case c_iVga:
    p_rbChecked = c_i32Resolution == 3;
    p_rbEnabled = bStreamable;
    break;
  case c_iQvga:
  case c_iQqvga:
    p_rbChecked = c_i32Resolution == (p_iCommand == c_iQvga ? 5 : 6);
    p_rbEnabled = bStreamable && bSingleCamera;
    break;
  default:
    break;
  }
}

// Acts only in Waiting, so a timeout after Stop or a sensor change does nothing.
void KTX_WizardPageVideo::OnTimer() {
  c_poTimer->stop();
  if (c_ePlayback == EPlayback::Waiting) {
    RequestFrame();
  }
}

// The picture is replaced and counted only if loading, the bitmap, and SideBySide all succeed. The
// viewer is redrawn only when a new picture went in.
void KTX_WizardPageVideo::ShowFrame(KTX_Buffer *p_poBuffer) {
  KTX_Image *poBitmap = nullptr;
  KTX_Image *poCopy = nullptr;
  // An undecodable frame leaves the old picture.
  if (p_poBuffer != nullptr && c_oJpeg.Load(p_poBuffer) == KTX_RC_OK && c_oJpeg.GetBitmap(&poBitmap) == KTX_RC_OK &&
      SideBySide(&c_oJpeg, &poCopy) == KTX_RC_OK) {
    c_oPool.Replace(poCopy, 0, true);
    ++c_i32Frames;
  }
  if (c_poViewer->GetSelection() < 0) {
    c_poViewer->SetSelection(0);
  }
  if (poCopy != nullptr) {
    c_poViewer->RecalcLayout();
    c_poViewer->viewport()->update();
  }
}

void KTX_WizardPageVideo::OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State,
                                                     int32_t p_i32Result) {
  // The page sends no other single messages than the display format, one at a time.
  if (dynamic_cast<KTX_MessageSupervisor *>(p_poChild) != nullptr) {
    FormatEnded();
    c_poToolBar->UpdateButtons();
    return;
  }
  auto *poReader = dynamic_cast<KTX_ComFileReaderGUI *>(p_poChild);
  if (poReader == nullptr || poReader->GetDevice() != c_pvBoundDevice) {
    return;
  }
  // A stopped sensor's request is only awaited: nothing of it is shown.
  const bool bShown = c_ePlayback != EPlayback::Stopping;
  // Failed or aborted reads end playback and drop pending settings; the error shows in the
  // progress text unless the sensor was stopped.
  const KTX_ComFileReaderGUI::EReport eReport = KTX_ComFileReaderGUI::Report(p_i32State, p_i32Result);
  if (eReport == KTX_ComFileReaderGUI::EReport::Failed || eReport == KTX_ComFileReaderGUI::EReport::Aborted) {
    if (bShown) {
      c_poViewer->SetProgressText(100, WithCode(c_szErrorImage, p_i32Result).toStdString());
    }
    c_ePlayback = EPlayback::Idle;
    c_bFormatDirty = false;
    c_poToolBar->UpdateButtons();
    return;
  }
  if (eReport == KTX_ComFileReaderGUI::EReport::UnderWay) {
    if (bShown) {
      c_poViewer->SetProgress(poReader->GetProgress());
    }
    return;
  }
  // Intermediate notifications that do not finish the child are ignored.
  if (!GetStateMachine()->IsChildDone(p_poChild, p_i32State)) {
    return;
  }
  const bool bDone = eReport == KTX_ComFileReaderGUI::EReport::Done;
  if (bDone && bShown) {
    c_poViewer->SetProgress(poReader->GetProgress());
  }
  // FrameEnded runs first, so the next request is already on its way while the frame is decoded
  // and shown.
  FrameEnded();
  // Only snapshot files are displayed.
  if (bDone && bShown && poReader->GetFileId() == KTX_ComFileReaderGUI::c_u32FileSnapshot) {
    ShowFrame(poReader->GetBuffer());
  }
  c_poToolBar->UpdateButtons();
}
