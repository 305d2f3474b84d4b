// The pages that work with one sensor, driven with real clicks against the
// emulator on 127.0.0.1: the Front Panel and the Operations Log; and the event
// loop that keeps turning while a configuration is downloaded.

#include "PicturePagesSupport.h"
#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "app/ProgramSettingsWizard.h"
#include "buffers/BufferHeap.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/SerialPortPosix.h"
#include "host/ComboHistory.h"
#include "model/FrontPanelRecord.h"
#include "model/Sensor.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "pages/WizardPageConfigureProperties.h"
#include "pages/WizardPageFrontPanel.h"
#include "pages/WizardPageInstall.h"
#include "pages/WizardPageOperationLog.h"
#include "pages/WizardPageSelectDevice.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimSoftwareImage.h"
#include "support/InNamespace.h"
#include "support/LogReader.h"
#include "support/NetworkNamespaces.h"
#include "support/NamespaceRequirement.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QMessageBox>
#include <QTimer>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class SensorPages : public ::testing::Test {
protected:
  void SetUp() override {
    UseFreshLogFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
    OsalSetTestClockSpeed(10);
    ASSERT_TRUE(wizard.Start());
    ASSERT_TRUE(wizard.app->IsReactorRunning());
  }
  void TearDown() override {
    // Operations still running end on their own before the program closes, so
    // that the leak check at exit sees only what a finished program keeps.
    if (wizard.Host() != nullptr) {
      for (QWidget *widget : wizard.Host()->findChildren<QWidget *>()) {
        auto *page = dynamic_cast<KTX_WizardPage *>(widget);
        if (page == nullptr) continue;
        KTX_StateMachineGUI *machine = page->GetStateMachine();
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return machine->GetChildCount() == 0 && machine->GetPendingCount() == 0; }, 30000))
            << page->GetPageName().toStdString();
      }
    }
    if (sim) sim->Stop();
    OsalSetTestClockSpeed(1);
  }

  // One emulated UDP sensor with quick reboots and flash commits.
  static KTX_SimSensorConfig Udp(int32_t p_i32Number) {
    KTX_SimSensorConfig sensor;
    sensor.u16Port = 0;
    sensor.aDeviceId[0] = 0x00;
    for (int i = 1; i < 8; ++i) sensor.aDeviceId[i] = static_cast<uint8_t>(0x11 * i);
    sensor.aDeviceId[7] = static_cast<uint8_t>(0x70 + p_i32Number);
    sensor.aMac[5] = static_cast<uint8_t>(p_i32Number);
    sensor.u32RebootMs = 300;
    sensor.u32FlashMs = 300;
    return sensor;
  }

  void StartSim(const std::vector<KTX_SimSensorConfig> &p_voSensors) {
    KTX_SimOptions options;
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string dir = std::string(cwd) + "/com";
    ::mkdir(dir.c_str(), 0700);
    setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
    options.strComDir = dir;
    options.voSensors = p_voSensors;
    sim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(sim->Start(), KTX_RC_OK) << sim->GetError();
  }

  // The sensor object of emulated sensor p_i32Index, added to the model and selected.
  KTX_Sensor *SelectEmulated(int32_t p_i32Index) {
    const std::string text = "127.0.0.1:" + std::to_string(sim->GetUdpPort(p_i32Index));
    KTX_DeviceAddress address;
    address.SetStackVariable();
    EXPECT_EQ(address.Parse(text.c_str()), KTX_RC_OK);
    KTX_Channel *channel = nullptr;
    EXPECT_EQ(wizard.Model()->GetChannelList()->GetChannel(address, channel), KTX_RC_OK);
    auto *device = new KTX_DeviceState(false);
    device->SetAddress(address);
    device->SetChannel(channel);
    auto *sensor = new KTX_Sensor(device);
    device->Delete();
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    return sensor;
  }

  template <class Page> Page *Show(const QString &p_strName) {
    ClickLink(wizard.Links(), p_strName);
    EXPECT_EQ(wizard.Current(), p_strName);
    auto *page = dynamic_cast<Page *>(wizard.Host()->GetVisiblePage());
    EXPECT_NE(page, nullptr);
    return page;
  }

  // The message box a page opened, or none.
  static QMessageBox *OpenBox() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
      if (auto *box = qobject_cast<QMessageBox *>(widget); box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
  }

  RunningWizard wizard;
  std::unique_ptr<KTX_SensorSim> sim;
};

TEST_F(SensorPages, EventLoopKeepsTurningWhileAConfigurationDownloads) {
  // Real time: the stretches measured are the user's.
  OsalSetTestClockSpeed(1);
  StartSim({Udp(1)});
  KTX_Sensor *sensor = SelectEmulated(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetNotes(std::u16string(20000, u'n'));
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  KTX_StateMachineGUI *machine = page->GetStateMachine();

  // A watcher thread looks at the page's thread every millisecond: either it
  // sleeps in its event loop's wait (poll and its kin), or its event loop
  // turned (a 5 ms timer was handled), or it runs, or it is blocked in some
  // other system call: on a lock, a socket, a sleep. The longest stretch in
  // which it was blocked so, without a turn of its loop, is a window frozen
  // while it waits on something, and what this test is about. Time spent
  // running is not counted: on these virtual machines a processor is at times
  // held by its host for a hundred milliseconds or more (fresh memory brought
  // in), which looks like running from inside. Nor does the time the watcher
  // itself was held, the time the thread was ready but waiting for a
  // processor, or a late wake-up out of the wait.
  const std::string task = "/proc/self/task/" + std::to_string(gettid());
  struct ProcFile {
    int iFd;
    ~ProcFile() {
      if (iFd >= 0) ::close(iFd);
    }
  };
  const ProcFile syscallFile{::open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC)};
  const ProcFile schedstatFile{::open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC)};
  const int syscallFd = syscallFile.iFd;
  const int schedstatFd = schedstatFile.iFd;
  struct Look {
    bool bValid = false;
    bool bWaiting = false;
    double f64QueuedMs = 0;
    long lCall = -1;  // the system call it is in, -1 when running
  };
  auto look = [&] {
    Look result;
    char text[256];
    const ssize_t got = ::pread(syscallFd, text, sizeof text - 1, 0);
    char stat[128];
    const ssize_t statGot = ::pread(schedstatFd, stat, sizeof stat - 1, 0);
    if (got <= 0 || statGot <= 0) return result;
    text[got] = '\0';
    stat[statGot] = '\0';
    // Time on the processor, then time ready but waiting for one (ns).
    unsigned long long queued = 0;
    if (std::sscanf(stat, "%*s %llu", &queued) != 1) return result;
    result.bValid = true;
    result.lCall = std::isdigit(static_cast<unsigned char>(text[0])) ? std::strtol(text, nullptr, 10) : -1;
    static const std::set<long> waits = {SYS_poll, SYS_select, SYS_epoll_wait, SYS_pselect6, SYS_ppoll,
                                         SYS_epoll_pwait, SYS_epoll_pwait2};
    result.bWaiting = waits.count(result.lCall) != 0;
    result.f64QueuedMs = static_cast<double>(queued) / 1e6;
    return result;
  };
  ASSERT_TRUE(look().bValid) << "cannot watch the page's thread through " << task;

  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point p_oFrom) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - p_oFrom).count() / 1000.0;
  };
  const Clock::time_point origin = Clock::now();
  std::atomic<bool> stopWatcher{false};
  std::atomic<int> ticks{0};
  double worstStuck = 0;
  double worstHeld = 0;
  double worstQueued = 0;
  long worstCall = 0;
  int looks = 0;
  std::thread watcher;
  // Ends the watcher however the test ends.
  struct StopWatcher {
    std::atomic<bool> &rbStop;
    std::thread &roThread;
    ~StopWatcher() {
      rbStop = true;
      if (roThread.joinable()) roThread.join();
    }
  } stopOnExit{stopWatcher, watcher};
  watcher = std::thread([&] {
    double previous = msSince(origin);
    Look before = look();
    int ticksBefore = ticks.load();
    double stuck = 0;
    while (!stopWatcher.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double now = msSince(origin);
      const Look seen = look();
      const int ticksNow = ticks.load();
      if (!seen.bValid) continue;
      ++looks;
      const double interval = now - previous;
      // Beyond 5 ms the watcher was held; its own 1 ms sleep is not counted.
      const double held = interval > 5 ? interval - 1 : 0;
      const double queued = std::max(0.0, seen.f64QueuedMs - before.f64QueuedMs);
      worstHeld = std::max(worstHeld, held);
      if (seen.bWaiting || ticksNow != ticksBefore) {
        stuck = 0;
      } else {
        if (seen.lCall >= 0) {
          stuck += std::max(0.0, interval - std::max(held, queued));
        }
        worstQueued = std::max(worstQueued, queued);
        if (stuck > worstStuck) {
          worstStuck = stuck;
          worstCall = seen.lCall;
        }
      }
      previous = now;
      before = seen;
      ticksBefore = ticksNow;
    }
  });

  // A real event loop, which sleeps while it has nothing to do, as the
  // program's own does. The download ends with the sensor rebooted into its
  // normal program, holding the file.
  QEventLoop loop;
  bool ended = false;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    if (machine->GetChildCount() == 0) {
      ended = true;
      loop.quit();
    }
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  const int32_t rc = sensor->WriteConfiguration(machine, nullptr);
  ASSERT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
  ticker.start(5);
  loop.exec();
  ticker.stop();
  stopWatcher = true;
  watcher.join();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(sim->GetStatus(0).vu8Config.empty());
  const double took = msSince(origin);
  EXPECT_GT(took, 200) << "the download took long enough to measure";
  EXPECT_GT(looks, took / 10) << "the watcher looked often enough";
  EXPECT_LE(worstStuck, 50) << "longest stretch, in ms, in which the page's thread was blocked outside its event "
                               "loop's wait without a turn of the loop (longest time ready for a processor within one look "
                            << worstQueued << " ms, the watcher held for up to " << worstHeld << " ms, " << looks
                            << " looks, the stretch ended in system call " << worstCall << ")";
  EXPECT_GT(ticks.load(), 20) << "turns of the event loop while the download ran";
}

TEST_F(SensorPages, FrontPanelShowsWhatTheSensorReports) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetValue(page->ID_STATUS) == "KTX_RC_OK"; }));
  EXPECT_EQ(page->GetValue(page->ID_DEVICE_ID), "0011223344556671");
  EXPECT_EQ(page->GetValue(page->ID_MAC).size(), 17);
  EXPECT_TRUE(page->GetValue(page->ID_MAC).endsWith("-01"));
  EXPECT_EQ(page->GetValue(page->ID_HARDWARE_MODEL), "Pedestrian Waiting Area");
  EXPECT_EQ(page->GetValue(page->ID_PROGRAM_ID), "Normal");
  const KTX_SimSensorStatus status = sim->GetStatus(0);
  // No configuration stored yet.
  EXPECT_EQ(status.u32ProgramMode, 769u);
  EXPECT_EQ(page->GetValue(page->ID_PROGRAM_MODE), "Normal (No Configuration)");
  EXPECT_EQ(page->GetValue(page->ID_SOFTWARE_VERSION).toStdString(), status.oRunning.GetDisplay());
  EXPECT_EQ(page->GetValue(page->ID_LAST_BOOT).toStdString(), status.oBootTime.GetText());
  EXPECT_EQ(page->GetValue(page->ID_TIME).size(), 19);
}

TEST_F(SensorPages, FrontPanelValueTexts) {
  struct Case {
    int32_t i32Kind, i32Value;
    const char *szText;
  };
  const Case cases[] = {
      {0, 0, "Unknown"},
      {0, 3, "Normal"},
      {0, 9, "Unknown Program Id (9)"},
      {1, 770, "Normal (Configuration CRC Failure)"},
      {1, 772, "Unknown Program Mode (772)"},
      {1, 267, "BootLoader (Invalid Program Length)"},
      {1, 1027, "Flash Writer (Configuration Corrupted)"},
      {2, 2, "Pedestrian On-Crossing"},
      {2, 4, "Unknown Hardware Model (4)"},
      {5, 7, "Unknown Type (5), Unknown Value (7)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KTX_WizardPageFrontPanel::ValueText(c.i32Kind, c.i32Value).toStdString(), c.szText);
  }
}

TEST_F(SensorPages, FrontPanelRebootIsSeenOnTheSensorAndTheValuesAreReadAgain) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetValue(page->ID_STATUS) == "KTX_RC_OK"; }));
  const uint32_t boots = sim->GetStatus(0).u32BootCount;
  const QString bootTime = page->GetValue(page->ID_LAST_BOOT);
  QTest::mouseClick(static_cast<QPushButton *>(page->GetControl(page->ID_REBOOT)), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return sim->GetStatus(0).u32BootCount > boots; }, 30000));
  // The finished reboot reads the values again by itself: the new boot time appears.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        return page->GetValue(page->ID_STATUS) == "KTX_RC_OK" &&
               page->GetValue(page->ID_LAST_BOOT).toStdString() == sim->GetStatus(0).oBootTime.GetText();
      },
      30000));
  EXPECT_NE(page->GetValue(page->ID_LAST_BOOT), bootTime);
  EXPECT_EQ(page->GetValue(page->ID_PROGRAM_MODE),
            KTX_WizardPageFrontPanel::ValueText(1, static_cast<int32_t>(sim->GetStatus(0).u32ProgramMode)));
}

TEST_F(SensorPages, FrontPanelSyncTimeSetsTheSensorsClock) {
  // A clock that has drifted five minutes behind: a button that did nothing leaves it there.
  KTX_SimSensorConfig drifted = Udp(1);
  drifted.i64ClockOffsetSeconds = -300;
  StartSim({drifted});
  SelectEmulated(0);
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetValue(page->ID_STATUS) == "KTX_RC_OK"; }));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const KTX_DateTime utc(static_cast<int16_t>(now.date().year()), static_cast<uint8_t>(now.date().month()),
                         static_cast<uint8_t>(now.date().day()), static_cast<uint8_t>(now.time().hour()),
                         static_cast<uint8_t>(now.time().minute()), static_cast<uint8_t>(now.time().second()));
  const uint32_t before = static_cast<uint32_t>(std::abs(KTX_DateTime::SecondsBetween(sim->GetStatus(0).oClock, utc)));
  EXPECT_GE(before, 295u);
  QTest::mouseClick(static_cast<QPushButton *>(page->GetControl(page->ID_SYNC_TIME)), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return std::abs(KTX_DateTime::SecondsBetween(sim->GetStatus(0).oClock, utc)) <= 5; }, 20000))
      << "the emulator's clock was " << before << " s off";
  // The answered request reads the values again: the clock shown is the new one.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        KTX_DateTime shown;
        shown.FromText(page->GetValue(page->ID_TIME).toLatin1().constData());
        return page->GetValue(page->ID_STATUS) == "KTX_RC_OK" && shown.IsValid() &&
               std::abs(KTX_DateTime::SecondsBetween(shown, utc)) <= 5;
      },
      20000));
}

TEST_F(SensorPages, FrontPanelAutoUpdateRunsOnlyWhileThePageIsShown) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  EXPECT_EQ(page->GetAutoUpdate()->currentText(), "Do not automatically update");
  EXPECT_FALSE(page->GetTimer()->isActive());
  const QStringList expected = {"Do not automatically update", "Update once per second",
                                "Update once every two seconds", "Update once every five seconds"};
  QStringList texts;
  for (int i = 0; i < page->GetAutoUpdate()->count(); ++i) texts << page->GetAutoUpdate()->itemText(i);
  EXPECT_EQ(texts, expected);
  page->GetAutoUpdate()->setCurrentIndex(3);
  EXPECT_TRUE(page->GetTimer()->isActive());
  EXPECT_EQ(page->GetTimer()->interval(), 5000);
  ClickLink(wizard.Links(), "Operations Log");
  EXPECT_FALSE(page->GetTimer()->isActive()) << "leaving the page stops the updates";
  ClickLink(wizard.Links(), "Front Panel");
  EXPECT_TRUE(page->GetTimer()->isActive()) << "returning starts them again";
  EXPECT_EQ(page->GetTimer()->interval(), 5000);
  // A tick reads the values again, as "&Update" does.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetValue(page->ID_STATUS) == "KTX_RC_OK"; }));
  page->GetAutoUpdate()->setCurrentIndex(1);
  const QString ticks = page->GetValue(page->ID_TICK_MS);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetValue(page->ID_TICK_MS) != ticks &&
                                              page->GetValue(page->ID_STATUS) == "KTX_RC_OK"; }, 5000));
  page->GetAutoUpdate()->setCurrentIndex(0);
  EXPECT_FALSE(page->GetTimer()->isActive());
}

TEST_F(SensorPages, FrontPanelOfAnUnreachableSensorClearsTheValuesAndNamesTheError) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  sim->Stop();
  auto *page = Show<KTX_WizardPageFrontPanel>("Front Panel");
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const QString status = page->GetValue(page->ID_STATUS);
        return status.startsWith("KTX_RC_") && status != "KTX_RC_IN_PROGRESS" && status != "KTX_RC_OK";
      },
      30000));
  EXPECT_TRUE(page->GetValue(page->ID_DEVICE_ID).isEmpty());
  EXPECT_TRUE(page->GetValue(page->ID_PROGRAM_MODE).isEmpty());
  EXPECT_EQ(OpenBox(), nullptr) << "errors never raise a message box on this page";
}

std::vector<std::string> Parse(const std::string &p_strFile) {
  auto *heap = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(p_strFile.size());
  heap->Write(reinterpret_cast<const uint8_t *>(p_strFile.data()), &count);
  std::vector<std::string> lines;
  KTX_WizardPageOperationLog::ParseLog(*heap, lines);
  heap->Delete();
  return lines;
}

TEST(OperationLog, EntriesAreSplitAtEachTerminator) {
  using namespace std::string_literals;
  struct Case {
    const char *what;
    std::string file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two entries", "boot\0config read\0"s, {"boot", "config read"}},
      {"no final terminator", "boot\0half an ent"s, {"boot"}},
      {"an empty entry", "a\0\0b\0"s, {"a", "", "b"}},
      {"a long entry keeps 2000 characters", std::string(2500, 'x') + "\0next\0"s, {std::string(2000, 'x'), "next"}},
      {"nothing", ""s, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Parse(c.file), c.lines) << c.what;
  }
}

TEST_F(SensorPages, OperationsLogReadsTheSensorsLogAndKeepsItAcrossPages) {
  MessageBoxCatcher boxes;
  StartSim({Udp(1)});
  KTX_Sensor *sensor = SelectEmulated(0);
  auto *page = Show<KTX_WizardPageOperationLog>("Operations Log");
  EXPECT_EQ(page->GetList()->headerItem()->text(0), "Log Entry");
  ASSERT_TRUE(page->GetReadButton()->isEnabled());
  QTest::mouseClick(page->GetReadButton(), Qt::LeftButton);
  const std::vector<std::string> log = sim->GetStatus(0).vstrLog;
  ASSERT_FALSE(log.empty());
  ASSERT_TRUE(ProcessEventsUntil([&] { return sensor->GetOperationLogLines().size() == log.size(); }, 30000));
  ASSERT_EQ(page->GetList()->topLevelItemCount(), static_cast<int>(log.size()));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(page->GetList()->topLevelItem(static_cast<int>(i))->text(0).toStdString(), log[i]);
  }
  ClickLink(wizard.Links(), "Front Panel");
  auto *panel = dynamic_cast<KTX_WizardPageFrontPanel *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel->GetValue(panel->ID_STATUS) == "KTX_RC_OK"; }, 20000));
  ClickLink(wizard.Links(), "Operations Log");
  EXPECT_EQ(page->GetList()->topLevelItemCount(), static_cast<int>(log.size()));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
}

TEST_F(SensorPages, OperationsLogCopiesTheSelectedRowsOrAllOfThem) {
  KTX_Sensor *sensor = NewTestSensor();
  sensor->GetOperationLogLines() = {"one", "two", "three", "four", "five"};
  wizard.Model()->AddSensor(sensor);
  wizard.Model()->SelectSensor(sensor);
  auto *page = Show<KTX_WizardPageOperationLog>("Operations Log");
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 5);
  QTest::mouseClick(page->GetCopyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
  page->GetList()->topLevelItem(3)->setSelected(true);
  page->GetList()->topLevelItem(1)->setSelected(true);
  QTest::mouseClick(page->GetCopyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "two\r\nfour\r\n") << "in list order";
}

TEST_F(SensorPages, OperationsLogUploadFailureNamesTheError) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  sim->Stop();
  auto *page = Show<KTX_WizardPageOperationLog>("Operations Log");
  MessageBoxCatcher boxes;
  QTest::mouseClick(page->GetReadButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.texts.isEmpty(); }, 30000));
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts[0].startsWith("Error uploading operation log: KTX_RC_")) << boxes.texts[0].toStdString();
  EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
  EXPECT_EQ(boxes.modalities[0], Qt::ApplicationModal) << "a box that waits for its answer, as on every page";
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 1) << "the progress row stays";
}


// The requests named p_szRequest (KTX_SMI_...) the emulator heard and took up
// (answers, dropped and ignored messages not counted).
size_t RequestsHeard(const KTX_SensorSim &p_roSim, const char *p_szRequest) {
  size_t count = 0;
  for (const std::string &line : p_roSim.GetTrafficLog().GetLines()) {
    count += line.find("<<- ") != std::string::npos && line.find(p_szRequest) != std::string::npos &&
             line.find("DROPPED") == std::string::npos && line.find("ignored") == std::string::npos;
  }
  return count;
}

// The Select Device page with the address typed and "&Find Devices" clicked.
KTX_WizardPageSelectDevice *Search(RunningWizard &p_roWizard, const QString &p_strAddress) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(p_roWizard.Host()->GetVisiblePage());
  EXPECT_NE(page, nullptr);
  if (page == nullptr) return nullptr;
  page->GetAddressCombo()->setEditText(p_strAddress);
  QTest::mouseClick(page->GetFindButton(), Qt::LeftButton);
  return page;
}

TEST_F(SensorPages, SelectDeviceFindsUdpSerialAndSimulatedSensorsAndKnowsThemAgain) {
  KTX_SimSensorConfig serial = Udp(2);
  serial.bSerial = true;
  serial.strBus = "bus2";
  serial.i32ComPort = 202;
  serial.aDeviceId[7] = 0x92;
  StartSim({Udp(1), serial});
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 0) << "no saved device: nothing selected at start-up";
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), nullptr);

  const QString udp = QString("127.0.0.1:%1").arg(sim->GetUdpPort(0));
  Search(wizard, udp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Search complete"; }, 30000));
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 1);
  QTreeWidgetItem *row = page->GetList()->topLevelItem(0);
  EXPECT_EQ(row->text(1), "0011223344556671");
  EXPECT_EQ(row->text(2), "Pedestrian Waiting Area");
  EXPECT_EQ(row->text(3), udp);
  EXPECT_EQ(row->text(5), "Normal (No Configuration)");
  EXPECT_TRUE(row->isSelected()) << "the first new sensor is selected";
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), page->GetRowSensor(0));
  EXPECT_EQ(page->GetAddressCombo()->itemText(0), udp) << "the address heads the history";

  Search(wizard, "COM202");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 2; }, 30000));
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Search complete"; }, 30000));
  EXPECT_EQ(page->GetList()->topLevelItem(1)->text(1), "0011223344556692");
  EXPECT_EQ(page->GetList()->topLevelItem(1)->text(3), "COM202");

  // Searching again finds the same sensors as known ones: no second row.
  const size_t learns = RequestsHeard(*sim, "KTX_SMI_LEARN");
  Search(wizard, udp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return RequestsHeard(*sim, "KTX_SMI_LEARN") > learns; }, 30000))
      << "the search asked the sensor again";
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return !page->IsRunning() && page->GetStatus()->text() == "Search complete"; }, 30000));
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 2);
  EXPECT_EQ(wizard.Model()->GetSensors().size(), 2u);

  QTest::mouseClick(page->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 4; }, 30000));
  EXPECT_EQ(page->GetList()->topLevelItem(2)->text(2), "Pedestrian Waiting Area");
  EXPECT_EQ(page->GetList()->topLevelItem(3)->text(2), "Pedestrian On-Crossing");
  EXPECT_EQ(page->GetList()->topLevelItem(3)->text(3), "Offline");
  EXPECT_TRUE(page->GetRowSensor(3)->IsSimulated());
  EXPECT_FALSE(page->GetRowSensor(0)->IsSimulated());

  // Double-clicking a row goes on to the page after Select Device.
  page->GetList()->setCurrentItem(page->GetList()->topLevelItem(0));
  const QRect rect = page->GetList()->visualItemRect(page->GetList()->topLevelItem(0));
  QTest::mouseClick(page->GetList()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(page->GetList()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  EXPECT_EQ(wizard.Current(), "Front Panel");
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), page->GetRowSensor(0));
}

// Find Devices clicked again while a search runs starts no second one (which
// would not know the first one's finds): one row and one sensor object per
// device. The search can be stopped from the page.
TEST_F(SensorPages, FindDevicesClickedTwiceGivesOneRowPerDeviceAndStopEndsASearch) {
  StartSim({Udp(1)});
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetStopButton(), nullptr);
  EXPECT_FALSE(page->GetStopButton()->isEnabled());
  const QString udp = QString("127.0.0.1:%1").arg(sim->GetUdpPort(0));
  Search(wizard, udp);
  EXPECT_FALSE(page->GetFindButton()->isEnabled()) << "one search at a time";
  EXPECT_FALSE(page->GetSimulateButton()->isEnabled());
  EXPECT_TRUE(page->GetStopButton()->isEnabled());
  Search(wizard, udp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_EQ(page->GetStatus()->text(), "Search complete");
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 1);
  EXPECT_EQ(wizard.Model()->GetSensors().size(), 1u);
  EXPECT_TRUE(page->GetFindButton()->isEnabled());
  EXPECT_FALSE(page->GetStopButton()->isEnabled());

  // A search of an address where nobody answers (a socket of the test's own), stopped:
  // nothing more is found and the page can search again.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&bound), sizeof bound), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&bound), &length), 0);
  MessageBoxCatcher boxes;
  Search(wizard, QString("127.0.0.1:%1").arg(ntohs(bound.sin_port)));
  ASSERT_TRUE(page->GetStopButton()->isEnabled());
  QTest::mouseClick(page->GetStopButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_EQ(page->GetStatus()->text(), "Search stopped");
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 1);
  EXPECT_TRUE(page->GetFindButton()->isEnabled());
  EXPECT_TRUE(boxes.texts.isEmpty()) << "a stop is no error: " << boxes.texts.join('\n').toStdString();
  ::close(silent);
}

// The user starts a search, goes on to Properties and types a name while it
// runs. Its end selects nothing there: the name stays with the sensor it was
// typed for, and the sensor found is only added to the list.
TEST_F(SensorPages, ASearchEndingWhileAnotherPageIsShownLeavesTheSelectionAndTheEditsAlone) {
  // Real time: the search must still run when the user has moved on.
  OsalSetTestClockSpeed(1);
  StartSim({Udp(1), Udp(2)});
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  Search(wizard, QString("127.0.0.1:%1").arg(sim->GetUdpPort(0)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  KTX_Sensor *first = wizard.Model()->GetSelectedSensor();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->CreateNewConfiguration(), KTX_RC_OK);
  wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, first);
  const std::u16string found = first->GetName();

  Search(wizard, QString("127.0.0.1:%1").arg(sim->GetUdpPort(1)));
  ClickLink(wizard.Links(), "Properties");
  ASSERT_EQ(wizard.Current(), "Properties");
  ASSERT_TRUE(page->IsRunning()) << "the search ended before the user moved on";
  auto *properties = dynamic_cast<KTX_WizardPageConfigureProperties *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(properties, nullptr);
  TypeInto(properties->GetControl(KTX_WizardPageConfigureProperties::IDC_NAME), "North gate");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 2) << "the second sensor was found";
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), first);
  EXPECT_EQ(wizard.Current(), "Properties");

  ClickLink(wizard.Links(), "Select Device");
  EXPECT_EQ(first->GetName(), u"North gate");
  EXPECT_NE(page->GetRowSensor(1)->GetName(), u"North gate");
  EXPECT_NE(found, u"North gate");
  EXPECT_TRUE(page->GetList()->topLevelItem(0)->isSelected());
}

// A name typed on Properties belongs to the configuration being made: finding
// the sensor again, with the name it reports for itself, leaves it as typed.
TEST_F(SensorPages, ANameTypedOnPropertiesSurvivesASearch) {
  KTX_SimSensorConfig config = Udp(1);
  config.strDescription = "Kerb west";
  StartSim({config});
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  const QString udp = QString("127.0.0.1:%1").arg(sim->GetUdpPort(0));
  Search(wizard, udp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Search complete"; }, 30000));
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 1);
  KTX_Sensor *sensor = page->GetRowSensor(0);
  ASSERT_EQ(wizard.Model()->GetSelectedSensor(), sensor);
  EXPECT_EQ(sensor->GetName(), u"Kerb west");
  EXPECT_EQ(page->GetList()->topLevelItem(0)->text(0), "Kerb west");

  ClickLink(wizard.Links(), "Configure");
  QPushButton *create = nullptr;
  for (QPushButton *button : wizard.Host()->GetVisiblePage()->findChildren<QPushButton *>()) {
    if (button->text() == "&Create New Configuration") create = button;
  }
  ASSERT_NE(create, nullptr);
  QTest::mouseClick(create, Qt::LeftButton);
  ASSERT_TRUE(sensor->IsConfigurationPresent());
  auto *properties = Show<KTX_WizardPageConfigureProperties>("Properties");
  TypeInto(properties->GetControl(KTX_WizardPageConfigureProperties::IDC_NAME), "Kerb north");

  Show<KTX_WizardPageSelectDevice>("Select Device");
  Search(wizard, udp);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Searching for devices..."; }, 5000) ||
              page->GetStatus()->text() == "Search complete");
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Search complete"; }, 30000));
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 1);
  EXPECT_EQ(sensor->GetName(), u"Kerb north");
  EXPECT_EQ(page->GetList()->topLevelItem(0)->text(0), "Kerb north");
  Show<KTX_WizardPageConfigureProperties>("Properties");
  auto *name = qobject_cast<QLineEdit *>(properties->GetControl(KTX_WizardPageConfigureProperties::IDC_NAME));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Kerb north");
}

TEST_F(SensorPages, SelectDeviceRefusesAddressesItCannotSearch) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  // Each box waits for its answer: it has been answered by the time the click returns.
  for (const char *text : {"", "COM0", "COM3-2", "COM256", "nowhere", "300.1.1.1"}) {
    MessageBoxCatcher boxes;
    Search(wizard, text);
    ASSERT_EQ(boxes.texts.size(), 1) << text;
    EXPECT_EQ(boxes.texts[0], "Please enter a valid IP address, COM port or COM port range such as COM5 or COM3-255.")
        << text;
    EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
    EXPECT_EQ(boxes.modalities[0], Qt::ApplicationModal);
    EXPECT_TRUE(page->GetStatus()->text().isEmpty()) << text << ": no search started";
  }
  // "Ethernet" without any adapter.
  page->SetAdaptersForTest({});
  MessageBoxCatcher boxes;
  Search(wizard, "Ethernet");
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0],
            "No connected network adapters could be found.  Please check your network connection(s) and try again.");
  EXPECT_EQ(boxes.modalities[0], Qt::ApplicationModal);
}

// A computer whose only interface is the loopback has no adapter a sensor can
// sit behind: "Ethernet" says so and searches nothing. The program runs in a
// network namespace of its own holding just that interface, so that no search
// of it could leave the namespace.
TEST(SelectDeviceAdapters, OnlyTheLoopbackInterfaceMeansNoConnectedAdapter) {
  UseFreshLogFile("OnlyTheLoopbackInterface");
  const int original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(original, 0);
  if (unshare(CLONE_NEWNET) != 0) {
    close(original);
    KTX_NAMESPACES_UNAVAILABLE("no network namespace of its own here (" << std::strerror(errno) << ")");
  }
  struct Back {
    int iFd;
    ~Back() {
      setns(iFd, CLONE_NEWNET);
      close(iFd);
    }
  } back{original};
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(control, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  ASSERT_EQ(ioctl(control, SIOCGIFFLAGS, &request), 0);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ASSERT_EQ(ioctl(control, SIOCSIFFLAGS, &request), 0);
  close(control);

  RunningWizard wizard; // its threads and sockets start in the namespace
  ASSERT_TRUE(wizard.Start());
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  MessageBoxCatcher boxes;
  Search(wizard, "Ethernet");
  ASSERT_EQ(boxes.texts.size(), 1) << "a search was started: " << page->GetStatus()->text().toStdString();
  EXPECT_EQ(boxes.texts[0],
            "No connected network adapters could be found.  Please check your network connection(s) and try again.");
  EXPECT_TRUE(page->GetStatus()->text().isEmpty()) << "no search started";
}

TEST_F(SensorPages, SelectDeviceDeletesSensorsAndLeavesNoneSelectedAfterTheLast) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  {
    MessageBoxCatcher boxes;
    page->OnDelete();
    ASSERT_EQ(boxes.texts.size(), 1) << "answered before the page goes on";
    EXPECT_EQ(boxes.texts[0], "You must select a device before you can remove one.");
    EXPECT_EQ(boxes.icons[0], QMessageBox::Information);
  }
  QTest::mouseClick(page->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 2; }, 30000));
  KTX_Sensor *second = page->GetRowSensor(1);
  page->GetList()->topLevelItem(0)->setSelected(true);
  page->OnDelete();
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 1);
  EXPECT_TRUE(page->GetList()->topLevelItem(0)->isSelected()) << "the row at the same index";
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), second);
  page->OnDelete();
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 0);
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), nullptr);
  EXPECT_TRUE(wizard.Model()->GetSensors().empty());
}

TEST_F(SensorPages, TheDeleteKeyRemovesTheSelectedSensorButEditsTheAddressText) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 2; }, 30000));
  KTX_Sensor *second = page->GetRowSensor(1);
  page->GetList()->topLevelItem(0)->setSelected(true);

  // In the address field the key deletes a character, not the sensor.
  QLineEdit *address = page->GetAddressCombo()->lineEdit();
  ASSERT_NE(address, nullptr);
  address->setFocus();
  address->setText("10.0.0.1");
  address->setCursorPosition(0);
  QTest::keyClick(address, Qt::Key_Delete);
  EXPECT_EQ(address->text(), "0.0.0.1");
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 2);

  page->GetList()->setFocus();
  QTest::keyClick(page->GetList(), Qt::Key_Delete);
  ASSERT_EQ(page->GetList()->topLevelItemCount(), 1);
  EXPECT_EQ(wizard.Model()->GetSelectedSensor(), second);
  // From elsewhere in the main window too, as long as the page is shown.
  wizard.Links()->setFocus();
  QTest::keyClick(wizard.Links(), Qt::Key_Delete);
  EXPECT_EQ(page->GetList()->topLevelItemCount(), 0);
}

TEST_F(SensorPages, SelectDevicePortListHoldsEthernetThenEveryOpenablePortInOrder) {
  // A COM folder of the test's own: every name from COM0 to COM255 points at a
  // device that does not exist, except those given a pseudo-terminal.
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string dir = std::string(cwd) + "/ports";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::map<int, int> masters;
  std::map<int, std::string> slaves;
  for (int port : {0, 2, 9, 17, 202, 254, 255}) {
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    masters[port] = master;
    slaves[port] = name;
  }
  for (int port = 0; port <= 255; ++port) {
    const std::string target = slaves.count(port) != 0 ? slaves[port] : dir + "/absent";
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/COM" + std::to_string(port)).c_str()), 0);
  }
  setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
  // COM9 is in use, as another program would hold it.
  OsalSerialPort other;
  ASSERT_EQ(other.Open(slaves[9]), 0);

  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  page->GetAddressCombo()->setEditText("COM5");
  QTest::mouseClick(page->GetPortsButton(), Qt::LeftButton);
  QStringList entries;
  for (int i = 0; i < page->GetAddressCombo()->count(); ++i) entries << page->GetAddressCombo()->itemText(i);
  // COM0 is no port one can search, and COM255 is not probed.
  EXPECT_EQ(entries, QStringList({"Ethernet", "COM2", "COM17", "COM202", "COM254"}));
  EXPECT_EQ(page->GetAddressCombo()->currentText(), "Ethernet");
  // Each probed port was closed again at once.
  for (int port : {2, 17, 202, 254}) {
    OsalSerialPort again;
    EXPECT_EQ(again.Open(slaves[port]), 0) << "COM" << port;
  }
  for (const auto &[port, master] : masters) ::close(master);
  unsetenv("TARNVEL_COM_DIR");
}

// Opens the list's context menu with p_oOpen and closes it again: where it
// opened (the global point of its top left corner) and whether "&Delete" was enabled.
struct OpenedMenu {
  QPoint oAt;
  bool bDeleteEnabled = false;
  bool bOpened = false;
};
OpenedMenu OpenContextMenu(const std::function<void()> &p_oOpen) {
  OpenedMenu opened;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menu == nullptr || opened.bOpened) return;
    opened.bOpened = true;
    opened.oAt = menu->pos();
    const QList<QAction *> actions = menu->actions();
    opened.bDeleteEnabled = !actions.isEmpty() && actions.front()->text() == "&Delete" && actions.front()->isEnabled();
    menu->close();
  });
  watch.start();
  p_oOpen();
  EXPECT_TRUE(ProcessEventsUntil([&] { return opened.bOpened && QApplication::activePopupWidget() == nullptr; }));
  return opened;
}

TEST_F(SensorPages, SelectDeviceContextMenuOpensAtTheMouseOrBelowTheSelectedRowFromTheKeyboard) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 2; }, 30000));
  KTX_NoEraseListCtrl *list = page->GetList();
  QWidget *viewport = list->viewport();
  QTreeWidgetItem *second = list->topLevelItem(1);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, list->visualItemRect(second).center());
  ASSERT_TRUE(second->isSelected());
  // The mouse rests far from the selected row.
  const QPoint rest(viewport->width() / 3, viewport->height() / 2);
  QTest::mouseMove(viewport, rest);
  list->setFocus();

  const QRect row = list->visualItemRect(second);
  const QPoint belowRow = viewport->mapToGlobal(QPoint(row.left() + 5, row.bottom()));
  ASSERT_GT((belowRow - viewport->mapToGlobal(rest)).manhattanLength(), 50);
  struct Case {
    const char *what;
    Qt::Key eKey;
    Qt::KeyboardModifiers eModifiers;
  };
  for (const Case &c : {Case{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}, Case{"menu key", Qt::Key_Menu, Qt::NoModifier}}) {
    const OpenedMenu menu = OpenContextMenu([&] { QTest::keyClick(list, c.eKey, c.eModifiers); });
    ASSERT_TRUE(menu.bOpened) << c.what;
    EXPECT_EQ(menu.oAt, belowRow) << c.what;
    EXPECT_TRUE(menu.bDeleteEnabled) << c.what;
  }
  // The platform's own request from the keyboard lands at the same place.
  {
    const OpenedMenu menu = OpenContextMenu([&] {
      QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), list->mapToGlobal(QPoint(0, 0)));
      QApplication::sendEvent(list, &event);
    });
    EXPECT_EQ(menu.oAt, belowRow);
  }
  // From the mouse: where the mouse is.
  {
    const QPoint at = viewport->mapToGlobal(rest);
    const OpenedMenu menu = OpenContextMenu([&] {
      QContextMenuEvent event(QContextMenuEvent::Mouse, rest, at);
      QApplication::sendEvent(viewport, &event);
    });
    EXPECT_EQ(menu.oAt, at);
  }
  // From the keyboard with no row selected: near the list's corner, with nothing to delete.
  list->clearSelection();
  const OpenedMenu menu = OpenContextMenu([&] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); });
  EXPECT_EQ(menu.oAt, list->mapToGlobal(QPoint(5, 5)));
  EXPECT_FALSE(menu.bDeleteEnabled);
}

// The width a cell of the list needs to show its icon and text whole, as the list's own painter measures it.
int CellWidth(QTreeWidget *p_poList, int p_iRow, int p_iColumn) {
  QStyleOptionViewItem option;
  option.initFrom(p_poList->viewport());
  option.font = p_poList->font();
  option.decorationSize = p_poList->iconSize().isValid() ? p_poList->iconSize() : QSize(16, 16);
  const QModelIndex index = p_poList->model()->index(p_iRow, p_iColumn);
  return p_poList->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

TEST_F(SensorPages, SelectDeviceColumnsShowWholeTextsAndShareTheFreeWidth) {
  auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetList()->topLevelItemCount() == 2; }, 30000));
  KTX_Sensor *sensor = page->GetRowSensor(0);
  sensor->SetName(u"Crossing north-east, Main Street and 3rd Avenue");
  sensor->GetDeviceState()->SetSoftwareVersion(KTX_Version(2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0)));
  // The page lays its list out again when it is shown.
  ClickLink(wizard.Links(), "Front Panel");
  ClickLink(wizard.Links(), "Select Device");
  KTX_NoEraseListCtrl *list = page->GetList();

  auto widths = [&] {
    std::vector<int> all;
    for (int c = 0; c < list->columnCount(); ++c) all.push_back(list->columnWidth(c));
    return all;
  };
  auto sum = [](const std::vector<int> &p_viWidths) { return std::accumulate(p_viWidths.begin(), p_viWidths.end(), 0); };
  std::vector<std::vector<int>> seen;
  for (const QSize size : {QSize(500, 450), QSize(1024, 768), QSize(1600, 1000)}) {
    wizard.Frame()->resize(size);
    ASSERT_TRUE(ProcessEventsUntil([&] { return wizard.Frame()->size() == size; }));
    QApplication::processEvents();
    const std::vector<int> now = widths();
    for (int c = 0; c < list->columnCount(); ++c) {
      for (int r = 0; r < list->topLevelItemCount(); ++r) {
        EXPECT_GE(now[static_cast<size_t>(c)], CellWidth(list, r, c))
            << size.width() << ": column " << c << " cuts " << list->topLevelItem(r)->text(c).toStdString();
      }
      EXPECT_GE(now[static_cast<size_t>(c)], list->header()->sectionSizeHint(c))
          << size.width() << ": column " << c << " cuts its title";
    }
    if (sum(now) > list->viewport()->width()) {
      EXPECT_TRUE(list->horizontalScrollBar()->isVisible()) << size.width() << ": too narrow, the list scrolls";
    } else {
      EXPECT_EQ(sum(now), list->viewport()->width()) << size.width() << ": the columns take the free width";
    }
    seen.push_back(now);
  }
  for (size_t c = 0; c < seen[1].size(); ++c) {
    EXPECT_GT(seen[2][c], seen[1][c]) << "column " << c << " follows the window";
  }
  // The free width goes out in the columns' proportions: the software version
  // column gains the most, the address the least.
  std::vector<int> gain;
  for (size_t c = 0; c < seen[1].size(); ++c) gain.push_back(seen[2][c] - seen[1][c]);
  EXPECT_EQ(*std::max_element(gain.begin(), gain.end()), gain[4]);
  EXPECT_EQ(*std::min_element(gain.begin(), gain.end()), gain[3]);
}

// A sensor whose network settings do not fit its subnet cannot answer a search
// directly: the page finds it only with broadcast answers asked for, and then
// reaches it by broadcast filtered by its device id. Broadcasts are sent only
// inside the network namespaces the test makes.
TEST(SelectDeviceBroadcast, FindsAMisconfiguredSensorOnlyWithBroadcastAnswersAndWorksWithIt) {
  UseFreshLogFile("SelectDeviceBroadcast");
  NetworkNamespaces spaces;
  if (!spaces.Problem().empty()) {
    KTX_NAMESPACES_UNAVAILABLE("network namespaces cannot be made here (" << spaces.Problem() << ")");
  }
  // On 10.77.0.11 and set up for it; on 10.77.0.13 but set up as 192.168.5.13/24.
  KTX_SimOptions options;
  for (uint8_t n : {11, 13}) {
    KTX_SimSensorConfig sensor;
    sensor.u32BindIp = 0x0A4D0000u + n;
    sensor.u16Port = KTX_WizardPageSelectDevice::c_u16DefaultPort;
    sensor.u32NetMask = 0xFFFFFF00u;
    sensor.aDeviceId[7] = n;
    sensor.aMac[5] = n;
    if (n == 13) {
      sensor.u32NetIp = 0xC0A8050Du;
      sensor.u32Model = 3;
    }
    options.voSensors.push_back(sensor);
  }
  KTX_SensorSim sim(options);
  int32_t simStarted = KTX_RC_OPERATION_FAILED;
  std::thread([&] {
    // The emulator's sockets and its thread live in the sensors' namespace.
    InNamespace inside(spaces.Sensors());
    if (inside.Entered()) simStarted = sim.Start();
  }).join();
  ASSERT_EQ(simStarted, KTX_RC_OK) << sim.GetError();

  // The program, its reactor and its sockets live in the wizard's namespace.
  InNamespace inside(spaces.Wizard());
  ASSERT_TRUE(inside.Entered());
  OsalSetTestClockSpeed(10);
  struct RealClockAfter {
    ~RealClockAfter() { OsalSetTestClockSpeed(1); }
  } realClockAfter;
  {
    RunningWizard wizard;
    ASSERT_TRUE(wizard.Start());
    auto *page = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
    ASSERT_NE(page, nullptr);
    auto search = [&] {
      TypeInto(page->GetAddressCombo()->lineEdit(), "Ethernet");
      QTest::mouseClick(page->GetFindButton(), Qt::LeftButton);
      EXPECT_EQ(page->GetStatus()->text(), "Searching for devices...");
      return ProcessEventsUntil([&] { return page->GetStatus()->text() == "Search complete"; }, 30000);
    };
    auto rowOf = [&](const char *p_szDeviceId) {
      for (int i = 0; i < page->GetList()->topLevelItemCount(); ++i) {
        if (page->GetList()->topLevelItem(i)->text(1) == p_szDeviceId) return page->GetList()->topLevelItem(i);
      }
      return static_cast<QTreeWidgetItem *>(nullptr);
    };

    ASSERT_FALSE(page->GetBroadcastBox()->isChecked());
    ASSERT_TRUE(search());
    ASSERT_EQ(page->GetList()->topLevelItemCount(), 1) << "the misconfigured sensor cannot answer";
    ASSERT_NE(rowOf("0A0000000000000B"), nullptr);
    EXPECT_EQ(rowOf("0A0000000000000B")->text(3), "10.77.0.11");

    QTest::mouseClick(page->GetBroadcastBox(), Qt::LeftButton, Qt::NoModifier, QPoint(6, page->GetBroadcastBox()->height() / 2));
    ASSERT_TRUE(page->GetBroadcastBox()->isChecked());
    ASSERT_TRUE(search());
    ASSERT_EQ(page->GetList()->topLevelItemCount(), 2) << "the known sensor keeps its row";
    QTreeWidgetItem *row = rowOf("0A0000000000000D");
    ASSERT_NE(row, nullptr);
    // Reached by broadcast and its device id, its state read that way.
    EXPECT_EQ(row->text(3), "255.255.255.255");
    EXPECT_EQ(row->text(2), "Vehicle Call");
    EXPECT_EQ(row->text(5), "Normal (No Configuration)");
    KTX_Sensor *sensor = page->GetRowSensor(page->GetList()->indexOfTopLevelItem(row));
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(sensor->GetDeviceState()->GetPresent());
    EXPECT_EQ(sensor->GetDeviceState()->GetLastError(), KTX_RC_OK);

    // Chosen and shown on the Front Panel, it answers there as well.
    QTest::mouseClick(page->GetList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      page->GetList()->visualItemRect(row).center());
    ASSERT_EQ(wizard.Model()->GetSelectedSensor(), sensor);
    ClickLink(wizard.Links(), "Front Panel");
    auto *panel = dynamic_cast<KTX_WizardPageFrontPanel *>(wizard.Host()->GetVisiblePage());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel->GetValue(panel->ID_STATUS) == "KTX_RC_OK"; }, 20000))
        << panel->GetValue(panel->ID_STATUS).toStdString();
    EXPECT_EQ(panel->GetValue(panel->ID_DEVICE_ID), "0A0000000000000D");
    EXPECT_EQ(panel->GetValue(panel->ID_HARDWARE_MODEL), "Vehicle Call");

    // Every operation has ended before the program closes.
    for (QWidget *widget : wizard.Host()->findChildren<QWidget *>()) {
      if (auto *each = dynamic_cast<KTX_WizardPage *>(widget)) {
        KTX_StateMachineGUI *machine = each->GetStateMachine();
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return machine->GetChildCount() == 0 && machine->GetPendingCount() == 0; }, 30000));
      }
    }
  }
  sim.Stop();
}

TEST(SelectDevice, HistoryPutsATextOnTopOnce) {
  struct Case {
    const char *what;
    QStringList before;
    QString text;
    QStringList after;
  };
  const Case cases[] = {
      {"new text", {"Ethernet", "COM3-255"}, "COM5", {"COM5", "Ethernet", "COM3-255"}},
      {"already first", {"COM5", "Ethernet"}, "COM5", {"COM5", "Ethernet"}},
      {"further down moves up", {"Ethernet", "COM5", "COM3-255"}, "COM5", {"COM5", "Ethernet", "COM3-255"}},
      {"case-insensitive", {"Ethernet", "com5"}, "COM5", {"COM5", "Ethernet"}},
      {"a second match goes too", {"Ethernet", "COM5", "COM5"}, "COM5", {"COM5", "Ethernet"}},
  };
  for (const Case &c : cases) {
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems(c.before);
    KTX_ComboHistory::PutOnTop(&combo, c.text);
    QStringList after;
    for (int i = 0; i < combo.count(); ++i) after << combo.itemText(i);
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(combo.currentText(), c.after.front()) << c.what;
  }
}


const KTX_Version kNewer{2, 4, 0, "b", KTX_DateTime(2018, 2, 3, 4, 5, 6)};

// Writes a software file into the test's folder; its path.
QString SoftwareFile(const std::string &p_strName, std::vector<uint8_t> p_vu8Bytes, size_t p_uKeep = SIZE_MAX) {
  if (p_uKeep < p_vu8Bytes.size()) p_vu8Bytes.resize(p_uKeep);
  std::ofstream(p_strName, std::ios::binary)
      .write(reinterpret_cast<const char *>(p_vu8Bytes.data()), static_cast<std::streamsize>(p_vu8Bytes.size()));
  char cwd[1024];
  return QString::fromStdString(std::string(getcwd(cwd, sizeof cwd)) + "/" + p_strName);
}

std::vector<uint8_t> Body() {
  std::vector<uint8_t> body(200000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
  return body;
}

TEST(Install, VersionStoredInTheFileAndElapsedTime) {
  const std::vector<uint8_t> file = KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body());
  struct Case {
    const char *what;
    QString path;
    bool valid;
  };
  const Case cases[] = {
      {"a whole file", SoftwareFile("whole.ktxbin", file), true},
      {"just the 118-byte header", SoftwareFile("header.ktxbin", file, 118), true},
      {"117 bytes", SoftwareFile("short.ktxbin", file, 117), false},
      {"blanks for a version", SoftwareFile("blank.ktxbin", std::vector<uint8_t>(200, 0x20)), false},
      {"no such file", "/nonexistent/none.ktxbin", false},
  };
  for (const Case &c : cases) {
    bool valid = !c.valid;
    const QString version = KTX_WizardPageInstall::VersionOfFile(c.path, valid);
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(version.toStdString(), c.valid ? KTX_SimSoftwareImage::Normalize(kNewer).GetDisplay() : "Invalid")
        << c.what;
  }
  EXPECT_EQ(KTX_WizardPageInstall::ElapsedText(0), "00:00");
  EXPECT_EQ(KTX_WizardPageInstall::ElapsedText(61500), "01:01");
  EXPECT_EQ(KTX_WizardPageInstall::ElapsedText(3600000), "60:00");
}

TEST_F(SensorPages, InstallPutsNewSoftwareOnTheSensorThroughEveryUpdaterState) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  const QString file = SoftwareFile("newer.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body()));
  auto *page = Show<KTX_WizardPageInstall>("Install");
  EXPECT_FALSE(page->GetStartButton()->isEnabled());
  EXPECT_TRUE(page->GetElapsed()->text().isEmpty());
  page->GetFileCombo()->setEditText(file);
  EXPECT_EQ(page->GetVersion()->text().toStdString(), KTX_SimSoftwareImage::Normalize(kNewer).GetDisplay());
  ASSERT_TRUE(page->GetStartButton()->isEnabled());

  TextLog seen([&] { return page->GetStatus()->text().toStdString(); });
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const QString status = page->GetStatus()->text();
        return status == "Software installation complete." || status.startsWith("An error");
      },
      60000));
  const std::string all = ::testing::PrintToString(seen.texts);
  EXPECT_EQ(page->GetStatus()->text(), "Software installation complete.") << all;
  EXPECT_EQ(page->GetProgress()->value(), 100);
  EXPECT_TRUE(seen.Saw("Downloading...")) << all;
  EXPECT_TRUE(seen.Saw("Writing flash...")) << all;
  EXPECT_TRUE(seen.Saw("Rebooting...")) << all;
  EXPECT_EQ(page->GetElapsed()->text().size(), 5);
  // The sensor now runs the new software and reports it.
  EXPECT_EQ(sim->GetStatus(0).oRunning, KTX_SimSoftwareImage::Normalize(kNewer));
  auto *panel = Show<KTX_WizardPageFrontPanel>("Front Panel");
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel->GetValue(panel->ID_STATUS) == "KTX_RC_OK"; }, 20000));
  EXPECT_EQ(panel->GetValue(panel->ID_SOFTWARE_VERSION).toStdString(),
            KTX_SimSoftwareImage::Normalize(kNewer).GetDisplay());
  // The file heads the history and the settings remember it.
  EXPECT_EQ(std::string(GetProgramSettings()->c_oInstallFile.GetText()), file.toStdString());
}

TEST_F(SensorPages, InstallStartNeedsAValidFileAndASelectedSensor) {
  KTX_Sensor *sensor = NewTestSensor();
  wizard.Model()->AddSensor(sensor);
  wizard.Model()->SelectSensor(sensor);
  const QString file = SoftwareFile("valid.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body()));
  auto *page = Show<KTX_WizardPageInstall>("Install");
  page->GetFileCombo()->setEditText(SoftwareFile("short.ktxbin", std::vector<uint8_t>(117, 0x20)));
  EXPECT_EQ(page->GetVersion()->text(), "Invalid");
  EXPECT_FALSE(page->GetStartButton()->isEnabled());
  page->GetFileCombo()->setEditText(file);
  EXPECT_TRUE(page->GetStartButton()->isEnabled());
  wizard.Model()->SelectSensor(nullptr);
  EXPECT_FALSE(page->GetStartButton()->isEnabled()) << "no sensor: no start, even with a valid file";
  wizard.Model()->SelectSensor(sensor);
  EXPECT_TRUE(page->GetStartButton()->isEnabled());
}

TEST_F(SensorPages, InstallStartedTwiceRunsOneUpdaterAndItsStopButtonBringsTheSensorBack) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  const QString file = SoftwareFile("newer.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, Body()));
  auto *page = Show<KTX_WizardPageInstall>("Install");
  page->GetFileCombo()->setEditText(file);
  ASSERT_NE(page->GetStopButton(), nullptr);
  EXPECT_FALSE(page->GetStopButton()->isEnabled()) << "nothing to stop yet";
  const int32_t updaters = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_SOFTWARE_UPDATER).i32New;
  const size_t opens = RequestsHeard(*sim, "KTX_SMI_FILE_OPEN");

  // The user clicks Start again while the install runs: at once and once it downloads.
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  EXPECT_FALSE(page->GetStartButton()->isEnabled()) << "Start waits for the install to end";
  EXPECT_TRUE(page->GetStopButton()->isEnabled());
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Downloading..."; }, 30000));
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const QString status = page->GetStatus()->text();
        return status == "Software installation complete." || status.startsWith("An error");
      },
      60000));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_EQ(page->GetStatus()->text(), "Software installation complete.");
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_SOFTWARE_UPDATER).i32New, updaters + 1) << "one updater";
  EXPECT_EQ(RequestsHeard(*sim, "KTX_SMI_FILE_OPEN"), opens + 1) << "the software file was opened once";
  EXPECT_EQ(sim->GetStatus(0).oRunning, KTX_SimSoftwareImage::Normalize(kNewer));
  EXPECT_TRUE(page->GetStartButton()->isEnabled()) << "ended: Start again";
  EXPECT_FALSE(page->GetStopButton()->isEnabled());

  // A forced install of a large file, stopped from the page mid-download: the
  // sensor is brought back to its normal program and runs what it ran.
  const KTX_Version before = sim->GetStatus(0).oRunning;
  page->GetFileCombo()->setEditText(SoftwareFile(
      "big.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, std::vector<uint8_t>(400000, 7))));
  page->GetForce()->setChecked(true);
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Downloading..."; }, 30000));
  QTest::mouseClick(page->GetStopButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->IsRunning(); }, 30000));
  EXPECT_EQ(page->GetStatus()->text(), "Software installation stopped.");
  EXPECT_TRUE(page->GetAftermath()->text().contains("The sensor runs its normal program again"))
      << page->GetAftermath()->text().toStdString();
  EXPECT_EQ(sim->GetStatus(0).u32ProgramMode & ~0xFFu, 768u);
  EXPECT_EQ(sim->GetStatus(0).oRunning, before);
  EXPECT_TRUE(page->GetStartButton()->isEnabled());
  EXPECT_FALSE(page->GetStopButton()->isEnabled());
}

// Closing the window while an install runs asks first: staying keeps the
// install going; stopping brings the sensor back and the window closes once
// the install has ended. A modified configuration then asks to be saved,
// discarded or kept open.
TEST_F(SensorPages, ClosingTheWindowAsksFirstWhileAnInstallRunsOrAConfigurationIsModified) {
  StartSim({Udp(1)});
  KTX_Sensor *sensor = SelectEmulated(0);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetConfigurationModified(true);
  const KTX_Version before = sim->GetStatus(0).oRunning;
  auto *page = Show<KTX_WizardPageInstall>("Install");
  page->GetFileCombo()->setEditText(SoftwareFile(
      "big.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, std::vector<uint8_t>(400000, 7))));
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Downloading..."; }, 30000));

  DialogAnswers answers;
  answers.Press(QMessageBox::No);
  EXPECT_FALSE(wizard.Frame()->close());
  ASSERT_TRUE(answers.Done());
  EXPECT_EQ(answers.messages.back(), "An operation is still running on a sensor.  Do you want to stop it and exit?");
  EXPECT_TRUE(wizard.Frame()->isVisible());
  EXPECT_TRUE(page->IsRunning()) << "staying keeps the install going";

  // Stop and exit; once the install has ended the window asks about the configuration: stay.
  answers.Press(QMessageBox::Yes);
  answers.Press(QMessageBox::Cancel);
  EXPECT_FALSE(wizard.Frame()->close()) << "not before the install has ended";
  EXPECT_EQ(wizard.Frame()->statusBar()->currentMessage(), "Stopping the running operations...");
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.Done() && !page->IsRunning(); }, 30000));
  ASSERT_EQ(answers.messages.size(), 3u);
  EXPECT_EQ(answers.messages.back(), "The configuration of " + sensor->GetDisplayName() +
                                         " has been modified.  Do you want to save it before exiting?");
  EXPECT_TRUE(wizard.Frame()->isVisible()) << "Cancel stays";
  EXPECT_TRUE(page->GetAftermath()->text().contains("The sensor runs its normal program again"))
      << page->GetAftermath()->text().toStdString();
  EXPECT_EQ(sim->GetStatus(0).u32ProgramMode & ~0xFFu, 768u);
  EXPECT_EQ(sim->GetStatus(0).oRunning, before);

  // Save: the file dialog, the file, and the window closes.
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string saved = std::string(cwd) + "/kept.ktxcfg";
  answers.Press(QMessageBox::Save);
  answers.Pick(saved);
  EXPECT_TRUE(wizard.Frame()->close());
  EXPECT_TRUE(answers.Done());
  EXPECT_FALSE(wizard.Frame()->isVisible());
  EXPECT_FALSE(sensor->IsConfigurationModified());
  struct stat info {};
  ASSERT_EQ(::stat(saved.c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  EXPECT_TRUE(answers.unexpected.empty());
}

// The close question for each modified configuration: "Discard" goes on to the
// next one and closes the window without saving anything; "Cancel" keeps the
// window and every configuration as it was. A save would need a file dialog,
// which nobody answers here.
TEST(CloseQuestion, DiscardClosesWithoutSavingAndCancelKeepsTheWindowAndTheConfigurations) {
  struct Case {
    const char *what;
    int32_t i32Sensors;
    std::vector<QMessageBox::StandardButton> answers;
    bool bCloses;
  };
  const std::vector<Case> cases = {
      {"discard the one", 1, {QMessageBox::Discard}, true},
      {"discard both", 2, {QMessageBox::Discard, QMessageBox::Discard}, true},
      {"cancel", 1, {QMessageBox::Cancel}, false},
      {"discard, then cancel", 2, {QMessageBox::Discard, QMessageBox::Cancel}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshLogFile("CloseQuestion");
    const QStringList savedBefore = QDir::current().entryList({"*.ktxcfg"}, QDir::Files, QDir::Name);
    RunningWizard wizard;
    ASSERT_TRUE(wizard.Start());
    std::vector<KTX_Sensor *> sensors;
    std::vector<std::string> questions;
    for (int32_t i = 0; i < c.i32Sensors; ++i) {
      KTX_Sensor *sensor = CompleteTestSensor(NewTestSensor("Kerb " + std::to_string(i + 1)));
      sensor->SetConfigurationModified(true);
      wizard.Model()->AddSensor(sensor);
      sensors.push_back(sensor);
      questions.push_back("The configuration of " + sensor->GetDisplayName() +
                          " has been modified.  Do you want to save it before exiting?");
    }
    wizard.Model()->SelectSensor(sensors.front());
    questions.resize(c.answers.size());

    DialogAnswers answers;
    for (QMessageBox::StandardButton answer : c.answers) answers.Press(answer);
    EXPECT_EQ(wizard.Frame()->close(), c.bCloses);
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(answers.messages, questions);
    EXPECT_EQ(wizard.Frame()->isVisible(), !c.bCloses);
    ProcessEventsUntil([&] { return !answers.unexpected.empty(); }, 100);
    EXPECT_TRUE(answers.unexpected.empty()) << "no file dialog: " << answers.unexpected.front();
    for (KTX_Sensor *sensor : sensors) {
      EXPECT_TRUE(sensor->GetConfigurationFile().empty()) << "saved: " << sensor->GetDisplayName();
      if (!c.bCloses) {
        EXPECT_EQ(wizard.Model()->GetSensors().size(), sensors.size());
        EXPECT_TRUE(sensor->IsConfigurationPresent());
        EXPECT_TRUE(sensor->IsConfigurationModified()) << "still unsaved work";
        EXPECT_EQ(sensor->GetCalibrationPointCount(), 4);
        EXPECT_EQ(sensor->GetDetectorCount(), 1);
      }
    }
    EXPECT_EQ(QDir::current().entryList({"*.ktxcfg"}, QDir::Files, QDir::Name), savedBefore) << "no file was written";
  }
}

// The program ending while an install runs (its pages destroyed) stops the
// install and awaits its end in the event loop, not asleep: the user-interface
// thread keeps turning, and the sensor is back in its normal program before
// the links stop.
TEST_F(SensorPages, ExitingWhileAnInstallRunsAwaitsItsEndWithTheEventLoopTurning) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  const KTX_Version before = sim->GetStatus(0).oRunning;
  auto *page = Show<KTX_WizardPageInstall>("Install");
  page->GetFileCombo()->setEditText(SoftwareFile(
      "big.ktxbin", KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, std::vector<uint8_t>(400000, 7))));
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Downloading..."; }, 30000));
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(5);
  wizard.app->ExitInstance();
  ticker.stop();
  EXPECT_EQ(wizard.Host(), nullptr);
  EXPECT_GT(turns, 0) << "the event loop turned while the install ended";
  EXPECT_EQ(sim->GetStatus(0).u32ProgramMode & ~0xFFu, 768u) << "brought back before the links stopped";
  EXPECT_EQ(sim->GetStatus(0).oRunning, before);
}

TEST_F(SensorPages, AnInstallStoppedMidDownloadBringsTheSensorBackAndLeavesNothingBehind) {
  StartSim({Udp(1)});
  SelectEmulated(0);
  const KTX_Version before = sim->GetStatus(0).oRunning;
  const QString file = SoftwareFile("big.ktxbin",
                                    KTX_SimSoftwareImage::BuildSoftwareFile(3, kNewer, std::vector<uint8_t>(400000, 7)));
  auto *page = Show<KTX_WizardPageInstall>("Install");
  page->GetFileCombo()->setEditText(file);
  const int32_t messages = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current;
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->GetStatus()->text() == "Downloading..."; }, 30000));
  KTX_StateMachineGUI *machine = page->GetStateMachine();
  ASSERT_EQ(machine->GetChildCount(), 1);
  KTX_StateMachine *updater = machine->GetNextChild(nullptr);
  ASSERT_EQ(updater->GetClassType(), KTX_BASE_CLASS_SOFTWARE_UPDATER);
  updater->IncReferenceCount();
  // Leaving the page keeps the installation going.
  ClickLink(wizard.Links(), "Front Panel");
  EXPECT_EQ(machine->GetChildCount(), 1);
  EXPECT_EQ(updater->GetState(), KTX_SU_STATE_SENDING) << "still sending the image";
  // Stopping the page's operations (as closing the page does) gives the block
  // in flight up at once; the sensor, rebooted into its flash-writing mode for
  // the install, is brought back to its normal program before the update ends.
  machine->Abort();
  EXPECT_EQ(updater->GetState(), KTX_SU_STATE_BRINGING_BACK);
  ASSERT_TRUE(ProcessEventsUntil([&] { return updater->GetState() == KTX_SM_STATE_ABORTED; }, 30000))
      << updater->GetState();
  EXPECT_EQ(updater->GetResult(), KTX_RC_ABORTED);
  EXPECT_EQ(updater->GetOutcome().i32Place, KTX_SENSOR_PLACE_NORMAL_PROGRAM);
  // The page says so once the end has reached it.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return page->GetAftermath()->text().contains("The sensor runs its normal program again"); }, 10000))
      << page->GetAftermath()->text().toStdString();
  EXPECT_EQ(sim->GetStatus(0).u32ProgramMode & ~0xFFu, 768u);
  updater->DecReferenceCount();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return machine->GetChildCount() == 0 && machine->GetPendingCount() == 0; }, 10000));
  // The block in flight is given up by the link at its deadline at the latest.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current <= messages; }, 20000))
      << KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current << " messages, " << messages
      << " before";
  // Nothing of the half-sent image reached the sensor's flash.
  EXPECT_EQ(sim->GetStatus(0).oRunning, before);
  EXPECT_EQ(sim->GetStatus(0).aoInstalled[3], before);

  // The sensor is left fit for the next attempt, which installs the whole image.
  ClickLink(wizard.Links(), "Install");
  QTest::mouseClick(page->GetStartButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const QString status = page->GetStatus()->text();
        return status == "Software installation complete." || status.startsWith("An error");
      },
      60000));
  EXPECT_EQ(page->GetStatus()->text(), "Software installation complete.");
  EXPECT_EQ(sim->GetStatus(0).oRunning, KTX_SimSoftwareImage::Normalize(kNewer));
  EXPECT_EQ(sim->GetStatus(0).i32OpenFiles, 0) << "the stopped transfer's file is not kept open";
  // The program closes with nothing left running (the fixture then finds no page).
  wizard.app->ExitInstance();
  EXPECT_EQ(wizard.Host(), nullptr);
}

} // namespace
