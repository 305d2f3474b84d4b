// A configuration made from nothing in the running program against the sensor
// emulator on 127.0.0.1, as a user makes it: a new configuration, a snapshot
// from the sensor, a detection region with its output drawn with the mouse,
// timings and network settings typed, then validated and downloaded from the
// Verify Configuration page and compared with what the sensor stored. Also the
// validation's one-message-at-a-time refusal, the save with its text copy and
// a download that fails because the sensor is gone. And the work a user stops
// half-way: a download, and Configure's read and erase of the sensor's own
// configuration.

#include "CalibrationScene.h"
#include "PicturePagesSupport.h"
#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "app/ProgramSettingsWizard.h"
#include "buffers/BufferHeap.h"
#include "config/ConfigCalibration.h"
#include "host/IpAddressEdit.h"
#include "link/ChannelList.h"
#include "pages/WizardPageConfigureCalibration.h"
#include "pages/WizardPageConfigureLayout.h"
#include "pages/WizardPageConfigureOperation.h"
#include "pages/WizardPageConfigureProperties.h"
#include "pages/WizardPageSelectConfigSource.h"
#include "pages/WizardPageVerifyConfig.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimStoredState.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Verify = KTX_WizardPageVerifyConfig;

QPushButton *FindButton(QWidget *p_poPage, const QString &p_strText) {
  for (QPushButton *button : p_poPage->findChildren<QPushButton *>()) {
    if (button->text() == p_strText) {
      return button;
    }
  }
  return nullptr;
}

std::vector<uint8_t> Serialized(KTX_Sensor *p_poSensor) {
  auto *heap = new KTX_BufferHeap();
  EXPECT_EQ(p_poSensor->SerializeConfiguration(heap, false), KTX_RC_OK);
  uint32_t remaining = 0, total = 0;
  heap->GetByteCount(&remaining, &total);
  std::vector<uint8_t> bytes(remaining);
  uint32_t count = remaining;
  if (count > 0) {
    heap->Read(bytes.data(), &count);
  }
  heap->Delete();
  return bytes;
}

std::vector<uint8_t> ReadBytes(const char *p_szPath) {
  QFile file(p_szPath);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::string> FolderNames(const char *p_szFolder) {
  std::vector<std::string> names;
  for (const QString &name : QDir(p_szFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    names.push_back(name.toStdString());
  }
  return names;
}

// Byte for byte what the wizard serialises, but for the time stamp of the
// writing (a 19-character date-time text): two writings may fall in different seconds.
void ExpectSameButTheTimeStamp(const std::vector<uint8_t> &p_vu8Written, const std::vector<uint8_t> &p_vu8Serialized) {
  ASSERT_EQ(p_vu8Written.size(), p_vu8Serialized.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < p_vu8Written.size(); ++i) {
    if (p_vu8Written[i] != p_vu8Serialized[i]) {
      differ.push_back(i);
    }
  }
  EXPECT_TRUE(differ.empty() || differ.back() - differ.front() < 19) << differ.front() << " .. " << differ.back();
}

class Download : public ::testing::Test {
protected:
  Download() {
    config.u16Port = 0;
    config.u32RebootMs = 100;
    config.u32FlashMs = 100;
  }
  void SetUp() override {
    ASSERT_TRUE(wizard.Start());
    KTX_SimOptions options;
    if (config.bSerial) {
      // The sensor's bus is linked as COMn in a folder of the test's own.
      char cwd[1024];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      options.strComDir = std::string(cwd) + "/com";
      ::mkdir(options.strComDir.c_str(), 0700);
      setenv("TARNVEL_COM_DIR", options.strComDir.c_str(), 1);
    }
    options.voSensors = {config};
    sim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(sim->Start(), KTX_RC_OK) << sim->GetError();

    KTX_DeviceAddress address;
    address.SetStackVariable();
    const std::string where = config.bSerial ? "COM" + std::to_string(config.i32ComPort)
                                             : "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));
    ASSERT_EQ(address.Parse(where.c_str()), KTX_RC_OK) << where;
    KTX_Channel *channel = nullptr;
    ASSERT_EQ(wizard.Model()->GetChannelList()->GetChannel(address, channel), KTX_RC_OK);
    auto *device = new KTX_DeviceState(false);
    device->SetAddress(address);
    device->SetChannel(channel);
    device->SetHardwareModel(1);
    device->SetPresent(true);
    sensor = new KTX_Sensor(device);
    device->Delete();
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
  }
  void TearDown() override {
    wizard.app->ExitInstance();
    if (sim) {
      sim->Stop();
    }
  }
  KTX_WizardPage *Go(const QString &p_strPage) {
    ClickLink(wizard.Links(), p_strPage);
    EXPECT_EQ(wizard.Visible(), p_strPage);
    return wizard.Host()->GetVisiblePage();
  }

  // New configuration, snapshot, calibration points, a region with its presence output.
  void MakeConfiguration() {
    QTest::mouseClick(FindButton(Go("Configure"), "&Create New Configuration"), Qt::LeftButton);
    ASSERT_TRUE(sensor->IsConfigurationPresent());
    QTest::mouseClick(FindButton(Go("Device Image"), "Get &Image"), Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return sensor->HasSelectedImage(); }, 20000));
    // The calibration clicked on the scene's ground: the seed in both
    // pictures at the centre, then four points around it in the right one.
    auto *calibration = static_cast<KTX_WizardPageConfigureCalibration *>(Go("Calibration"));
    const int32_t W = sensor->GetImageWidth(), H = sensor->GetImageHeight();
    const QPoint seed(W / 2, H / 2);
    ClickImage(calibration->GetViewer(0), QPoint(static_cast<int32_t>(std::lround(TrueLeftX(W, H, seed) / 256)), seed.y()));
    ClickImage(calibration->GetViewer(1), seed);
    for (const QPoint &at : {QPoint(W / 4, H / 4), QPoint(3 * W / 4, H / 4), QPoint(W / 4, 3 * H / 4),
                             QPoint(3 * W / 4, 3 * H / 4)}) {
      ClickImage(calibration->GetViewer(1), at);
    }
    ASSERT_EQ(calibration->GetTool()->GetMessageBox(), nullptr);
    ASSERT_EQ(sensor->GetCalibrationPointCount(), 5);
    // Network settings that fit together (the Properties page's test types its own).
    sensor->SetIpAddress(u"192.168.7.20");
    sensor->SetNetworkMask(u"255.255.255.0");
    sensor->SetGateway(u"192.168.7.1");

    auto *layout = static_cast<KTX_WizardPageConfigureLayout *>(Go("Layout"));
    KTX_DrawToolPedCall *tool = layout->GetRegionTool();
    const QPoint centre(sensor->GetImageWidth() / 2, sensor->GetImageHeight() * 3 / 10);
    QTest::mouseClick(layout->GetViewer()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      layout->GetViewer()->ViewToViewport(QPoint(tool->ImageToViewX(centre.x()), tool->ImageToViewY(centre.y()))));
    ASSERT_EQ(sensor->GetDetectorCount(), 1);
  }

  // The emulated sensor; a test fixture may make it slower before SetUp starts it.
  KTX_SimSensorConfig config;
  RunningWizard wizard;
  std::unique_ptr<KTX_SensorSim> sim;
  KTX_Sensor *sensor = nullptr;
};

TEST_F(Download, AConfigurationMadeOnThePagesReachesTheSensorAndReadsBackFieldByField) {
  MakeConfiguration();
  auto *operation = static_cast<KTX_WizardPageConfigureOperation *>(Go("Operation"));
  TypeInto(operation->GetControl(KTX_WizardPageConfigureOperation::IDC_EDIT_A), "2.5");
  TypeInto(operation->GetControl(KTX_WizardPageConfigureOperation::IDC_EDIT_B), "4");
  auto *properties = static_cast<KTX_WizardPageConfigureProperties *>(Go("Properties"));
  TypeInto(properties->GetControl(KTX_WizardPageConfigureProperties::IDC_NAME), "Kerb north");
  auto typeAddress = [&](int32_t p_i32Id, const QString &p_strText) {
    auto *edit = static_cast<CIpAddressEdit *>(properties->GetControl(p_i32Id));
    TypeInto(edit->GetField(0), QString());
    for (const QChar ch : p_strText) {
      QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    }
  };
  typeAddress(KTX_WizardPageConfigureProperties::IDC_ADDRESS, "10.1.2.3");
  typeAddress(KTX_WizardPageConfigureProperties::IDC_MASK, "255.255.255.0");
  typeAddress(KTX_WizardPageConfigureProperties::IDC_GATEWAY, "10.1.2.1");
  EXPECT_EQ(properties->GetCheckResult(), 0);

  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  ASSERT_NE(verify, nullptr);
  EXPECT_TRUE(sensor->IsConfigurationModified());
  MessageBoxCatcher boxes;
  QTest::mouseClick(verify->GetDownloadButton(), Qt::LeftButton);
  EXPECT_EQ(verify->GetDownloadState(), Verify::KTX_DOWNLOAD_RUNNING);
  EXPECT_TRUE(verify->GetViewer()->IsProgressShown());
  TextLog log([&] { return verify->GetViewer()->GetProgressText(); });
  ASSERT_TRUE(ProcessEventsUntil([&] { return verify->GetDownloadState() == Verify::KTX_DOWNLOAD_ENDED; }, 30000));
  log.Note();
  const std::vector<std::string> &texts = log.texts;
  EXPECT_EQ(boxes.texts, QStringList{});
  EXPECT_EQ(texts.front(), "Initializing...");
  EXPECT_EQ(texts.back(), "Configuration download complete. Click to continue.");
  EXPECT_TRUE(log.Saw("Downloading...")) << ::testing::PrintToString(texts);
  EXPECT_FALSE(sensor->IsConfigurationModified());

  // What the sensor stored is what the wizard serialises, and loads into the same fields.
  const std::vector<uint8_t> stored = sim->GetStatus(0).vu8Config;
  ExpectSameButTheTimeStamp(stored, Serialized(sensor));
  KTX_Sensor *back = NewTestSensor("Read back");
  auto *buffer = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(stored.size());
  buffer->Write(stored.data(), &count);
  ASSERT_EQ(back->LoadConfiguration(buffer), KTX_RC_OK);
  EXPECT_EQ(back->GetName(), u"Kerb north");
  EXPECT_EQ(back->GetIpAddress(), u"10.1.2.3");
  EXPECT_EQ(back->GetNetworkMask(), u"255.255.255.0");
  EXPECT_EQ(back->GetGateway(), u"10.1.2.1");
  EXPECT_EQ(back->GetDetectionSettings()->GetDelay(), 2500u);
  EXPECT_EQ(back->GetDetectionSettings()->GetExtend(), 4000u);
  ASSERT_EQ(back->GetCalibrationPointCount(), sensor->GetCalibrationPointCount());
  for (int32_t i = 0; i < back->GetCalibrationPointCount(); ++i) {
    EXPECT_EQ(back->GetCalibrationPoints()->GetPoint(i), sensor->GetCalibrationPoints()->GetPoint(i)) << i;
  }
  EXPECT_GE(back->GetCalibrationSettings()->GetSeedPointIndex(), 0);
  EXPECT_EQ(back->GetCalibrationSettings()->GetSeedPointIndex(), sensor->GetCalibrationSettings()->GetSeedPointIndex());
  ASSERT_EQ(back->GetDetectorCount(), 1);
  KTX_RegionPoint a[4], b[4];
  back->GetDetectionSettings()->GetDetector(0)->GetCorners(0, a);
  sensor->GetDetectionSettings()->GetDetector(0)->GetCorners(0, b);
  EXPECT_TRUE(std::equal(a, a + 4, b));
  EXPECT_TRUE(back->GetDetectionSettings()->GetDetector(0)->HasOutput(0, KTX_OUTPUT_PRESENCE));
  delete back;

  // The next click on the image puts the progress display away.
  QTest::mouseClick(verify->GetViewer()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(verify->GetDownloadState(), Verify::KTX_DOWNLOAD_IDLE);
  EXPECT_FALSE(verify->GetViewer()->IsProgressShown());
}

// The end of a download belongs to the sensor it was started for: another
// sensor selected meanwhile neither takes its outcome nor hides it.
TEST_F(Download, ADownloadThatEndsWhileAnotherSensorIsSelectedClearsTheFlagOfTheSensorDownloaded) {
  MakeConfiguration();
  KTX_Sensor *other = NewTestSensor("Kerb south");
  ASSERT_EQ(other->CreateNewConfiguration(), KTX_RC_OK);
  other->SetConfigurationModified(true);
  wizard.Model()->AddSensor(other);
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  MessageBoxCatcher boxes;
  QTest::mouseClick(verify->GetDownloadButton(), Qt::LeftButton);
  ASSERT_EQ(verify->GetDownloadState(), Verify::KTX_DOWNLOAD_RUNNING);
  wizard.Model()->SelectSensor(other);
  ASSERT_TRUE(ProcessEventsUntil([&] { return verify->GetDownloadState() == Verify::KTX_DOWNLOAD_ENDED; }, 30000));
  EXPECT_EQ(boxes.texts, QStringList{});
  ExpectSameButTheTimeStamp(sim->GetStatus(0).vu8Config, Serialized(sensor));
  EXPECT_FALSE(sensor->IsConfigurationModified()) << "the sensor has what was downloaded";
  EXPECT_TRUE(other->IsConfigurationModified()) << "nothing was downloaded to the other one";
}

TEST_F(Download, ARegionWithoutOutputIsRefusedWithItsMessageAndNothingIsSent) {
  MakeConfiguration();
  KTX_Detector *detector = sensor->GetDetectionSettings()->GetDetector(0);
  ASSERT_EQ(detector->ToggleOutput(0, KTX_OUTPUT_PRESENCE), KTX_RC_OK); // off again
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  MessageBoxCatcher boxes;
  QTest::mouseClick(verify->GetDownloadButton(), Qt::LeftButton);
  EXPECT_EQ(boxes.texts, QStringList{"There must be at least one output defined for each region in each detector."});
  EXPECT_EQ(verify->GetDownloadState(), Verify::KTX_DOWNLOAD_IDLE);
  EXPECT_FALSE(verify->GetViewer()->IsProgressShown());
  EXPECT_TRUE(sim->GetStatus(0).vu8Config.empty());
}

TEST_F(Download, ADownloadToALostSensorShowsItsMessageAndKeepsTheConfigurationModified) {
  MakeConfiguration();
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  sim->Stop();
  sim.reset();
  // The protocol's time-outs and retries run on a faster clock.
  OsalSetTestClockSpeed(20);
  MessageBoxCatcher boxes;
  QTest::mouseClick(verify->GetDownloadButton(), Qt::LeftButton);
  EXPECT_TRUE(sensor->IsConfigurationModified()); // until the sensor has it
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.texts.isEmpty(); }, 60000));
  OsalSetTestClockSpeed(1);
  EXPECT_TRUE(boxes.texts.front().startsWith("An error occurred while downloading the configuration: KTX_RC_"))
      << boxes.texts.front().toStdString();
  EXPECT_EQ(verify->GetDownloadState(), Verify::KTX_DOWNLOAD_ENDED);
  EXPECT_FALSE(verify->GetViewer()->IsProgressShown());
  EXPECT_TRUE(sensor->IsConfigurationModified());
}

TEST_F(Download, SavingWritesTheBinaryFileAndItsTextCopyAndClearsTheModifiedFlag) {
  MakeConfiguration();
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  GetProgramSettings()->c_bTextCopy = true;
  verify->SaveTo("site.ktxcfg");
  EXPECT_FALSE(sensor->IsConfigurationModified());
  EXPECT_EQ(sensor->GetConfigurationFile(), u"site.ktxcfg");
  QFile binary("site.ktxcfg"), text("site.txt.ktxcfg");
  ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QByteArray bytes = binary.readAll();
  ExpectSameButTheTimeStamp(std::vector<uint8_t>(bytes.begin(), bytes.end()), Serialized(sensor));
  EXPECT_GT(text.size(), 0);

  // A file that cannot be written: its message, and the work stays marked
  // modified, so that leaving it still asks before it is lost.
  sensor->SetConfigurationModified(true);
  MessageBoxCatcher boxes;
  verify->SaveTo("no-such-folder/site.ktxcfg");
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts.front().startsWith("Failed to write the configuration: KTX_RC_")) << boxes.texts.front().toStdString();
  EXPECT_TRUE(sensor->IsConfigurationModified());
  EXPECT_EQ(sensor->GetConfigurationFile(), u"site.ktxcfg");
}

TEST_F(Download, ASaveThatFailsHalfWayLeavesTheSavedFileWholeAndTheWorkModified) {
  MakeConfiguration();
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  verify->SaveTo("site.ktxcfg");
  ASSERT_FALSE(sensor->IsConfigurationModified());
  const std::vector<uint8_t> saved = ReadBytes("site.ktxcfg");
  ASSERT_GT(saved.size(), 16u);

  sensor->SetName(u"Kerb south");
  ASSERT_TRUE(sensor->IsConfigurationModified());
  // A file size limit stops the write part of the way through, as a full disk
  // would; its signal is ignored so that the write returns the error.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = saved.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  MessageBoxCatcher boxes;
  verify->SaveTo("site.ktxcfg");
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.front(), "Failed to write the configuration: KTX_RC_FILE_GENERIC_ERROR");
  EXPECT_EQ(ReadBytes("site.ktxcfg"), saved);
  EXPECT_TRUE(sensor->IsConfigurationModified());
  // No temporary file is left beside it.
  for (const std::string &name : FolderNames(".")) {
    EXPECT_NE(name.rfind("site.ktxcfg.", 0), 0u) << name;
  }
}

TEST_F(Download, SavingOverALinkReplacesTheFileItLeadsToAndKeepsTheLink) {
  MakeConfiguration();
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  ASSERT_EQ(mkdir("sites", 0755), 0);
  {
    QFile old("sites/north.ktxcfg");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older configuration");
  }
  ASSERT_EQ(symlink("sites/north.ktxcfg", "current.ktxcfg"), 0);
  verify->SaveTo("current.ktxcfg");
  EXPECT_FALSE(sensor->IsConfigurationModified());
  struct stat info {};
  ASSERT_EQ(lstat("current.ktxcfg", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  const std::vector<uint8_t> written = ReadBytes("sites/north.ktxcfg");
  ExpectSameButTheTimeStamp(written, Serialized(sensor));
  EXPECT_EQ(FolderNames("sites"), std::vector<std::string>{"north.ktxcfg"});
}

// A sensor on a serial bus, where a configuration is written in the boot
// loader, whose flash commit lasts long enough for the download to be stopped
// while the sensor is out of its normal program.
class StoppedDownload : public Download {
protected:
  StoppedDownload() {
    config.bSerial = true;
    config.strBus = "bus1";
    config.i32ComPort = 201;
    config.u32FlashMs = 4000;
  }
};

TEST_F(StoppedDownload, StopEndsTheDownloadAndBringsTheSensorBackToItsNormalProgram) {
  MakeConfiguration();
  auto *verify = static_cast<Verify *>(Go("Verify Configuration"));
  QPushButton *stop = verify->GetStopButton();
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop->isEnabled());
  MessageBoxCatcher boxes;
  QTest::mouseClick(verify->GetDownloadButton(), Qt::LeftButton);
  ASSERT_TRUE(verify->IsRunning());
  EXPECT_FALSE(verify->GetDownloadButton()->isEnabled());
  TextLog log([&] { return verify->GetViewer()->GetProgressText(); });
  ASSERT_TRUE(ProcessEventsUntil([&] { return verify->GetViewer()->GetProgressText() == "Writing flash..."; }, 30000));
  ASSERT_EQ(sim->GetStatus(0).u32ProgramId, 1u) << "committing in the boot loader";
  ASSERT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !verify->IsRunning(); }, 30000));
  log.Note();
  EXPECT_TRUE(verify->GetDownloadButton()->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_FALSE(log.Saw("Configuration download complete. Click to continue.")) << ::testing::PrintToString(log.texts);
  EXPECT_EQ(log.texts.back(), "Download stopped. Click to continue.");
  // A stop is no error. The commit had gone out and was cut short: the user
  // is told what the sensor holds after its reboot and where it is.
  ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
  EXPECT_EQ(boxes.texts.front(), "After its reboot the sensor has no configuration stored. The sensor runs its normal "
                                 "program again. The flash commit had been sent: the sensor may hold the new data.");
  EXPECT_TRUE(sensor->IsConfigurationModified()) << "the sensor need not have what was sent";
  const KTX_SimSensorStatus status = sim->GetStatus(0);
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u) << "back in its normal program";
  EXPECT_FALSE(status.bRebooting || status.bRebootPending);
}

// A sensor that holds a configuration and answers "busy" to the first reads of
// a file for a long while, and erases its configuration only in its
// flash-writing program, into which it takes a while to reboot.
class StoppedConfigureWork : public Download {
protected:
  StoppedConfigureWork() {
    std::unique_ptr<KTX_Sensor> stored(NewTestSensor("Kerb west"));
    EXPECT_EQ(stored->CreateNewConfiguration(), KTX_RC_OK);
    StoreConfiguration(config, Serialized(stored.get()));
    config.u32BusyReads = 100000;
    config.bEraseNeedsFlashWriter = true;
    config.u32RebootMs = 1500;
  }
  // The Configure page with p_szStarter clicked (and the question before it
  // answered with p_eAnswer): the operation runs.
  void Start(const char *p_szStarter, QMessageBox::StandardButton p_eAnswer = QMessageBox::NoButton) {
    page = static_cast<KTX_WizardPageSelectConfigSource *>(Go("Configure"));
    starter = FindButton(page, p_szStarter);
    ASSERT_NE(starter, nullptr);
    stop = page->GetStopButton();
    ASSERT_NE(stop, nullptr);
    if (p_eAnswer != QMessageBox::NoButton) {
      answers.Press(p_eAnswer);
    }
    QTest::mouseClick(starter, Qt::LeftButton);
    ASSERT_TRUE(answers.Done());
    ASSERT_TRUE(page->IsRunning());
    EXPECT_FALSE(starter->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
  }
  // "Stop" clicked: the operation ends, the starter comes back, p_szSuccess is
  // never shown, no message box opens and the status says that it stopped
  // (p_szStopped opens it).
  void StopAndExpectTheStarterBack(const char *p_szSuccess, const char *p_szStopped) {
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
    EXPECT_TRUE(starter->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_NE(page->GetStatusText(), p_szSuccess);
    ProcessEventsUntil([&] { return !answers.unexpected.empty() || page->GetStatusText() == p_szSuccess; }, 300);
    EXPECT_NE(page->GetStatusText(), p_szSuccess);
    EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();
    EXPECT_TRUE(page->GetStatusText().startsWith(p_szStopped)) << page->GetStatusText().toStdString();
  }

  DialogAnswers answers;
  KTX_WizardPageSelectConfigSource *page = nullptr;
  QPushButton *starter = nullptr;
  QPushButton *stop = nullptr;
};

TEST_F(StoppedConfigureWork, StopEndsTheReadOfTheSensorsConfigurationAndNothingIsLoaded) {
  Start("Read &Existing Configuration");
  EXPECT_EQ(page->GetStatusText(), "Reading configuration...");
  // The sensor keeps answering "busy": the read goes on until it is stopped.
  ProcessEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(page->IsRunning());
  StopAndExpectTheStarterBack("Finished reading configuration", "Reading stopped.");
  EXPECT_FALSE(sensor->IsConfigurationPresent()) << "nothing was loaded";
  EXPECT_EQ(wizard.Visible(), "Configure") << "the wizard does not move on";
}

TEST_F(StoppedConfigureWork, StopEndsTheEraseAndBringsTheSensorBackToItsNormalProgram) {
  Start("Erase &Device Configuration", QMessageBox::Yes);
  // The normal program refuses: the sensor is rebooted into its flash-writing program.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatusText() == "Rebooting..."; }, 10000))
      << page->GetStatusText().toStdString();
  ASSERT_TRUE(ProcessEventsUntil([&] { return sim->GetStatus(0).bRebooting; }, 10000));
  StopAndExpectTheStarterBack("Finished erasing configuration", "Erase stopped.");
  EXPECT_TRUE(page->GetStatusText().contains("The sensor runs its normal program again"))
      << page->GetStatusText().toStdString();
  const KTX_SimSensorStatus status = sim->GetStatus(0);
  EXPECT_EQ(status.u32ProgramMode & ~0xFFu, 768u) << "back in its normal program";
  EXPECT_FALSE(status.bRebooting || status.bRebootPending);
  EXPECT_FALSE(status.vu8Config.empty()) << "the stored configuration stays";
}

} // namespace
