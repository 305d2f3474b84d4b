// The Aim Sensor page's picture loop against the sensor emulator and with a
// simulated sensor, on the offscreen platform.

#include "PicturePagesSupport.h"
#include "TestSensor.h"

#include "host/WizardPageToolBar.h"
#include "imaging/BufferImage.h"
#include "operations/StateMachineGUI.h"
#include "pages/WizardPageVideo.h"
#include "sensor-sim/SimSnapshot.h"
#include "viewers/ImageViewerVideo.h"

#include <QAction>
#include <QImage>
#include <QSlider>

#include <chrono>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Starts the emulator with the given sensors, by default one, and opens the Aim Sensor page; it
// keeps the page and its sensor so that the tests and Quiet() can reach them.
struct AimSensor {
  explicit AimSensor(std::vector<KTX_SimSensorConfig> p_voSensors = {EmulatedWizard::Sensor(1)}) {
    EXPECT_TRUE(emulated.Start(p_voSensors));
  }
  KTX_WizardPageVideo *Open(KTX_Sensor *p_poSensor = nullptr) {
    // With no sensor given, the emulator's sensor at index 0 is added; a sensor that is given is
    // added to the model and selected by hand before the page opens.
    sensor = p_poSensor != nullptr ? p_poSensor : emulated.AddSensor(0);
    if (p_poSensor != nullptr) {
      emulated.wizard.Model()->AddSensor(p_poSensor);
      emulated.wizard.Model()->SelectSensor(p_poSensor);
    }
    EXPECT_TRUE(emulated.Go("Aim Sensor"));
    page = emulated.Find<KTX_WizardPageVideo>();
    return page;
  }
  // Counts and the last display format the emulator recorded for its sensor at index 0 only; tests
  // that use two sensors call GetStatus with an index of their own.
  KTX_SimSensorStatus Status() const { return emulated.sim->GetStatus(0); }
  // Waits until no request of the page is outstanding and every notification was handled.
  bool Quiet() {
    // Both counts must reach zero: no child operation running and no queued notification; after 20
    // s it gives up and returns false.
    return ProcessEventsUntil([&] { return page->GetStateMachine()->GetChildCount() == 0 &&
                                           page->GetStateMachine()->GetPendingCount() == 0; }, 20000);
  }

  EmulatedWizard emulated;
  DialogAnswers answers;
  KTX_Sensor *sensor = nullptr;
  KTX_WizardPageVideo *page = nullptr;
};

// The frame's raw JPEG bytes, or empty when it holds no buffer, so that they can be compared byte
// for byte with the emulator's own encoding.
Bytes FrameBytes(const KTX_ImageJpeg &p_roFrame) {
  const uint8_t *data = p_roFrame.GetData() != nullptr ? p_roFrame.GetData()->GetData() : nullptr;
  return data != nullptr ? Bytes(data, data + p_roFrame.GetDataSize()) : Bytes();
}

// Clicks the toolbar button of p_iCommand.
void ClickCommand(KTX_WizardPageVideo *p_poPage, int p_iCommand) {
  // Each action's data holds its command number; a real mouse click goes through the toolbar
  // button the way a user does, unlike calling OnCommand directly. The point (4, middle) lies just
  // inside the button's left edge.
  for (QAction *action : p_poPage->GetToolBar()->actions()) {
    if (action->data().toInt() == p_iCommand) {
      QWidget *button = p_poPage->GetToolBar()->widgetForAction(action);
      // A fatal assertion in this void helper only leaves the helper; the calling test carries on.
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
      return;
    }
  }
  // Reached only when no action carries the command.
  ADD_FAILURE() << "no command " << p_iCommand;
}

// Asks the page for the state that the toolbar would show, keeping only whether the command is
// enabled.
bool CommandEnabled(KTX_WizardPageVideo *p_poPage, int p_iCommand) {
  bool enabled = false;
  bool checked = false;
  p_poPage->UpdateCommand(p_iCommand, enabled, checked);
  return enabled;
}

} // namespace

TEST(AimSensorPage, PlaySendsTheDisplayFormatThenShowsOnePicture) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open();
  ASSERT_NE(page, nullptr);
  // The slider's position is not the requested quality: at 20 the page still asks for 100, which
  // the encoding compared below depends on.
  page->GetQualitySlider()->setValue(20);
  EXPECT_EQ(page->GetRequestedQuality(), 100);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  EXPECT_TRUE(page->IsPlaying());
  // OnCommand sets the progress text at once, before any event is processed.
  EXPECT_EQ(page->GetViewer()->GetProgressText(), "Reading image...");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 1; }, 20000));
  ASSERT_TRUE(aim.Quiet());
  // Not continuous: one picture, then stopped.
  EXPECT_FALSE(page->IsPlaying());
  // One picture and one display format served: Play sends the format, then asks for a single
  // picture.
  EXPECT_EQ(aim.Status().u32SnapshotCount, 1u);
  EXPECT_EQ(aim.Status().u32DisplayFormatCount, 1u);
  EXPECT_EQ(aim.Status().vu32DisplayFormat, page->MakeDisplayFormat().GetValues());
  // Both cameras: no resolution item (22) in either display's part.
  const std::vector<uint32_t> both = aim.Status().vu32DisplayFormat;
  // Only the first sixteen values are compared here; the whole list was compared with
  // MakeDisplayFormat above.
  const std::vector<uint32_t> head = {1, 17, 0, 8, 260, 16, 2, 20, 40, 3, 21, 20, 40, 4, 21, 0};
  ASSERT_GE(both.size(), head.size());
  EXPECT_EQ(std::vector<uint32_t>(both.begin(), both.begin() + static_cast<long>(head.size())), head);
  // The picture as sent, at quality 100, shown with both cameras side by side.
  const KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  Bytes expected;
  // Encode's third argument is the zero-based number of the snapshot served (0 here, 1 and 2 in
  // later calls), and the fourth is the quality, so each expected picture matches exactly one
  // request.
  ASSERT_EQ(KTX_SimSnapshot::Encode(config.i32SnapshotWidth, config.i32SnapshotHeight, 0, 100, expected), KTX_RC_OK);
  EXPECT_EQ(FrameBytes(page->GetLastFrame()), expected);
  ASSERT_NE(page->GetDisplayPool().Get(0), nullptr);
  // Twice the snapshot width because both cameras are shown side by side.
  EXPECT_EQ(page->GetDisplayPool().Get(0)->GetWidth(), 2 * config.i32SnapshotWidth);

  // Quality 0 asks for the lowest quality.
  page->GetQualitySlider()->setValue(0);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 2; }, 20000));
  // The second snapshot served, index 1, at quality 0.
  ASSERT_EQ(KTX_SimSnapshot::Encode(config.i32SnapshotWidth, config.i32SnapshotHeight, 1, 0, expected), KTX_RC_OK);
  EXPECT_EQ(FrameBytes(page->GetLastFrame()), expected);
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

TEST(AimSensorPage, LeavingThePageStopsTheLoopWithinOnePicture) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open();
  // Continuous is switched on before Play, so the loop keeps asking for pictures until it is
  // stopped.
  page->OnCommand(KTX_WizardPageVideo::c_iContinuous);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  // Three frames prove that the loop really repeats before the page is left.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() >= 3; }, 30000));
  const uint32_t servedBefore = aim.Status().u32SnapshotCount;
  ASSERT_TRUE(aim.emulated.Go("Front Panel"));
  EXPECT_FALSE(page->IsPlaying());
  // The request in flight may still complete; none follows it.
  ASSERT_TRUE(aim.Quiet());
  // At most one more: the request that was already sent when the page was left.
  EXPECT_LE(aim.Status().u32SnapshotCount, servedBefore + 1);
  const uint32_t servedAfter = aim.Status().u32SnapshotCount;
  const int32_t shown = page->GetFrameCount();
  // Another turn of events starts nothing.
  ProcessEventsUntil([&] { return page->GetStateMachine()->GetChildCount() > 0; }, 300);
  EXPECT_EQ(page->GetStateMachine()->GetChildCount(), 0);
  EXPECT_EQ(aim.Status().u32SnapshotCount, servedAfter);
  // The last picture stays.
  EXPECT_EQ(page->GetFrameCount(), shown);
  EXPECT_NE(page->GetDisplayPool().Get(0), nullptr);
}

TEST(AimSensorPage, AFormatChangeWhilePlayingIsSentAfterTheRunningFrame) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open();
  page->OnCommand(KTX_WizardPageVideo::c_iContinuous);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() >= 1; }, 20000));
  const uint32_t formats = aim.Status().u32DisplayFormatCount;
  // Two changes while a frame runs; they must reach the sensor as one display format after that
  // frame.
  page->OnCommand(KTX_WizardPageVideo::c_iLeftCamera);
  page->OnCommand(KTX_WizardPageVideo::c_iQqvga);
  EXPECT_TRUE(page->IsFormatChangePending());
  EXPECT_EQ(aim.Status().u32DisplayFormatCount, formats) << "nothing is sent while a frame runs";
  // After the running frame: one format with the left camera at QQVGA, then
  // pictures of that size: a 160 x 120 frame of two 160 x 60 fields.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetDisplayPool().Get(0) != nullptr &&
                                              page->GetDisplayPool().Get(0)->GetWidth() == 2 * 160 &&
                                              page->GetLastFrame().GetHeight() == 2 * 60; }, 20000));
  EXPECT_FALSE(page->IsFormatChangePending());
  // Exactly one more format: the two changes were merged into it.
  EXPECT_EQ(aim.Status().u32DisplayFormatCount, formats + 1);
  // The expected values: camera 1, the left one, at resolution 6, which the QQVGA command sets;
  // every other field keeps the value a fresh KTX_VideoDisplayFormat has.
  KTX_VideoDisplayFormat left;
  left.i32Camera = 1;
  left.i32Resolution = 6;
  EXPECT_EQ(aim.Status().vu32DisplayFormat, left.GetValues());
  EXPECT_EQ(page->GetViewer()->GetCamera(), KTX_ImageViewerVideo::c_i32CameraLeft);

  // Stopped, a change is sent at once, and Stop while stopped sends the format again.
  page->OnCommand(KTX_WizardPageVideo::c_iStop);
  ASSERT_TRUE(aim.Quiet());
  const uint32_t stopped = aim.Status().u32DisplayFormatCount;
  // Toggling the detector while stopped sends a format without Play.
  page->OnCommand(KTX_WizardPageVideo::c_iDetector);
  ASSERT_TRUE(ProcessEventsUntil([&] { return aim.Status().u32DisplayFormatCount == stopped + 1; }));
  page->OnCommand(KTX_WizardPageVideo::c_iStop);
  ASSERT_TRUE(ProcessEventsUntil([&] { return aim.Status().u32DisplayFormatCount == stopped + 2; }));
  // The detector shows up as overlay flags 2 on the otherwise unchanged left-camera QQVGA format.
  left.i32OverlayFlags = 2;
  EXPECT_EQ(aim.Status().vu32DisplayFormat, left.GetValues());
  ASSERT_TRUE(aim.Quiet());
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

TEST(AimSensorPage, CommandStatesFollowTheCameraTheLinkAndTheAnalogOutput) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open();
  // The pair (enabled, checked), as the toolbar would show the command.
  auto state = [&](int command) {
    bool enabled = false;
    bool checked = false;
    page->UpdateCommand(command, enabled, checked);
    return std::make_pair(enabled, checked);
  };
  using W = KTX_WizardPageVideo;
  // Both cameras: only VGA.
  EXPECT_EQ(state(W::c_iBothCameras), std::make_pair(true, true));
  EXPECT_EQ(state(W::c_iVga), std::make_pair(true, true));
  EXPECT_FALSE(state(W::c_iQvga).first);
  EXPECT_FALSE(state(W::c_iQqvga).first);
  EXPECT_TRUE(state(W::c_iResolution).first);
  // The resolution button cycles only with one camera.
  page->OnCommand(W::c_iResolution);
  // With both cameras the press leaves the resolution at 3, VGA, the only one that command state
  // allows.
  EXPECT_EQ(page->GetResolution(), 3);
  page->OnCommand(W::c_iRightCamera);
  EXPECT_EQ(state(W::c_iRightCamera), std::make_pair(true, true));
  // With one camera each press moves 3 to 5, 5 to 6, and 6 back to 3.
  for (int32_t next : {5, 6, 3, 5}) {
    page->OnCommand(W::c_iResolution);
    EXPECT_EQ(page->GetResolution(), next);
  }
  EXPECT_TRUE(state(W::c_iQqvga).first);
  // A camera choice resets the resolution to VGA.
  page->OnCommand(W::c_iLeftCamera);
  EXPECT_EQ(page->GetResolution(), 3);
  // PAL needs a sensor that reports an analog video output.
  aim.sensor->GetDeviceState()->SetAnalogVideoOutput(false);
  EXPECT_FALSE(state(W::c_iPal).first);
  aim.sensor->GetDeviceState()->SetAnalogVideoOutput(true);
  EXPECT_TRUE(state(W::c_iPal).first);
  page->OnCommand(W::c_iPal);
  EXPECT_EQ(state(W::c_iPal), std::make_pair(true, true));
  EXPECT_EQ(state(W::c_iAnalogOff), std::make_pair(true, false));
  // The PAL choice appears as analog format 3.
  EXPECT_EQ(page->MakeDisplayFormat().i32AnalogFormat, 3);
  // Toggles show pressed.
  for (int command : {W::c_iContinuous, W::c_iDetector, W::c_iDetails, W::c_iStatistics}) {
    EXPECT_FALSE(state(command).second) << command;
    page->OnCommand(command);
    EXPECT_TRUE(state(command).second) << command;
  }
  // Detector and details together give overlay flags 3 (the detector alone gave 2 above);
  // statistics gives 1.
  EXPECT_EQ(page->MakeDisplayFormat().i32OverlayFlags, 3);
  EXPECT_EQ(page->MakeDisplayFormat().i32Statistics, 1);

  // A sensor on a serial line cannot change the stream resolution.
  KTX_DeviceAddress serial;
  serial.SetStackVariable();
  ASSERT_EQ(serial.Parse("COM3"), KTX_RC_OK);
  // A device state whose address is the COM3 port name makes a sensor on a serial line.
  auto *device = new KTX_DeviceState(false);
  device->SetAddress(serial);
  auto *onSerial = new KTX_Sensor(device);
  device->Delete();
  // Selecting the serial sensor changes the page's command states without the page being opened
  // again.
  aim.emulated.wizard.Model()->AddSensor(onSerial);
  aim.emulated.wizard.Model()->SelectSensor(onSerial);
  for (int command : {W::c_iResolution, W::c_iVga, W::c_iQvga, W::c_iQqvga}) {
    EXPECT_FALSE(state(command).first) << command;
  }
  // The toolbar's tooltips and status texts.
  std::map<int, std::pair<QString, QString>> tips;
  for (QAction *action : page->GetToolBar()->actions()) {
    tips[action->data().toInt()] = {action->toolTip(), action->statusTip()};
  }
  EXPECT_EQ(tips[W::c_iPlay], std::make_pair(QString("Play"), QString("Start playing video")));
  EXPECT_EQ(tips[W::c_iResolution],
            std::make_pair(QString("Video Stream Resolution"), QString("Control the video stream resolution")));
  EXPECT_EQ(tips[W::c_iDetails].first, "Display Detailed Detection Information");
  EXPECT_EQ(tips.size(), 14u); // thirteen commands and the separators' 0
  ASSERT_TRUE(aim.Quiet());
}

TEST(AimSensorPage, EveryToolbarButtonShowsAPictureOfItsOwnAndATooltip) {
  AimSensor aim;
  // A simulated test sensor, so the page does not depend on the emulator for its toolbar.
  KTX_WizardPageVideo *page = aim.Open(NewTestSensor());
  std::vector<std::pair<int, QImage>> faces;
  for (QAction *action : page->GetToolBar()->actions()) {
    const int command = action->data().toInt();
    // Separators carry command 0 and have no picture.
    if (command == 0) {
      continue;
    }
    EXPECT_FALSE(action->toolTip().isEmpty()) << command;
    ASSERT_FALSE(action->icon().isNull()) << command;
    // Rendered at 24 x 24 so that every icon is counted and compared at the same size.
    const QImage face = action->icon().pixmap(24, 24).toImage();
    // More than a letter's worth of ink: a picture fills a good part of the button.
    int inked = 0;
    for (int y = 0; y < face.height(); ++y) {
      for (int x = 0; x < face.width(); ++x) {
        // A pixel more than half opaque counts as ink; 60 of the 576 pixels is about a tenth of
        // the button.
        inked += qAlpha(face.pixel(x, y)) > 128 ? 1 : 0;
      }
    }
    EXPECT_GE(inked, 60) << command;
    // Each face is compared with every earlier one, so two commands that share a picture fail.
    for (const auto &[other, otherFace] : faces) {
      EXPECT_NE(face, otherFace) << command << " looks like " << other;
    }
    faces.emplace_back(command, face);
  }
  // Thirteen commands: the fourteen tooltip keys of the test above less the separators' 0.
  EXPECT_EQ(faces.size(), 13u);
  ASSERT_TRUE(aim.Quiet());
}

TEST(AimSensorPage, ASimulatedSensorShowsANewSamplePictureEveryTwoSeconds) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open(NewTestSensor());
  page->OnCommand(KTX_WizardPageVideo::c_iContinuous);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 1; }));
  // Timing starts at the first frame, so only the interval between two simulated pictures is
  // measured.
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 2; }, 6000));
  const auto elapsed = std::chrono::steady_clock::now() - first;
  // A lower bound just under two seconds, leaving room for timer jitter.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  // A counter of 2 shows that each frame came from a new simulated snapshot.
  EXPECT_EQ(aim.sensor->GetSimulatedSnapshotCounter(), 2);
  EXPECT_EQ(page->GetLastFrame().GetWidth(), KTX_SampleScene::c_i32SampleWidth);
  // Nothing is sent to a simulated sensor.
  page->OnCommand(KTX_WizardPageVideo::c_iLeftCamera);
  ASSERT_TRUE(aim.emulated.Go("Front Panel"));
  EXPECT_FALSE(page->IsPlaying());
  // Zero formats in the emulator: neither Play nor the camera change reached it.
  EXPECT_EQ(aim.Status().u32DisplayFormatCount, 0u);
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

TEST(AimSensorPage, PlayThatCannotSendTheFormatSaysSoAndDoesNotPlay) {
  AimSensor aim;
  KTX_DeviceAddress serial;
  serial.SetStackVariable();
  ASSERT_EQ(serial.Parse("COM3"), KTX_RC_OK);
  auto *device = new KTX_DeviceState(false);
  device->SetAddress(serial);
  auto *sensor = new KTX_Sensor(device);
  device->Delete();
  KTX_WizardPageVideo *page = aim.Open(sensor);
  // The answer is queued before Play, so that the error box Play raises is closed by it.
  aim.answers.Press(QMessageBox::Ok);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return aim.answers.Done(); }));
  // rfind at position 0 checks only that the message starts with this text; the name of the return
  // code that follows is left open.
  EXPECT_EQ(aim.answers.messages.back().rfind("An error occurred during video playback: KTX_RC_", 0), 0u)
      << aim.answers.messages.back();
  EXPECT_FALSE(page->IsPlaying());
  // The progress shown for the attempt must be gone too, not just playback.
  EXPECT_FALSE(page->GetViewer()->IsProgressShown());
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

TEST(AimSensorPage, AFrameTransferThatFailsStopsPlayingAndSaysSo) {
  AimSensor aim;
  KTX_WizardPageVideo *page = aim.Open();
  page->OnCommand(KTX_WizardPageVideo::c_iContinuous);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() >= 1; }, 20000));
  // Stopping the emulator makes the next picture transfer of the running loop fail.
  aim.emulated.sim->Stop();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return page->GetViewer()->GetProgressText().rfind("Error reading image: KTX_RC_", 0) == 0; }, 60000))
      << page->GetViewer()->GetProgressText();
  EXPECT_FALSE(page->IsPlaying());
  // The last picture stays.
  EXPECT_NE(page->GetDisplayPool().Get(0), nullptr);
  ASSERT_TRUE(aim.Quiet());
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

// Every second picture the sensor sends is no JPEG: the page keeps the picture
// it shows, says nothing, and its loop goes on to the next good one.
TEST(AimSensorPage, AnUndecodableFrameKeepsTheOldPictureAndTheLoopRunning) {
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  // The emulator spoils every second snapshot it serves: the 1st, 3rd, 5th... are good, the 2nd,
  // 4th, 6th... are not JPEG.
  config.u32BadSnapshotEvery = 2;
  AimSensor aim({config});
  KTX_WizardPageVideo *page = aim.Open();
  ASSERT_NE(page, nullptr);

  // One picture at a time: good, bad, good.
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 1; }, 20000));
  ASSERT_TRUE(aim.Quiet());
  KTX_Image *shown = page->GetDisplayPool().Get(0);
  ASSERT_NE(shown, nullptr);
  // A screenshot of the viewer, to show below that nothing on screen changed.
  QImage before = page->GetViewer()->grab().toImage();

  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  // Waits on the served count, since the frame count does not grow for a bad picture.
  ASSERT_TRUE(ProcessEventsUntil([&] { return aim.Status().u32SnapshotCount == 2 && !page->IsPlaying(); }, 20000));
  ASSERT_TRUE(aim.Quiet());
  EXPECT_EQ(page->GetFrameCount(), 1);
  // The same image object is still shown, not merely one with equal pixels.
  EXPECT_EQ(page->GetDisplayPool().Get(0), shown);
  EXPECT_EQ(page->GetViewer()->grab().toImage(), before);
  // npos means the progress text does not start with Error.
  EXPECT_EQ(page->GetViewer()->GetProgressText().rfind("Error", 0), std::string::npos);

  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 2; }, 20000));
  ASSERT_TRUE(aim.Quiet());
  EXPECT_NE(page->GetDisplayPool().Get(0), shown);
  const KTX_SimSensorConfig plain = EmulatedWizard::Sensor(1);
  Bytes expected;
  // Index 2: the third snapshot served, the second good one.
  ASSERT_EQ(KTX_SimSnapshot::Encode(plain.i32SnapshotWidth, plain.i32SnapshotHeight, 2, page->GetRequestedQuality(),
                                    expected),
            KTX_RC_OK);
  EXPECT_EQ(FrameBytes(page->GetLastFrame()), expected);

  // Continuous: the bad pictures do not end the loop.
  page->OnCommand(KTX_WizardPageVideo::c_iContinuous);
  page->OnCommand(KTX_WizardPageVideo::c_iPlay);
  // Eight served gives several good and bad pairs while in continuous mode.
  ASSERT_TRUE(ProcessEventsUntil([&] { return aim.Status().u32SnapshotCount >= 8; }, 30000));
  EXPECT_TRUE(page->IsPlaying());
  page->OnCommand(KTX_WizardPageVideo::c_iStop);
  ASSERT_TRUE(aim.Quiet());
  // Each good picture was shown, each bad one left out.
  EXPECT_EQ(static_cast<uint32_t>(page->GetFrameCount()), (aim.Status().u32SnapshotCount + 1) / 2);
  EXPECT_TRUE(aim.answers.unexpected.empty());
}

// The user picks another sensor while a frame of the first one is on its way
// (its sensor answers "busy" for a while): that frame is stopped and never
// shown, and Play on the new sensor shows the new sensor's picture instead of
// "Reading image..." for ever.
TEST(AimSensorPage, ASensorChangeWhileAFrameArrivesLeavesTheNextSensorPlaying) {
  KTX_SimSensorConfig slow = EmulatedWizard::Sensor(1);
  // The sensor at index 0 answers busy to a number of reads, which keeps its frame in transfer
  // while the test switches sensors.
  slow.u32BusyReads = 8;
  AimSensor aim({slow, EmulatedWizard::Sensor(2)});
  KTX_WizardModel *model = aim.emulated.wizard.Model();
  // Both sensors are added; the page first plays on the one at index 0, as the status counts below
  // confirm.
  KTX_Sensor *second = aim.emulated.AddSensor(1);
  KTX_Sensor *first = aim.emulated.AddSensor(0);
  ASSERT_TRUE(aim.emulated.Go("Aim Sensor"));
  KTX_WizardPageVideo *page = aim.page = aim.emulated.Find<KTX_WizardPageVideo>();
  ASSERT_NE(page, nullptr);
  ClickCommand(page, KTX_WizardPageVideo::c_iPlay);
  KTX_StateMachineGUI *machine = page->GetStateMachine();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        // The format has reached sensor 0, and the page's only child is the file reader, so that
        // sensor's frame transfer is under way.
        return aim.emulated.sim->GetStatus(0).u32DisplayFormatCount == 1 && machine->GetChildCount() == 1 &&
               machine->GetNextChild(nullptr)->GetClassType() == KTX_BASE_CLASS_COM_FILE_READER_GUI;
      },
      20000));
  EXPECT_EQ(page->GetPlayback(), KTX_WizardPageVideo::EPlayback::Frame);

  // Select Device, the other sensor, back.
  ASSERT_TRUE(aim.emulated.Go("Select Device"));
  // The other sensor is chosen on Select Device, and the page is then opened again.
  model->SelectSensor(second);
  ASSERT_TRUE(aim.emulated.Go("Aim Sensor"));
  EXPECT_FALSE(page->GetViewer()->IsProgressShown()) << "the first sensor's progress went with it";
  // Play is polled rather than assumed enabled on return to the page.
  ASSERT_TRUE(ProcessEventsUntil([&] { return CommandEnabled(page, KTX_WizardPageVideo::c_iPlay); }, 20000));
  ClickCommand(page, KTX_WizardPageVideo::c_iPlay);
  EXPECT_TRUE(page->IsPlaying());
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 1; }, 20000))
      << page->GetViewer()->GetProgressText();
  ASSERT_TRUE(aim.Quiet());
  EXPECT_EQ(page->GetPlayback(), KTX_WizardPageVideo::EPlayback::Idle);
  // The second sensor received one format and one picture: the whole exchange happened there.
  EXPECT_EQ(aim.emulated.sim->GetStatus(1).u32DisplayFormatCount, 1u);
  EXPECT_EQ(aim.emulated.sim->GetStatus(1).u32SnapshotCount, 1u);
  // Sensor 0 got no second format: its stopped frame was not started again there.
  EXPECT_EQ(aim.emulated.sim->GetStatus(0).u32DisplayFormatCount, 1u);

  // Back on the first sensor, playing works there too.
  model->SelectSensor(first);
  ASSERT_TRUE(ProcessEventsUntil([&] { return CommandEnabled(page, KTX_WizardPageVideo::c_iPlay); }, 20000));
  ClickCommand(page, KTX_WizardPageVideo::c_iPlay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetFrameCount() == 2; }, 20000))
      << page->GetViewer()->GetProgressText();
  ASSERT_TRUE(aim.Quiet());
  EXPECT_TRUE(aim.answers.unexpected.empty());
}
