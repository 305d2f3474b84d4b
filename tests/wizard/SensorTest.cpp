// The sensor object: image choice and size, calibration recompute, the
// overlay's colours, the simulated sensor's sample snapshots, and the
// configuration download against the emulator (the modified flag follows the
// download's outcome).

#include "TestSensor.h"
#include "operations/OperationPeer.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferResource.h"
#include "config/ConfigDevice.h"
#include "config/ConfigSensor.h"
#include "config/ConfigVideo.h"
#include "imaging/ImageBitmap.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/WindowPoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using SensorPtr = std::unique_ptr<KTX_Sensor>;

// Copies a buffer's contents from offset 0. GetByteCount supplies the total, and the vector is
// then trimmed to the count that ReadAt hands back, so a short read yields only the bytes actually
// read.
std::vector<uint8_t> BufferBytes(KTX_Buffer &p_roBuffer) {
  uint32_t remaining = 0;
  uint32_t total = 0;
  p_roBuffer.GetByteCount(&remaining, &total);
  std::vector<uint8_t> bytes(total);
  uint32_t count = total;
  p_roBuffer.ReadAt(0, bytes.data(), &count);
  bytes.resize(count);
  return bytes;
}

// Loads a named resource of type "SNAPSHOT" into a local buffer. Any load failure returns an empty
// vector, which the snapshot test uses to find where the numbered samples end.
std::vector<uint8_t> ResourceBytes(const char *p_szName) {
  KTX_BufferResource resource;
  resource.SetStackVariable();
  if (resource.LoadFromResource(p_szName, "SNAPSHOT") != KTX_RC_OK) {
    return {};
  }
  return BufferBytes(resource);
}

// Each case sets the standard and resolution, optionally installs a 320x240 frame in slot 0, then
// calls SelectImage. A refused index keeps slot 0 and the frame's own size. Deselecting, or
// selecting an empty slot, falls back to the size from the standard/resolution table, or 0x0 when
// the pair has no row.
TEST(Sensor, ImageChoiceAndSizeFollowTheSelectionAndTheVideoStandard) {
  struct Case {
    const char *what;
    int32_t i32Standard, i32Resolution;
    bool bImage;
    int32_t i32Select, i32Result;
    int32_t i32Selected, i32Width, i32Height;
  };
  // Example: standard 2 with resolution 1 expects 720x288 after deselecting, even though a 320x240
  // frame is loaded. Standard 1 with resolution 4 has no row, so both sizes are 0.
  const Case cases[] = {
      {"deselect: the size comes from the table (PAL D1)", 2, 1, true, -1, KTX_RC_OK, -1, 720, 288},
      {"deselect, NTSC CIF", 1, 2, true, -1, KTX_RC_OK, -1, 360, 120},
      {"deselect, PAL QCIF", 2, 4, true, -1, KTX_RC_OK, -1, 180, 72},
      {"NTSC QCIF has no row", 1, 4, false, -1, KTX_RC_OK, -1, 0, 0},
      {"VGA has no row", 1, 3, false, -1, KTX_RC_OK, -1, 0, 0},
      {"index 4 is refused, selection kept", 2, 1, true, 4, KTX_RC_INVALID_PARAMETER, 0, 320, 240},
      {"index -2 is refused", 2, 1, true, -2, KTX_RC_INVALID_PARAMETER, 0, 320, 240},
      {"an empty slot: no image, table size", 2, 2, true, 3, KTX_RC_OK, 3, 360, 144},
  };
  for (const Case &c : cases) {
    SensorPtr sensor(NewTestSensor());
    ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
    KTX_ConfigVideo &video = sensor->GetConfiguration()->GetSensor().GetVideo();
    video.SetVideoStandard(static_cast<uint16_t>(c.i32Standard));
    video.SetVideoResolution(static_cast<uint16_t>(c.i32Resolution));
    if (c.bImage) {
      // The width check shows the new frame in slot 0 is already selected before SelectImage runs.
      // That is why the refused cases expect index 0 to remain.
      ASSERT_EQ(sensor->SetImage(NewTestFrame(320, 240), 0, true), KTX_RC_OK) << c.what;
      ASSERT_EQ(sensor->GetImageWidth(), 320) << c.what;
    }
    EXPECT_EQ(sensor->SelectImage(c.i32Select), c.i32Result) << c.what;
    EXPECT_EQ(sensor->GetSelectedIndex(), c.i32Selected) << c.what;
    EXPECT_EQ(sensor->GetImageWidth(), c.i32Width) << c.what;
    EXPECT_EQ(sensor->GetImageHeight(), c.i32Height) << c.what;
    // The main, left, right and mask images are only expected when a frame is loaded and slot 0
    // stays selected. An empty slot 3 or a deselection yields none of them.
    const bool selected = c.bImage && c.i32Selected == 0;
    EXPECT_EQ(sensor->GetSelectedImage() != nullptr, selected) << c.what;
    EXPECT_EQ(sensor->GetSelectedLeftImage() != nullptr, selected) << c.what;
    EXPECT_EQ(sensor->GetSelectedRightImage() != nullptr, selected) << c.what;
    EXPECT_EQ(sensor->GetSelectedMaskImage() != nullptr, selected) << c.what;
  }
}

// The modified flag only rises when the selected image actually changes. Selecting slot 1 while
// every slot is empty counts as the same absent image.
TEST(Sensor, SelectingAnotherImageMarksTheConfigurationModifiedAndTheSameOneDoesNot) {
  SensorPtr sensor(NewTestSensor());
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  EXPECT_FALSE(sensor->IsConfigurationModified());
  EXPECT_TRUE(sensor->IsConfigurationPresent());
  EXPECT_EQ(sensor->SelectImage(1), KTX_RC_OK) << "both slots empty: the same (absent) image";
  EXPECT_FALSE(sensor->IsConfigurationModified());
  ASSERT_EQ(sensor->SetImage(NewTestFrame(), 2, true), KTX_RC_OK);
  EXPECT_EQ(sensor->SelectImage(2), KTX_RC_OK);
  EXPECT_TRUE(sensor->IsConfigurationModified());
  std::unique_ptr<KTX_ImageBitmap> refused(NewTestFrame());
  // Slot 4 is out of range for SetImage and gives INVALID_CALL, unlike SelectImage's
  // INVALID_PARAMETER for an index of 4. The test keeps and frees the refused frame itself.
  EXPECT_EQ(sensor->SetImage(refused.get(), 4, true), KTX_RC_INVALID_CALL);
}

// The sensor is shaped with the given number of calibration points. Selecting a new image should
// trigger a recompute only when there are more than two points: 0, 1 and 2 give no recompute,
// while 3 and 5 give exactly one.
TEST(Sensor, CalibrationIsRecomputedFromThreePointsOnly) {
  for (int32_t points : {0, 1, 2, 3, 5}) {
    SensorPtr sensor(ShapeTestSensor(NewTestSensor(), true, -1, points, 0));
    // Counting from `before` separates the recompute caused by the selection from any done while
    // the sensor was shaped.
    const int32_t before = sensor->GetRecomputeCount();
    ASSERT_EQ(sensor->SetImage(NewTestFrame(), 1, true), KTX_RC_OK);
    ASSERT_EQ(sensor->SelectImage(1), KTX_RC_OK);
    EXPECT_EQ(sensor->GetRecomputeCount() - before, points > 2 ? 1 : 0) << points << " points";
  }
}

// Plane values 252 to 255 map to fixed marker colours in blue-green-red byte order, so 254 becomes
// 00 00 FF. The other values tested, 251 and 0, become a grey whose three bytes all equal the
// value.
TEST(Sensor, OverlayPlaneValuesBecomeTheMarkerColours) {
  struct Case {
    uint8_t u8Value;
    uint8_t au8Bgr[3];
  };
  const Case cases[] = {
      {252, {0x00, 0xFF, 0xFF}}, {253, {0xFF, 0x00, 0xFF}}, {254, {0x00, 0x00, 0xFF}},
      {255, {0xFF, 0x00, 0x00}}, {251, {251, 251, 251}},    {0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    // Seeding 1, 2, 3 shows that OverlayColour overwrites all three bytes rather than leaving any.
    uint8_t bgr[3] = {1, 2, 3};
    KTX_Sensor::OverlayColour(c.u8Value, bgr);
    EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), std::vector<uint8_t>(c.au8Bgr, c.au8Bgr + 3)) << int(c.u8Value);
  }
}

// The overlay is a 24-bit 320x240 bitmap built from the stereo work data's overlay plane. Repeated
// calls return the same pointer until InvalidateCalibrationOverlay runs.
TEST(Sensor, CalibrationOverlayIsUprightAndCachedUntilInvalidated) {
  SensorPtr sensor(CompleteTestSensor(NewTestSensor()));
  KTX_ImageBitmap *overlay = sensor->GetCalibrationOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->GetWidth(), 320);
  EXPECT_EQ(overlay->GetHeight(), 240);
  EXPECT_EQ(overlay->GetBitCount(), 24);
  // The plane's top row is the bitmap's last stored row.
  const uint8_t *plane = sensor->GetStereoWorkData()->GetOverlayPlane();
  for (int32_t x : {0, 100, 319}) {
    uint8_t bgr[3];
    KTX_Sensor::OverlayColour(plane[x], bgr);
    // Pixel x starts at byte 3*x of the row. Checking both the blue and red bytes catches a
    // swapped byte order.
    EXPECT_EQ(overlay->GetRow(239)[3 * x], bgr[0]) << x;
    EXPECT_EQ(overlay->GetRow(239)[3 * x + 2], bgr[2]) << x;
  }
  EXPECT_EQ(sensor->GetCalibrationOverlay(), overlay) << "cached";
  // After invalidation a new overlay is built. Deselecting afterwards leaves nothing to build
  // from, and a non-null overlay is still returned.
  sensor->InvalidateCalibrationOverlay();
  EXPECT_NE(sensor->GetCalibrationOverlay(), nullptr);
  sensor->SelectImage(-1);
  EXPECT_NE(sensor->GetCalibrationOverlay(), nullptr) << "no right image: the cached overlay unchanged";
}

// The port defaults to 5150, and changing it leaves the modified flag clear, whereas SetName sets
// it. The other setters are then checked by a serialize/load round trip into a second sensor.
TEST(Sensor, EditableFieldsMarkModifiedExceptThePortAndGoBackIntoTheConfiguration) {
  SensorPtr sensor(NewTestSensor());
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  EXPECT_EQ(sensor->GetPort(), 5150);
  sensor->SetPort(6000);
  EXPECT_EQ(sensor->GetPort(), 6000);
  EXPECT_FALSE(sensor->IsConfigurationModified());
  sensor->SetName(u"North crossing");
  EXPECT_TRUE(sensor->IsConfigurationModified());
  sensor->SetIpAddress(u"10.1.2.3");
  sensor->SetNetworkMask(u"255.255.0.0");
  sensor->SetGateway(u"10.1.0.1");
  sensor->SetNotes(u"kerb repainted");

  // Through the binary token file into a second sensor: every field comes back.
  KTX_BufferHeap *file = new KTX_BufferHeap();
  // With the false flag, every text field and the port still travel through the file.
  ASSERT_EQ(sensor->SerializeConfiguration(file, false), KTX_RC_OK);
  SensorPtr copy(NewTestSensor("other"));
  ASSERT_EQ(copy->LoadConfiguration(file), KTX_RC_OK);
  EXPECT_EQ(copy->GetName(), u"North crossing");
  EXPECT_EQ(copy->GetNotes(), u"kerb repainted");
  EXPECT_EQ(copy->GetIpAddress(), u"10.1.2.3");
  EXPECT_EQ(copy->GetNetworkMask(), u"255.255.0.0");
  EXPECT_EQ(copy->GetGateway(), u"10.1.0.1");
  EXPECT_EQ(copy->GetPort(), 6000);
  // A configuration just loaded counts as present and unmodified, even though the source sensor
  // was modified.
  EXPECT_FALSE(copy->IsConfigurationModified());
  EXPECT_TRUE(copy->IsConfigurationPresent());
}

// CompleteTestSensor provides four calibration points and one detector. Serializing with the true
// flag carries all four points unchanged, plus the detector, into another sensor.
TEST(Sensor, CalibrationPointsAndSnapshotsTravelThroughTheConfigurationFile) {
  SensorPtr sensor(CompleteTestSensor(NewTestSensor()));
  ASSERT_EQ(sensor->GetCalibrationPointCount(), 4);
  KTX_BufferHeap *file = new KTX_BufferHeap();
  ASSERT_EQ(sensor->SerializeConfiguration(file, true), KTX_RC_OK);
  SensorPtr copy(NewTestSensor("other"));
  ASSERT_EQ(copy->LoadConfiguration(file), KTX_RC_OK);
  ASSERT_EQ(copy->GetCalibrationPointCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(copy->GetCalibrationPoints()->GetPoint(i), sensor->GetCalibrationPoints()->GetPoint(i)) << i;
  }
  EXPECT_EQ(copy->GetDetectorCount(), 1);
}

// A load of bytes that are not a token file fails without touching the flags. The modified flag
// set by SetNotes stays set, and no configuration becomes present.
TEST(Sensor, ALoadThatFailsLeavesTheFlagsAlone) {
  SensorPtr sensor(NewTestSensor());
  sensor->SetNotes(u"typed");
  KTX_BufferHeap *garbage = new KTX_BufferHeap();
  const uint8_t bytes[] = "not a token file at all";
  uint32_t count = sizeof bytes;
  garbage->Write(bytes, &count);
  EXPECT_NE(sensor->LoadConfiguration(garbage), KTX_RC_OK);
  EXPECT_TRUE(sensor->IsConfigurationModified());
  EXPECT_FALSE(sensor->IsConfigurationPresent());
  // A sensor built with a null device refuses both loading and reading the operation log with
  // INVALID_CALL.
  KTX_Sensor none(nullptr);
  EXPECT_EQ(none.LoadConfiguration(new KTX_BufferHeap()), KTX_RC_INVALID_CALL);
  EXPECT_EQ(none.ReadOperationLog(nullptr), KTX_RC_INVALID_CALL);
}

// Runs SetUpPeer and TearDownPeer around each test. c_poGui, c_oPage, c_poSim and the helpers come
// from SensorOperationTest.
class SensorOperations : public ::testing::Test, public SensorOperationTest {
protected:
  void SetUp() override { SetUpPeer(10); }
  void TearDown() override { TearDownPeer(); }
};

// Counts the embedded samples by probing IDR_WAITING_AREA_1, _2 and so on until a load fails. It
// then asks for two more snapshots than there are samples, to prove the sequence wraps around.
TEST_F(SensorOperations, SimulatedSensorHandsOutTheSampleSnapshotsInTurnAndStartsAgain) {
  SensorPtr sensor(NewTestSensor("sim", 1));
  ASSERT_TRUE(sensor->IsSimulated());
  int32_t last = 0;
  while (!ResourceBytes(("IDR_WAITING_AREA_" + std::to_string(last + 1)).c_str()).empty()) {
    ++last;
  }
  ASSERT_GE(last, 2) << "the build embeds the numbered samples";
  std::vector<std::vector<uint8_t>> served;
  for (int32_t i = 0; i < last + 2; ++i) {
    // A simulated sensor answers without a device. GetSnapshot returns IN_PROGRESS, yet exactly
    // one DONE/OK notification has already been posted, carrying a reader with file id 2 and the
    // sensor as context.
    ASSERT_EQ(sensor->GetSnapshot(c_poGui, 75), KTX_RC_IN_PROGRESS);
    const std::vector<RecordingPage::Posted> posted = c_oPage.Take();
    ASSERT_EQ(posted.size(), 1u) << "reported at once, without a device";
    EXPECT_EQ(posted[0].i32State, KTX_CFRG_STATE_DONE);
    EXPECT_EQ(posted[0].i32Result, KTX_RC_OK);
    auto *reader = static_cast<KTX_ComFileReaderGUI *>(posted[0].poChild);
    EXPECT_EQ(reader->GetFileId(), 2u);
    EXPECT_EQ(reader->GetContext(), sensor.get()) << "the page can tell whose picture it is";
    served.push_back(BufferBytes(*reader->GetBuffer()));
    // The reader is removed from the GUI's pending objects once its bytes are copied, before the
    // next request is made.
    c_poGui->RemovePendingObject(reader);
  }
  for (int32_t i = 0; i < last + 2; ++i) {
    // Snapshot i must be sample i % last + 1. With three samples, requests 0 to 4 give samples 1,
    // 2, 3, 1, 2.
    const int32_t number = i % last + 1;
    EXPECT_EQ(served[static_cast<size_t>(i)], ResourceBytes(("IDR_WAITING_AREA_" + std::to_string(number)).c_str()))
        << "snapshot " << i << " should be sample " << number;
  }
  // The sensor created with 2 serves IDR_ON_CROSSING_1 for an argument of -1. The one created with
  // 3 is refused with INVALID_CALL and posts nothing.
  SensorPtr crossing(NewTestSensor("sim", 2));
  ASSERT_EQ(crossing->GetSnapshot(c_poGui, -1), KTX_RC_IN_PROGRESS);
  const std::vector<RecordingPage::Posted> posted = c_oPage.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(BufferBytes(*static_cast<KTX_ComFileReaderGUI *>(posted[0].poChild)->GetBuffer()),
            ResourceBytes("IDR_ON_CROSSING_1"));
  c_poGui->RemovePendingObject(posted[0].poChild);
  SensorPtr vehicle(NewTestSensor("sim", 3));
  EXPECT_EQ(vehicle->GetSnapshot(c_poGui, -1), KTX_RC_INVALID_CALL);
  EXPECT_TRUE(c_oPage.Take().empty());
}

// The flag stays set while the write runs. At the end it clears only if nothing was edited after
// WriteConfiguration started. Each notification is passed to OnConfigurationWritten and then
// removed, and the wait ends at DONE or FAILED.
TEST_F(SensorOperations, ModifiedFlagClearsOnlyWhenTheDownloadCompletedWithNoEditSinceItStarted) {
  StartSim({Sensor(LinkKind::Udp, 1)});
  struct Case {
    const char *what;
    bool bEditDuringDownload;
    bool bModifiedAfter;
  };
  const Case cases[] = {{"a clean download", false, false}, {"an edit while it runs", true, true}};
  for (const Case &c : cases) {
    KTX_DeviceState *device = Device(0);
    SensorPtr sensor(new KTX_Sensor(device));
    ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
    sensor->SetName(u"South crossing");
    const int32_t rc = sensor->WriteConfiguration(c_poGui, nullptr);
    // WriteConfiguration may report OK or IN_PROGRESS; both are accepted, since the outcome
    // arrives later through the page.
    ASSERT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
    EXPECT_TRUE(sensor->IsConfigurationModified()) << c.what << ": still modified while the download runs";
    if (c.bEditDuringDownload) {
      sensor->SetNotes(u"typed meanwhile");
    }
    KTX_StateMachine *writer = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const RecordingPage::Posted &posted : c_oPage.Take()) {
            sensor->OnConfigurationWritten(posted.poChild, posted.i32State, posted.i32Result);
            // Only a terminal state records the writer. That state must be DONE, because the
            // simulator is running.
            if (posted.i32State == KTX_CFWG_STATE_DONE || posted.i32State == KTX_SM_STATE_FAILED) {
              writer = posted.poChild;
              EXPECT_EQ(posted.i32State, KTX_CFWG_STATE_DONE) << c.what;
            }
            c_poGui->RemovePendingObject(posted.poChild);
          }
          return writer != nullptr;
        },
        kEndMs));
    EXPECT_EQ(sensor->IsConfigurationModified(), c.bModifiedAfter) << c.what;
  }
  // After both downloads, the simulator is expected to report a program mode of 768.
  EXPECT_EQ(c_poSim->GetStatus(0).u32ProgramMode, 768u);
}

// With the simulator stopped, the download must end without ever reaching DONE.
// OnConfigurationWritten must accept every notification, and the flag stays set afterwards.
TEST_F(SensorOperations, AFailedDownloadLeavesTheConfigurationModified) {
  // A sensor that never answers: its port is closed again at once.
  StartSim({Sensor(LinkKind::Udp, 1)});
  KTX_DeviceState *device = Device(0);
  c_poSim->Stop();
  SensorPtr sensor(new KTX_Sensor(device));
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetName(u"Unreachable");
  const int32_t rc = sensor->WriteConfiguration(c_poGui, nullptr);
  ASSERT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
  bool ended = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const RecordingPage::Posted &posted : c_oPage.Take()) {
          EXPECT_TRUE(sensor->OnConfigurationWritten(posted.poChild, posted.i32State, posted.i32Result));
          // Ending on either terminal state lets the wait finish, while the check below still
          // fails the test on DONE.
          ended = ended || posted.i32State == KTX_SM_STATE_FAILED || posted.i32State == KTX_CFWG_STATE_DONE;
          EXPECT_NE(posted.i32State, KTX_CFWG_STATE_DONE);
          c_poGui->RemovePendingObject(posted.poChild);
        }
        return ended;
      },
      kEndMs));
  EXPECT_TRUE(sensor->IsConfigurationModified());
}

// The message ids are set so that state-machine notifications reach the page. A posted object that
// has a child counts as the device's reply.
TEST_F(SensorOperations, VideoDisplayFormatReachesTheSensorAndSetsItsPictureSize) {
  StartSim({Sensor(LinkKind::Udp, 1)});
  c_poGui->SetMessage(KTX_BASE_CLASS_MESSAGE_SUPERVISOR, KTX_WM_STATE_MACHINE_NOTIFICATION);
  SensorPtr sensor(new KTX_Sensor(Device(0)));
  // Waits for the reply to reach the page; every notification is handed back.
  auto answered = [&] {
    bool reply = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const RecordingPage::Posted &posted : c_oPage.Take()) {
            reply = reply || posted.poChild->GetNextChild(nullptr) != nullptr;
            c_poGui->RemovePendingObject(posted.poChild);
          }
          return reply;
        },
        kEndMs));
  };
  // Camera 1 with resolution 6 reaches the simulator unchanged: its recorded values equal
  // format.GetValues() and the count becomes 1.
  KTX_VideoDisplayFormat format;
  format.i32Camera = 1;
  format.i32Resolution = 6;
  ASSERT_EQ(sensor->SetVideoDisplayFormat(format, c_poGui), KTX_RC_OK);
  answered();
  EXPECT_EQ(c_poSim->GetStatus(0).u32DisplayFormatCount, 1u);
  EXPECT_EQ(c_poSim->GetStatus(0).vu32DisplayFormat, format.GetValues());
  // The second send, for camera 3, raises the count to 2. Its recorded values must not contain 22
  // anywhere.
  format.i32Camera = 3;
  ASSERT_EQ(sensor->SetVideoDisplayFormat(format, c_poGui), KTX_RC_OK);
  answered();
  EXPECT_EQ(c_poSim->GetStatus(0).u32DisplayFormatCount, 2u);
  const std::vector<uint32_t> sent = c_poSim->GetStatus(0).vu32DisplayFormat;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 22u), 0) << "both cameras carry no resolution";
}

} // namespace
