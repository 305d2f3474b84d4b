// The Configure and Device Image pages against the sensor emulator, on the
// offscreen platform, with real clicks and real dialogs answered as a user
// would answer them.

#include "PicturePagesSupport.h"
#include "TestSensor.h"

#include "buffers/BufferDiskFile.h"
#include "buffers/BufferHeap.h"
#include "config/ConfigSnapshot.h"
#include "imaging/ImageBitmap.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereoMask.h"
#include "host/PageDialogs.h"
#include "pages/WizardPageDeviceImage.h"
#include "pages/WizardPageSelectConfigSource.h"
#include "sensor-sim/SimSnapshot.h"
#include "sensor-sim/SimStoredState.h"
#include "viewers/ImageViewerAsync.h"

#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string &p_strPath) {
  std::ifstream file(p_strPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &p_strPath, const Bytes &p_roBytes) {
  std::ofstream(p_strPath, std::ios::binary).write(reinterpret_cast<const char *>(p_roBytes.data()),
                                                   static_cast<std::streamsize>(p_roBytes.size()));
}

std::string Cwd() {
  char cwd[1024];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return cwd;
}

// A configuration as a token file: a new default one with a name of its own.
Bytes SerializedConfiguration(KTX_Sensor *p_poSensor, bool p_bAscii) {
  auto *buffer = new KTX_BufferHeap();
  EXPECT_EQ(p_poSensor->SerializeConfiguration(buffer, p_bAscii), KTX_RC_OK);
  Bytes bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
  buffer->Delete();
  return bytes;
}

Bytes SampleConfiguration(bool p_bAscii = false) {
  std::unique_ptr<KTX_Sensor> sensor(NewTestSensor());
  EXPECT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetName(u"Kerb west");
  sensor->SetNotes(u"Read back unchanged");
  return SerializedConfiguration(sensor.get(), p_bAscii);
}

// The bytes with the dates of the time of writing ("YYYY MM DD hh:mm:ss", the
// token file's date) blanked: what stays is the configuration.
Bytes WithoutFileDate(Bytes p_oBytes) {
  bool found = false;
  const char *pattern = "dddd dd dd dd:dd:dd";
  for (size_t i = 0; i + 19 <= p_oBytes.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < 19 && match; ++k) {
      const char c = static_cast<char>(p_oBytes[i + k]);
      match = pattern[k] == 'd' ? (c >= '0' && c <= '9') : c == pattern[k];
    }
    if (match) {
      std::fill(p_oBytes.begin() + static_cast<long>(i), p_oBytes.begin() + static_cast<long>(i + 19), '-');
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no file date";
  return p_oBytes;
}

QString StatusOf(KTX_WizardPageSelectConfigSource *p_poPage) { return p_poPage->GetStatusText(); }

// Mean absolute difference of one camera picture (RGB rows, top first) and a
// region of a bottom-up BGR bitmap starting at column p_i32X0.
double MeanDifference(KTX_ImageBitmap *p_poBitmap, int32_t p_i32X0, const Bytes &p_roRgb, int32_t p_i32Width,
                      int32_t p_i32Height) {
  double sum = 0;
  for (int32_t y = 0; y < p_i32Height; ++y) {
    for (int32_t x = 0; x < p_i32Width; ++x) {
      const uint32_t colour = p_poBitmap->GetPixel(p_i32X0 + x, p_i32Height - 1 - y); // 0x00BBGGRR
      const uint8_t *rgb = &p_roRgb[(static_cast<size_t>(y) * p_i32Width + x) * 3];
      sum += std::abs(static_cast<int>(colour & 0xFF) - rgb[0]) +
             std::abs(static_cast<int>((colour >> 8) & 0xFF) - rgb[1]) +
             std::abs(static_cast<int>((colour >> 16) & 0xFF) - rgb[2]);
    }
  }
  return sum / (3.0 * p_i32Width * p_i32Height);
}

} // namespace

// ---------------------------------------------------------------- Dialog answers

namespace {

// Gives a file dialog's name field the focus the moment the dialog shows, as
// the window system does once it has activated the dialog (in a fast build
// that happens before the answers first look at it).
class NameFieldFocus : public QObject {
public:
  bool bFocused = false;

protected:
  bool eventFilter(QObject *p_poObject, QEvent *p_poEvent) override {
    auto *dialog = qobject_cast<QFileDialog *>(p_poObject);
    if (dialog != nullptr && p_poEvent->type() == QEvent::Show) {
      QApplication::setActiveWindow(dialog);
      if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) {
        name->setFocus(Qt::OtherFocusReason);
        bFocused = name->hasFocus();
      }
    }
    return false;
  }
};

} // namespace

// The file dialog leaves a focused name field as it is when a file is
// selected: the answer still hands the page the file it picked, with or
// without a default name in the field, and the dialog ends.
TEST(DialogAnswers, PickTheFileWhileTheNameFieldHasTheFocus) {
  const std::string path = Cwd() + "/picked.ktxcfg";
  WriteFile(path, Bytes{1, 2, 3});
  NameFieldFocus focus;
  QApplication::instance()->installEventFilter(&focus);
  for (const char *defaultName : {"", "default"}) {
    focus.bFocused = false;
    DialogAnswers answers;
    answers.Pick(path);
    const QString chosen =
        CPageDialogs::AskOpenFile(nullptr, "Configuration (.ktxcfg)|*.ktxcfg||", "ktxcfg", defaultName);
    EXPECT_TRUE(focus.bFocused) << "the name field had the focus";
    EXPECT_EQ(chosen.toStdString(), path) << "default name \"" << defaultName << "\"";
    EXPECT_TRUE(answers.Done());
    EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
  }
  QApplication::instance()->removeEventFilter(&focus);
}

// ---------------------------------------------------------------- Configure

// A read that ends while the user works on another page: the wizard stays on
// that page, and the page shows what was read, so leaving it (which stores
// what it shows) keeps the configuration read rather than the old values.
TEST(ConfigurePage, AReadThatEndsOnAnotherPageNeitherMovesOnNorIsOverwrittenByThatPage) {
  std::unique_ptr<KTX_Sensor> made(NewTestSensor());
  ASSERT_EQ(made->CreateNewConfiguration(), KTX_RC_OK);
  made->SetName(u"Kerb west");
  made->SetIpAddress(u"10.1.2.3");
  made->SetNetworkMask(u"255.255.255.0");
  made->SetGateway(u"10.1.2.1");
  made->GetDetectionSettings()->SetSensitivity(3);
  const Bytes stored = SerializedConfiguration(made.get(), false);
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  StoreConfiguration(config, stored);
  // The first reads of the file answer busy: the read lasts a few seconds.
  config.u32BusyReads = 6;
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({config}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  // The wizard holds another configuration, as after "Create New".
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetConfigurationModified(false);
  ASSERT_TRUE(emulated.Go("Configure"));
  auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();
  ASSERT_NE(page, nullptr);
  DialogAnswers answers;
  Click(ButtonOf(page, "Read &Existing Configuration"));
  ASSERT_TRUE(emulated.Go("Operation"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return sensor->GetName() == u"Kerb west"; }, 30000));
  // Stays where the user is.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(emulated.wizard.Visible(), "Operation");
  // Leaving Operation, then Properties, stores what they show: what was read.
  ASSERT_TRUE(emulated.Go("Properties")) << emulated.wizard.Visible().toStdString();
  ASSERT_TRUE(emulated.Go("Front Panel")) << emulated.wizard.Visible().toStdString();
  EXPECT_EQ(sensor->GetName(), u"Kerb west");
  EXPECT_EQ(sensor->GetIpAddress(), u"10.1.2.3");
  EXPECT_EQ(sensor->GetGateway(), u"10.1.2.1");
  EXPECT_EQ(WithoutFileDate(SerializedConfiguration(sensor, false)), WithoutFileDate(stored));
  EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
}

TEST(ConfigurePage, AConfigurationReadFromTheSensorIsWrittenBackUnchangedThroughAFile) {
  const Bytes stored = SampleConfiguration();
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  StoreConfiguration(config, stored);
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({config}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_TRUE(emulated.Go("Configure"));
  auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->findChild<QProgressBar *>()->isVisible()) << "no status yet: no bar";

  DialogAnswers answers;
  Click(ButtonOf(page, "Read &Existing Configuration"));
  EXPECT_EQ(StatusOf(page), "Reading configuration...");
  // Read, loaded, and on to the next page by itself.
  ASSERT_TRUE(ProcessEventsUntil([&] { return emulated.wizard.Visible() == "Device Image"; }, 20000))
      << StatusOf(page).toStdString();
  EXPECT_EQ(StatusOf(page), "Finished reading configuration");
  EXPECT_TRUE(sensor->IsConfigurationPresent());
  EXPECT_FALSE(sensor->IsConfigurationModified());
  EXPECT_EQ(sensor->GetName(), u"Kerb west");
  EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();

  // Saved to a file without an edit: the bytes the sensor holds.
  const std::string binary = Cwd() + "/back.ktxcfg";
  auto *file = new KTX_BufferDiskFile(binary.c_str());
  EXPECT_EQ(sensor->SerializeConfiguration(file, false), KTX_RC_OK);
  file->Delete();
  EXPECT_EQ(WithoutFileDate(ReadFile(binary)), WithoutFileDate(stored));

  // Loaded from disk again, in either encoding, it is the same configuration.
  const std::string text = Cwd() + "/back.txt.ktxcfg";
  WriteFile(text, SerializedConfiguration(sensor, true));
  for (const std::string &file : {binary, text}) {
    sensor->SetName(u"Edited");
    sensor->SetConfigurationModified(false); // no question about losing it
    ASSERT_TRUE(emulated.Go("Configure"));
    answers.Pick(file);
    Click(ButtonOf(page, "&Load Configuration From Disk"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return emulated.wizard.Visible() == "Device Image"; })) << file;
    EXPECT_EQ(answers.suffixes.back(), "ktxcfg");
    EXPECT_NE(answers.filters.back().find("Configuration (.ktxcfg) (*.ktxcfg)"), std::string::npos)
        << answers.filters.back();
    EXPECT_EQ(sensor->GetName(), u"Kerb west") << file;
    EXPECT_EQ(sensor->GetConfigurationFile(), QString::fromStdString(file).toStdU16String());
    EXPECT_EQ(WithoutFileDate(SerializedConfiguration(sensor, false)), WithoutFileDate(stored)) << file;
  }
  EXPECT_TRUE(answers.messages.empty());
  EXPECT_TRUE(answers.unexpected.empty());
}

TEST(ConfigurePage, AModifiedConfigurationIsReplacedOnlyAfterYes) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetName(u"Unsaved work"); // sets the modified flag
  ASSERT_TRUE(sensor->IsConfigurationModified());
  ASSERT_TRUE(emulated.Go("Configure"));
  auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();

  DialogAnswers answers;
  answers.Press(QMessageBox::No);
  Click(ButtonOf(page, "&Create New Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], "Your configuration will be lost.  Do you want to continue?");
  EXPECT_EQ(emulated.wizard.Visible(), "Configure");
  EXPECT_EQ(sensor->GetName(), u"Unsaved work");
  EXPECT_TRUE(StatusOf(page).isEmpty());

  answers.Press(QMessageBox::Yes);
  Click(ButtonOf(page, "&Create New Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return emulated.wizard.Visible() == "Device Image"; }));
  EXPECT_EQ(sensor->GetName(), u"");
  EXPECT_FALSE(sensor->IsConfigurationModified());

  // An unmodified configuration is replaced without a question.
  ASSERT_TRUE(emulated.Go("Configure"));
  Click(ButtonOf(page, "&Create New Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return emulated.wizard.Visible() == "Device Image"; }));
  EXPECT_EQ(answers.messages.size(), 2u);
  EXPECT_TRUE(answers.unexpected.empty());
}

TEST(ConfigurePage, ACorruptFileIsReportedAndTheWizardMovesOnOnlyWithAConfiguration) {
  const std::string corrupt = Cwd() + "/corrupt.ktxcfg";
  Bytes bytes = SampleConfiguration();
  for (size_t i = 40; i < bytes.size(); i += 3) {
    bytes[i] ^= 0x5A;
  }
  WriteFile(corrupt, bytes);
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  for (bool hadConfiguration : {false, true}) {
    KTX_Sensor *sensor = emulated.AddSensor(0);
    if (hadConfiguration) {
      ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
    }
    ASSERT_TRUE(emulated.Go("Configure"));
    auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();
    DialogAnswers answers;
    answers.Pick(corrupt);
    answers.Press(QMessageBox::Ok);
    Click(ButtonOf(page, "&Load Configuration From Disk"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].rfind("Failed to read configuration file: KTX_RC_", 0), 0u) << answers.messages[0];
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(emulated.wizard.Visible(), hadConfiguration ? "Device Image" : "Configure");
    EXPECT_TRUE(answers.unexpected.empty());
  }
}

// What the sensor hands out intact (its record's CRC is good) but is no
// configuration: the read ends with the reason on the page, the sensor object
// keeps no configuration and the wizard stays where it is.
class NotAConfigurationRead : public ::testing::TestWithParam<size_t> {};

TEST_P(NotAConfigurationRead, IsReportedAndKeepsNothing) {
  const NotAConfiguration stored = NotConfigurations().at(GetParam());
  SCOPED_TRACE(stored.szName);
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  StoreConfiguration(config, stored.vu8Data);
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({config}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_TRUE(emulated.Go("Configure"));
  auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();
  ASSERT_NE(page, nullptr);
  DialogAnswers answers;
  Click(ButtonOf(page, "Read &Existing Configuration"));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return !page->IsRunning() && StatusOf(page).startsWith("Error reading configuration: KTX_RC_"); }, 20000))
      << StatusOf(page).toStdString();
  EXPECT_FALSE(sensor->IsConfigurationPresent());
  EXPECT_TRUE(sensor->GetConfigurationFile().empty());
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(emulated.wizard.Visible(), "Configure");
  EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
}

INSTANTIATE_TEST_SUITE_P(Stored, NotAConfigurationRead, ::testing::Values(0u, 1u));

TEST(ConfigurePage, ErasingAsksFirstAndFollowsTheEraser) {
  KTX_SimSensorConfig refusing = EmulatedWizard::Sensor(2);
  refusing.i32EraseResult = KTX_RC_OPERATION_FAILED;
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1), refusing}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_TRUE(emulated.Go("Configure"));
  auto *page = emulated.Find<KTX_WizardPageSelectConfigSource>();
  const char *question = "This command will erase the configuration on the device.  Doing so will require the "
                         "device to be reconfigured.  Do you want to continue?";

  DialogAnswers answers;
  answers.Press(QMessageBox::No);
  Click(ButtonOf(page, "Erase &Device Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  EXPECT_EQ(answers.messages.back(), question);
  EXPECT_TRUE(StatusOf(page).isEmpty());

  answers.Press(QMessageBox::Yes);
  Click(ButtonOf(page, "Erase &Device Configuration"));
  EXPECT_EQ(StatusOf(page), "Erasing configuration");
  EXPECT_TRUE(page->findChild<QProgressBar *>()->isVisible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return StatusOf(page) == "Finished erasing configuration"; }, 30000))
      << StatusOf(page).toStdString();
  // The wizard's own configuration is not touched.
  EXPECT_FALSE(sensor->IsConfigurationPresent());

  emulated.AddSensor(1);
  answers.Press(QMessageBox::Yes);
  Click(ButtonOf(page, "Erase &Device Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return StatusOf(page).startsWith("Failed to erase device configuration: "); },
                                 30000))
      << StatusOf(page).toStdString();
  EXPECT_EQ(page->GetProgress(), 0);
  EXPECT_TRUE(answers.unexpected.empty());
}

// ---------------------------------------------------------------- Device Image

TEST(DeviceImagePage, ASnapshotFromTheSensorShowsBothCamerasAndSavesAsTheBytesSent) {
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({config}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetLargeView()->GetSelection(), 0);
  EXPECT_FALSE(ButtonOf(page, "&Save...")->isEnabled());

  Click(ButtonOf(page, "Get &Image"));
  EXPECT_TRUE(page->GetLargeView()->IsProgressShown());
  EXPECT_EQ(page->GetLargeView()->GetProgressText(), "Reading image...");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetDisplayPool().Get(0) != nullptr; }, 20000));
  EXPECT_FALSE(page->GetLargeView()->IsProgressShown());
  EXPECT_TRUE(ButtonOf(page, "&Save...")->isEnabled());

  // The shown picture: the left camera beside the right one, as the emulator rendered them.
  const int32_t w = config.i32SnapshotWidth;
  const int32_t h = config.i32SnapshotHeight;
  auto *shown = dynamic_cast<KTX_ImageBitmap *>(page->GetDisplayPool().Get(0));
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetWidth(), 2 * w);
  ASSERT_EQ(shown->GetHeight(), h);
  Bytes left(static_cast<size_t>(w) * h * 3);
  Bytes right(left.size());
  KTX_SimSnapshot::RenderCamera(0, w, h, 0, left.data());
  KTX_SimSnapshot::RenderCamera(1, w, h, 0, right.data());
  EXPECT_LT(MeanDifference(shown, 0, left, w, h), 4.0);
  EXPECT_LT(MeanDifference(shown, w, right, w, h), 4.0);
  // The halves differ, so each is where it belongs.
  EXPECT_GT(MeanDifference(shown, 0, right, w, h), 2 * MeanDifference(shown, 0, left, w, h));

  // The sensor and its configuration hold the JPEG bytes as sent, at quality 100.
  Bytes sent;
  ASSERT_EQ(KTX_SimSnapshot::Encode(w, h, 0, 100, sent), KTX_RC_OK);
  KTX_ConfigSnapshot *entry = sensor->GetSnapshotSettings(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Bytes(entry->GetData(), entry->GetData() + entry->GetSize()), sent);
  EXPECT_EQ(entry->GetFormat(), KTX_SNAPSHOT_FORMAT_JPEG);
  EXPECT_EQ(entry->GetWidth(), w);
  EXPECT_EQ(entry->GetHeight(), 2 * h);

  DialogAnswers answers;
  const std::string saved = Cwd() + "/snapshot.jpg";
  answers.Pick(saved);
  Click(ButtonOf(page, "&Save..."));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  EXPECT_EQ(answers.suffixes.back(), "jpg");
  EXPECT_EQ(ReadFile(saved), sent);
  EXPECT_TRUE(answers.unexpected.empty());
}

// A picture is answered for the sensor and the slot Get Image was started for:
// a slot chosen while the picture is on its way keeps what it had, and after a
// sensor change neither the old sensor's progress nor its picture shows on the
// new one (the old one keeps its picture).
TEST(DeviceImagePage, ASnapshotLandsInTheSensorAndSlotItWasStartedFor) {
  KTX_SimSensorConfig slow = EmulatedWizard::Sensor(1);
  slow.u32BusyReads = 6;
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({slow, EmulatedWizard::Sensor(2)}));
  KTX_Sensor *second = emulated.AddSensor(1);
  ASSERT_EQ(second->CreateNewConfiguration(), KTX_RC_OK);
  KTX_Sensor *first = emulated.AddSensor(0);
  ASSERT_EQ(first->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, first);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetLargeView()->GetSelection(), 0);
  auto clickSlot = [&](int32_t p_i32Slot) {
    const QRect cell = page->GetStrip()->GetCellRect(p_i32Slot).translated(-page->GetStrip()->GetScrollPosition());
    QTest::mouseClick(page->GetStrip()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  };

  QPushButton *getImage = ButtonOf(page, "Get &Image");
  Click(getImage);
  ASSERT_TRUE(page->IsRunning());
  EXPECT_FALSE(getImage->isEnabled());
  ASSERT_NE(page->GetStopButton(), nullptr);
  EXPECT_TRUE(page->GetStopButton()->isVisible() && page->GetStopButton()->isEnabled());
  EXPECT_FALSE(ButtonOf(page, "&Load...")->isEnabled()) << "no slot is replaced while a picture comes";
  clickSlot(2);
  ASSERT_EQ(page->GetStrip()->GetSelection(), 2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_NE(first->GetImagePool()->Get(0), nullptr) << "the picture went to the slot it was asked for";
  EXPECT_EQ(first->GetImagePool()->Get(2), nullptr);
  EXPECT_NE(page->GetDisplayPool().Get(0), nullptr);
  EXPECT_EQ(page->GetDisplayPool().Get(2), nullptr);
  EXPECT_EQ(first->GetSelectedIndex(), 2) << "the user's choice stays";
  ASSERT_NE(first->GetSnapshotSettings(0), nullptr);
  EXPECT_GT(first->GetSnapshotSettings(0)->GetSize(), 0u);
  EXPECT_TRUE(getImage->isEnabled() && getImage->isVisible());
  EXPECT_FALSE(page->GetStopButton()->isVisible());

  // A picture for slot 1 of the first sensor; the second one is chosen meanwhile.
  clickSlot(1);
  ASSERT_EQ(first->GetSelectedIndex(), 1);
  Click(getImage);
  ASSERT_TRUE(page->GetLargeView()->IsProgressShown());
  ASSERT_TRUE(emulated.Go("Select Device"));
  emulated.wizard.Model()->SelectSensor(second);
  ASSERT_TRUE(emulated.Go("Device Image"));
  EXPECT_FALSE(page->GetLargeView()->IsProgressShown()) << "the first sensor's progress went with it";
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_FALSE(page->GetLargeView()->IsProgressShown());
  for (uint32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(second->GetImagePool()->Get(slot), nullptr) << slot;
    EXPECT_EQ(page->GetDisplayPool().Get(slot), nullptr) << slot;
  }
  EXPECT_NE(first->GetImagePool()->Get(1), nullptr)
      << "kept with the sensor it was taken of; slot 2 " << (first->GetImagePool()->Get(2) != nullptr ? "full" : "empty");
  EXPECT_GT(first->GetSnapshotSettings(1)->GetSize(), 0u);
}

// A file read started from a page (the sensor answers "busy" for a long
// while) disables its starter and is ended by the page's "Stop" button: the
// starter comes back, nothing was read, and no error is reported.
struct StoppedRead {
  const char *szPage;
  const char *szStarter;
};

class StoppedReads : public ::testing::TestWithParam<StoppedRead> {};

TEST_P(StoppedReads, StopEndsTheReadAndBringsTheStarterBack) {
  const StoppedRead &c = GetParam();
  KTX_SimSensorConfig slow = EmulatedWizard::Sensor(1);
  slow.u32BusyReads = 40;
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({slow}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go(c.szPage));
  auto *page = dynamic_cast<KTX_WizardPage *>(emulated.wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetStopButton(), nullptr);
  DialogAnswers answers;
  QPushButton *starter = ButtonOf(page, c.szStarter);
  Click(starter);
  ASSERT_TRUE(page->IsRunning());
  EXPECT_FALSE(starter->isEnabled());
  Click(page->GetStopButton());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 10000)) << "the read ends at once";
  EXPECT_TRUE(starter->isEnabled() && starter->isVisible());
  EXPECT_FALSE(page->GetStopButton()->isEnabled());
  EXPECT_EQ(sensor->GetImagePool()->Get(0), nullptr);
  EXPECT_TRUE(sensor->GetOperationLogLines().empty());
  // Nothing is said about a read the user stopped.
  ProcessEventsUntil([&] { return !answers.unexpected.empty(); }, 300);
  EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
  if (auto *images = dynamic_cast<KTX_WizardPageDeviceImage *>(page)) {
    EXPECT_FALSE(images->GetLargeView()->IsProgressShown()) << images->GetLargeView()->GetProgressText();
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, StoppedReads,
                         ::testing::Values(StoppedRead{"Device Image", "Get &Image"},
                                           StoppedRead{"Operations Log", "&Read Log"}));

// Every change of a snapshot is unsaved work: taking one into an empty slot,
// replacing it with a new one and deleting it each set the modified flag, so
// replacing the configuration afterwards asks first.
TEST(DeviceImagePage, TakingReplacingOrDeletingASnapshotMarksTheConfigurationModified) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  ASSERT_NE(page, nullptr);
  const auto getImage = [&] {
    const KTX_Image *before = sensor->GetImagePool()->Get(0);
    Click(ButtonOf(page, "Get &Image"));
    return ProcessEventsUntil([&] { return sensor->GetImagePool()->Get(0) != before; }, 20000);
  };
  struct Step {
    const char *szWhat;
    std::function<bool()> fnDo;
  };
  const std::vector<Step> steps{{"a snapshot into the empty slot", getImage},
                                {"a new snapshot over the old one", getImage},
                                {"the snapshot deleted", [&] {
                                   Click(ButtonOf(page, "&Delete Image"));
                                   return sensor->GetImagePool()->Get(0) == nullptr;
                                 }},
                                {"a snapshot again", getImage}};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.szWhat);
    sensor->SetConfigurationModified(false); // as after a save
    ASSERT_TRUE(step.fnDo());
    EXPECT_TRUE(sensor->IsConfigurationModified());
  }

  ASSERT_TRUE(emulated.Go("Configure"));
  DialogAnswers answers;
  answers.Press(QMessageBox::No);
  Click(ButtonOf(emulated.Find<KTX_WizardPageSelectConfigSource>(), "&Create New Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  EXPECT_EQ(answers.messages, std::vector<std::string>{"Your configuration will be lost.  Do you want to continue?"});
  EXPECT_NE(sensor->GetImagePool()->Get(0), nullptr);
}

TEST(DeviceImagePage, DeletingTheOnlySnapshotLeavesNoImageAndNoSave) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ShapeTestSensor(sensor, true, 1, 0, 0);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  ASSERT_NE(page->GetDisplayPool().Get(1), nullptr);
  EXPECT_EQ(page->GetStrip()->GetSelection(), 1);
  EXPECT_TRUE(ButtonOf(page, "&Save...")->isEnabled());

  Click(ButtonOf(page, "&Delete Image"));
  EXPECT_EQ(page->GetDisplayPool().Count(), 0u);
  EXPECT_EQ(sensor->GetImagePool()->Count(), 0u);
  EXPECT_FALSE(ButtonOf(page, "&Save...")->isEnabled());
  EXPECT_EQ(sensor->GetSnapshotSettings(1)->GetSize(), 0u);
  EXPECT_EQ(sensor->GetSnapshotSettings(1)->GetFormat(), KTX_SNAPSHOT_FORMAT_NONE);
  // Both views show the empty slot's text.
  EXPECT_EQ(page->GetLargeView()->GetEmptyText(), "No Image");
  EXPECT_EQ(page->GetStrip()->GetEmptyText(), "No Image");

  // A click in the strip selects the slot in the large view and in the sensor.
  const QRect cell = page->GetStrip()->GetCellRect(3).translated(-page->GetStrip()->GetScrollPosition());
  QTest::mouseClick(page->GetStrip()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(page->GetLargeView()->GetSelection(), 3);
  EXPECT_EQ(sensor->GetSelectedIndex(), 3);
}

TEST(DeviceImagePage, WithoutASelectedSlotDeleteAndLoadStayDisabled) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  ASSERT_EQ(sensor->SelectImage(-1), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  EXPECT_EQ(page->GetLargeView()->GetSelection(), -1);
  EXPECT_FALSE(ButtonOf(page, "&Delete Image")->isEnabled());
  EXPECT_FALSE(ButtonOf(page, "&Load...")->isEnabled());
  EXPECT_TRUE(ButtonOf(page, "Get &Image")->isEnabled());
}

TEST(DeviceImagePage, ImageFilesLoadAndBadOnesAreRefusedWithTheirMessage) {
  const std::string dir = Cwd();
  // A good JPEG (a stacked frame of the emulator) and a good bitmap.
  Bytes jpeg;
  ASSERT_EQ(KTX_SimSnapshot::Encode(64, 48, 0, 80, jpeg), KTX_RC_OK);
  WriteFile(dir + "/frame.JPG", jpeg);
  {
    std::unique_ptr<KTX_ImageBitmap> bitmap(NewTestFrame(40, 30));
    for (int32_t y = 0; y < 60; ++y) {
      bitmap->SetPixel(5, y, 0x00123456);
    }
    ASSERT_EQ(bitmap->SaveFile((dir + "/frame.bmp").c_str()), KTX_RC_OK);
  }
  // Bad ones: an unknown extension, none, bytes that are no JPEG, a JPEG that does not decode, an 8-bit bitmap.
  WriteFile(dir + "/frame.png", jpeg);
  WriteFile(dir + "/frame", jpeg);
  WriteFile(dir + "/text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
  Bytes broken(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3));
  WriteFile(dir + "/broken.jpg", broken);
  Bytes eightBit = ReadFile(dir + "/frame.bmp");
  eightBit[28] = 8;
  WriteFile(dir + "/grey.bmp", eightBit);

  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  DialogAnswers answers;

  answers.Pick(dir + "/frame.JPG");
  Click(ButtonOf(page, "&Load..."));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  ASSERT_NE(page->GetDisplayPool().Get(0), nullptr);
  EXPECT_EQ(page->GetDisplayPool().Get(0)->GetWidth(), 128);
  EXPECT_EQ(sensor->GetSelectedImage()->GetFormat(), KTX_IMAGE_FORMAT_JPEG);
  EXPECT_EQ(answers.suffixes.back(), "bmp");
  EXPECT_NE(answers.filters.back().find("*.bmp *.jpg"), std::string::npos) << answers.filters.back();

  // (A name without extension gets the dialog's default one.)
  for (const char *bad : {"/frame.png", "/text.jpg", "/broken.jpg", "/grey.bmp"}) {
    answers.Pick(dir + bad);
    answers.Press(QMessageBox::Ok);
    Click(ButtonOf(page, "&Load..."));
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); })) << bad;
    EXPECT_EQ(answers.messages.back(), "The image could not be loaded") << bad;
    // The slot keeps its picture.
    ASSERT_NE(sensor->GetSelectedImage(), nullptr) << bad;
    EXPECT_EQ(sensor->GetSelectedImage()->GetFormat(), KTX_IMAGE_FORMAT_JPEG) << bad;
    EXPECT_EQ(Bytes(sensor->GetSnapshotSettings(0)->GetData(),
                    sensor->GetSnapshotSettings(0)->GetData() + sensor->GetSnapshotSettings(0)->GetSize()),
              jpeg)
        << bad;
  }
  EXPECT_EQ(answers.messages.size(), 4u);

  // A bitmap goes into slot 2 and survives the configuration's way through a file.
  const QRect cell = page->GetStrip()->GetCellRect(2).translated(-page->GetStrip()->GetScrollPosition());
  QTest::mouseClick(page->GetStrip()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  answers.Pick(dir + "/frame.bmp");
  Click(ButtonOf(page, "&Load..."));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  ASSERT_NE(sensor->GetImagePool()->Get(2), nullptr);
  EXPECT_EQ(sensor->GetSnapshotSettings(2)->GetFormat(), KTX_SNAPSHOT_FORMAT_BITMAP);
  auto *file = new KTX_BufferHeap();
  ASSERT_EQ(sensor->SerializeConfiguration(file, false), KTX_RC_OK);
  std::unique_ptr<KTX_Sensor> again(NewTestSensor());
  ASSERT_EQ(again->LoadConfiguration(file), KTX_RC_OK);
  auto *reloaded = dynamic_cast<KTX_ImageBitmap *>(again->GetImagePool()->Get(2));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->GetWidth(), 40);
  EXPECT_EQ(reloaded->GetPixel(5, 7), 0x00123456u);
  ASSERT_NE(again->GetImagePool()->Get(0), nullptr);
  EXPECT_EQ(again->GetImagePool()->Get(0)->GetFormat(), KTX_IMAGE_FORMAT_JPEG);
  EXPECT_TRUE(answers.unexpected.empty());
}

TEST(DeviceImagePage, ASimulatedSensorDeliversTheSampleScenes) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = NewTestSensor();
  emulated.wizard.Model()->AddSensor(sensor);
  emulated.wizard.Model()->SelectSensor(sensor);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  DialogAnswers answers;
  Click(ButtonOf(page, "Get &Image"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetDisplayPool().Get(0) != nullptr || !answers.unexpected.empty(); }));
  ASSERT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
  ASSERT_NE(page->GetDisplayPool().Get(0), nullptr);
  EXPECT_EQ(page->GetDisplayPool().Get(0)->GetWidth(), 2 * KTX_SampleScene::c_i32SampleWidth);
  EXPECT_EQ(page->GetDisplayPool().Get(0)->GetHeight(), KTX_SampleScene::c_i32SampleHeight);
  EXPECT_EQ(sensor->GetSimulatedSnapshotCounter(), 1);
}

// A sensor whose link cannot be reached: a serial line that was never opened.
static KTX_Sensor *UnreachableSensor() {
  KTX_DeviceAddress serial;
  serial.SetStackVariable();
  EXPECT_EQ(serial.Parse("COM3"), KTX_RC_OK);
  auto *device = new KTX_DeviceState(false);
  device->SetAddress(serial);
  auto *sensor = new KTX_Sensor(device);
  device->Delete();
  return sensor;
}

TEST(PicturePages, AReadThatCannotStartIsReportedInAMessageBox) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = UnreachableSensor();
  emulated.wizard.Model()->AddSensor(sensor);
  emulated.wizard.Model()->SelectSensor(sensor);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  DialogAnswers answers;

  ASSERT_TRUE(emulated.Go("Configure"));
  auto *configure = emulated.Find<KTX_WizardPageSelectConfigSource>();
  answers.Press(QMessageBox::Ok);
  Click(ButtonOf(configure, "Read &Existing Configuration"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  EXPECT_EQ(answers.messages.back().rfind("Error reading configuration: KTX_RC_", 0), 0u) << answers.messages.back();
  EXPECT_TRUE(StatusOf(configure).isEmpty());
  EXPECT_EQ(emulated.wizard.Visible(), "Configure");

  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *images = emulated.Find<KTX_WizardPageDeviceImage>();
  answers.Press(QMessageBox::Ok);
  Click(ButtonOf(images, "Get &Image"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done(); }));
  EXPECT_EQ(answers.messages.back().rfind("Error reading snapshot: KTX_RC_", 0), 0u) << answers.messages.back();
  EXPECT_FALSE(images->GetLargeView()->IsProgressShown());
  EXPECT_TRUE(answers.unexpected.empty());
}

TEST(DeviceImagePage, ASnapshotTransferThatFailsIsShownInTheLargeView) {
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({EmulatedWizard::Sensor(1)}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  // The sensor goes silent: the request starts and then times out.
  emulated.sim->Stop();
  DialogAnswers answers;
  Click(ButtonOf(page, "Get &Image"));
  EXPECT_TRUE(page->GetLargeView()->IsProgressShown());
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return page->GetLargeView()->GetProgressText().rfind("Error reading image: KTX_RC_", 0) == 0; }, 60000))
      << page->GetLargeView()->GetProgressText();
  EXPECT_EQ(page->GetDisplayPool().Get(0), nullptr);
  EXPECT_EQ(sensor->GetSelectedImage(), nullptr);
  EXPECT_TRUE(answers.unexpected.empty());
}

// A transfer the sensor refuses ends in the large view with the read's own
// text and code: a snapshot the cameras cannot give, and a configuration read
// (file 4) of a sensor that stores none, reported to this page's machine.
struct RefusedTransfer {
  const char *szName;
  int32_t i32SnapshotResult;
  bool bConfigurationRead;
  const char *szShown;
};

class DeviceImageRefusal : public ::testing::TestWithParam<RefusedTransfer> {};

TEST_P(DeviceImageRefusal, ShowsTheErrorInTheLargeViewAndKeepsTheSlot) {
  const RefusedTransfer &c = GetParam();
  KTX_SimSensorConfig config = EmulatedWizard::Sensor(1);
  config.i32SnapshotResult = c.i32SnapshotResult;
  EmulatedWizard emulated;
  ASSERT_TRUE(emulated.Start({config}));
  KTX_Sensor *sensor = emulated.AddSensor(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  emulated.wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  ASSERT_TRUE(emulated.Go("Device Image"));
  auto *page = emulated.Find<KTX_WizardPageDeviceImage>();
  ASSERT_NE(page, nullptr);
  DialogAnswers answers;
  if (c.bConfigurationRead) {
    // The progress a read started from the page shows ("Reading image...").
    page->GetLargeView()->ShowProgress(120, 0, 100);
    ASSERT_EQ(sensor->ReadDeviceConfiguration(page->GetStateMachine()), KTX_RC_IN_PROGRESS);
  } else {
    Click(ButtonOf(page, "Get &Image"));
  }
  EXPECT_TRUE(page->GetLargeView()->IsProgressShown());
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetLargeView()->GetProgressText() == c.szShown; }, 20000))
      << page->GetLargeView()->GetProgressText();
  EXPECT_TRUE(page->GetLargeView()->IsProgressShown());
  ASSERT_NE(page->GetLargeView()->GetProgressBar(), nullptr);
  EXPECT_EQ(page->GetLargeView()->GetProgressBar()->value(), 100);
  EXPECT_EQ(page->GetDisplayPool().Get(0), nullptr);
  EXPECT_EQ(sensor->GetSelectedImage(), nullptr);
  EXPECT_FALSE(ButtonOf(page, "&Save...")->isEnabled());
  // The page goes on: a second try meets the same refusal, not a stale state.
  if (!c.bConfigurationRead) {
    Click(ButtonOf(page, "Get &Image"));
    EXPECT_EQ(page->GetLargeView()->GetProgressText(), "Reading image...");
    ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetLargeView()->GetProgressText() == c.szShown; }, 20000));
  }
  EXPECT_TRUE(answers.unexpected.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeviceImageRefusal,
    ::testing::Values(RefusedTransfer{"Snapshot", KTX_RC_FILE_OPEN_FAILED, false,
                                      "Error reading image: KTX_RC_FILE_OPEN_FAILED"},
                      RefusedTransfer{"Configuration", 0, true, "Error reading configuration: KTX_RC_FILE_NOT_FOUND"}),
    [](const ::testing::TestParamInfo<RefusedTransfer> &p_roInfo) { return std::string(p_roInfo.param.szName); });
