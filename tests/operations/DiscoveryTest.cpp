// Discovery against the sensor emulator: learn passes with their exclusion
// lists over UDP on 127.0.0.1 and over pty RS-485 buses, the offline sensors,
// several links, failing state reads, nobody answering, and aborts. The
// learners run on the reactor's workers; the test watches them the way a page
// does, through a KTX_StateMachineGUI.

#include "link/LinkPeer.h"

#include "config/ConfigDevice.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "link/Protocol.h"
#include "operations/ComLearn.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "operations/StateMachineGUI.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"
#include "runtime/WaitFor.h"
#include "sensor-sim/SensorSim.h"
#include "support/InNamespace.h"
#include "support/LogReader.h"
#include "support/NetworkNamespaces.h"
#include "support/NamespaceRequirement.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The page side: records every posted notification, as a page's window would receive them.
class PageWindow : public KTX_WindowPoster {
public:
  struct Posted {
    KTX_StateMachine *poChild;
    uint32_t u32Param;
  };
  bool IsWindowAlive() override { return true; }
  bool PostNotification(uint32_t /*p_u32Message*/, KTX_StateMachine *p_poChild, uint32_t p_u32Param) override {
    std::lock_guard<std::mutex> lock(c_oMutex);
    c_voPosted.push_back(Posted{p_poChild, p_u32Param});
    c_oChanged.notify_all();
    return true;
  }
  // Waits for a notification of p_poChild in one of p_vi32States; that state, or 0.
  int32_t WaitForState(KTX_StateMachine *p_poChild, const std::vector<int32_t> &p_vi32States, int p_iTimeoutMs) {
    std::unique_lock<std::mutex> lock(c_oMutex);
    int32_t found = 0;
    c_oChanged.wait_for(lock, std::chrono::milliseconds(p_iTimeoutMs), [&] {
      for (const Posted &posted : c_voPosted) {
        const int32_t state = KTX_StateMachineGUI::GetParamState(posted.u32Param);
        if (posted.poChild == p_poChild &&
            std::find(p_vi32States.begin(), p_vi32States.end(), state) != p_vi32States.end()) {
          found = state;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<Posted> Take() {
    std::lock_guard<std::mutex> lock(c_oMutex);
    std::vector<Posted> taken;
    taken.swap(c_voPosted);
    return taken;
  }

private:
  std::mutex c_oMutex;
  std::condition_variable c_oChanged;
  std::vector<Posted> c_voPosted;
};

std::string DeviceIdText(const KTX_DeviceAddress::DeviceId &p_rau8Id) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::DeviceIdToText(p_rau8Id.data(), KTX_DeviceAddress::c_i32DeviceIdSize, text);
  return text.GetText();
}

std::string AddressText(KTX_DeviceState &p_roDevice) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  p_roDevice.GetAddress(address);
  KTX_StringAscii text;
  text.SetStackVariable();
  address.ToCurrentString(text);
  return text.GetText();
}

KTX_DeviceAddress::DeviceId Id(uint8_t p_u8Last) { return KTX_DeviceAddress::DeviceId{0x0A, 0, 0, 0, 0, 0, 0x5E, p_u8Last}; }

KTX_SimSensorConfig UdpSensor(uint8_t p_u8Last) {
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  sensor.aDeviceId = Id(p_u8Last);
  sensor.aMac[5] = p_u8Last;
  return sensor;
}

// Lines of the emulator's traffic log that contain every one of the texts.
std::vector<std::string> Traffic(const KTX_SensorSim &p_roSim, const std::vector<std::string> &p_vstrTexts) {
  std::vector<std::string> lines;
  for (const std::string &line : p_roSim.GetTrafficLog().GetLines()) {
    bool all = true;
    for (const std::string &text : p_vstrTexts) {
      all = all && line.find(text) != std::string::npos;
    }
    if (all) lines.push_back(line);
  }
  return lines;
}

// A folder of COMn links for the serial tests.
std::string ComFolder() {
  char cwd[1024];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = std::string(cwd) + "/com";
  ::mkdir(dir.c_str(), 0700);
  setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
  return dir;
}

// Read access to one link's learner.
struct ComLearnChannelView {
  explicit ComLearnChannelView(KTX_ComLearnChannel *p_poLearner) : poLearner(p_poLearner) {}
  int32_t Count() { return poLearner != nullptr ? poLearner->GetDeviceCount() : -1; }
  bool IsNew(int32_t p_i32Index) { return poLearner->IsNewDevice(p_i32Index); }
  bool Answered(int32_t p_i32Index) { return poLearner->HasAnswered(p_i32Index); }
  KTX_ComLearnChannel *poLearner;
};

// Description 1 of a sensor's state, as the sensor reported it.
std::u16string Description(KTX_DeviceState &p_roDevice) {
  KTX_StringUnicode text;
  text.SetStackVariable();
  p_roDevice.GetDescription(1, text);
  return text.GetLength() > 0 ? std::u16string(reinterpret_cast<const char16_t *>(text.GetText()),
                                               static_cast<size_t>(text.GetLength()))
                              : std::u16string();
}

constexpr int kEndMs = 60000;
const std::vector<int32_t> kLearnEnds{KTX_CL_STATE_FINISHED, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};

class Discovery : public ::testing::Test {
protected:
  void SetUp() override {
    UseFreshLogFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Learn passes and their deadlines run ten times faster than real time.
    OsalSetTestClockSpeed(10);
    c_poGui = new KTX_StateMachineGUI(&c_oPage);
    c_poGui->SetMessage(KTX_BASE_CLASS_COM_LEARN, KTX_WM_STATE_MACHINE_NOTIFICATION);
  }
  void TearDown() override { Finish(); }

  // Aborts what is left, stops the reactor and releases everything the test made.
  void Finish() {
    if (c_poGui == nullptr) return;
    c_poGui->Abort();
    c_oReactor.Stop();
    for (const PageWindow::Posted &posted : c_oPage.Take()) {
      c_poGui->RemovePendingObject(posted.poChild);
    }
    for (KTX_ComLearn *learn : c_vpoLearns) learn->Delete();
    c_vpoLearns.clear();
    c_poGui->Delete();
    c_poGui = nullptr;
    OsalSetTestClockSpeed(1);
    KTX_MessageSupervisor::SetLegacyMode(false);
  }

  std::unique_ptr<KTX_SensorSim> StartSim(const std::vector<KTX_SimSensorConfig> &p_voSensors,
                                          const std::string &p_strComDir = "", uint32_t p_u32AnswerDelayMs = 0) {
    KTX_SimOptions options;
    options.voSensors = p_voSensors;
    options.strComDir = p_strComDir;
    if (p_u32AnswerDelayMs != 0) {
      // Every answer is held back this long.
      options.aoFaults[KTX_SIM_OUTBOUND].f64Delay = 1.0;
      options.u32FaultDelayMs = p_u32AnswerDelayMs;
    }
    auto sim = std::make_unique<KTX_SensorSim>(options);
    EXPECT_EQ(sim->Start(), KTX_RC_OK);
    return sim;
  }

  KTX_ComLearn *NewLearn(const std::vector<std::string> &p_vstrLinks, const std::vector<KTX_DeviceState *> &p_vpoKnown = {}) {
    auto *learn = new KTX_ComLearn();
    c_vpoLearns.push_back(learn);
    for (const std::string &text : p_vstrLinks) {
      auto *address = new KTX_DeviceAddress();
      EXPECT_EQ(address->Parse(text.c_str()), KTX_RC_OK) << text;
      KTX_Channel *channel = nullptr;
      EXPECT_EQ(c_oChannels.GetChannel(*address, channel), KTX_RC_OK);
      EXPECT_EQ(learn->AddLink(channel, address), KTX_RC_OK);
      address->Delete();
    }
    for (KTX_DeviceState *device : p_vpoKnown) {
      learn->AddKnownDevice(device);
    }
    EXPECT_EQ(learn->RegisterParent(c_poGui), KTX_RC_OK);
    return learn;
  }

  // Runs a discovery to its end; the end state.
  int32_t Learn(KTX_ComLearn *p_poLearn) {
    const int32_t rc = p_poLearn->Run();
    EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
    return c_oPage.WaitForState(p_poLearn, kLearnEnds, kEndMs);
  }

  KTX_Channel *Channel(const std::string &p_strAddress) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    address.Parse(p_strAddress.c_str());
    KTX_Channel *channel = nullptr;
    c_oChannels.GetChannel(address, channel);
    return channel;
  }

  ReactorUnderTest c_oReactor;
  KTX_ChannelList c_oChannels;
  PageWindow c_oPage;
  KTX_StateMachineGUI *c_poGui = nullptr;
  std::vector<KTX_ComLearn *> c_vpoLearns;
};

TEST_F(Discovery, UnicastFindsTheSensorOnceWithItsStateDecoded) {
  KTX_SimSensorConfig config = UdpSensor(0xC1);
  config.u32Model = 2;
  config.u32HardwareVersion = 3;
  config.bAnalogVideo = false;
  config.u32LensSize = 12;
  config.u32PinOut = 2;
  config.strDescription = "North crossing";
  config.oBootLoaderVersion = KTX_Version(1, 2, 9, "b", KTX_DateTime(2016, 4, 2, 11, 0, 0));
  config.oSoftwareVersion = KTX_Version(2, 4, 1, "c", KTX_DateTime(2018, 1, 2, 3, 4, 5));
  auto sim = StartSim({config});
  const std::string link = "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));

  KTX_ComLearn *learn = NewLearn({link});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  EXPECT_EQ(learn->GetResult(), KTX_RC_OK);
  ASSERT_EQ(learn->GetDeviceCount(), 1);
  EXPECT_TRUE(learn->IsNewDevice(0));
  KTX_DeviceState &d = *learn->GetDevice(0);
  const KTX_SimSensorStatus status = sim->GetStatus(0);

  EXPECT_EQ(DeviceIdText(d.GetDeviceId()), "0A00000000005EC1");
  EXPECT_EQ(d.GetMacAddress(), config.aMac);
  EXPECT_EQ(d.GetHardwareModel(), 2);
  EXPECT_EQ(d.GetHardwareVersion(), 3);
  EXPECT_FALSE(d.GetAnalogVideoOutput());
  EXPECT_EQ(d.GetLensSize(), 12u);
  EXPECT_EQ(d.GetConnectorPinOut(), 2u);
  KTX_StringUnicode description;
  description.SetStackVariable();
  d.GetDescription(1, description);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(description.GetText()),
                           static_cast<size_t>(description.GetLength())),
            u"North crossing");
  EXPECT_EQ(d.GetTimeOfLastBoot(), status.oBootTime);
  EXPECT_EQ(d.GetTimeOfLastModeChange(), status.oModeChangeTime);
  EXPECT_EQ(d.GetProgramId(), 3u);
  EXPECT_EQ(d.GetProgramMode(), status.u32ProgramMode);
  EXPECT_EQ(d.GetBootLoaderVersion().GetDisplay(), "1.2.9.b 2016 04 02 11:00:00");
  EXPECT_EQ(d.GetSoftwareVersion().GetDisplay(), "2.4.1.c 2018 01 02 03:04:05");
  EXPECT_EQ(d.GetTimeOfCompile(), config.oSoftwareVersion.GetBuildTime());
  EXPECT_LE(std::abs(KTX_DateTime::SecondsBetween(d.GetTime(), status.oClock)), 2);
  EXPECT_LT(d.GetTickMs(), 60000u);
  EXPECT_GT(d.GetTickUs(), d.GetTickMs());
  EXPECT_TRUE(d.GetPresent());
  EXPECT_EQ(d.GetLastError(), KTX_RC_OK);
  EXPECT_EQ(d.GetChannel(), Channel(link));
  EXPECT_EQ(AddressText(d), "127.0.0.1");

  // Three passes: the sensor answers the first; the header of the other two
  // excludes it, so it does not even read them. Then one state read of 17 items.
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_LEARN"}).size(), 1u);
  EXPECT_EQ(Traffic(*sim, {"<<--", "KTX_SMI_LEARN"}).size(), 1u);
  EXPECT_EQ(Traffic(*sim, {"not for this sensor (address option)"}).size(), 2u);
  const auto gets = Traffic(*sim, {"-->>", "KTX_SMI_GET("});
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(std::count(gets[0].begin(), gets[0].end(), ','), 16);
}

TEST_F(Discovery, SeveralSensorsBehindOneAddressAreExcludedAfterTheirAnswer) {
  std::vector<KTX_SimSensorConfig> sensors;
  for (uint8_t n = 1; n <= 3; ++n) {
    KTX_SimSensorConfig sensor = UdpSensor(n);
    sensor.u32Model = n;
    sensor.bSameUdpLink = n > 1;
    sensors.push_back(sensor);
  }
  auto sim = StartSim(sensors);
  ASSERT_EQ(sim->GetUdpPort(2), sim->GetUdpPort(0));
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);

  ASSERT_EQ(learn->GetDeviceCount(), 3);
  std::vector<std::string> ids;
  for (int32_t i = 0; i < 3; ++i) {
    KTX_DeviceState &d = *learn->GetDevice(i);
    ids.push_back(DeviceIdText(d.GetDeviceId()));
    // Each state is its own sensor's: the state read went to it alone.
    EXPECT_EQ(d.GetHardwareModel(), d.GetDeviceId()[7]);
    EXPECT_EQ(d.GetMacAddress()[5], d.GetDeviceId()[7]);
    EXPECT_TRUE(learn->IsNewDevice(i));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"0A00000000005E01", "0A00000000005E02", "0A00000000005E03"}));

  // Pass 1 reaches and is answered by all three; the header of passes 2 and 3
  // excludes every one of them; each is read once.
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_LEARN"}).size(), 3u);
  EXPECT_EQ(Traffic(*sim, {"<<--", "KTX_SMI_LEARN"}).size(), 3u);
  EXPECT_EQ(Traffic(*sim, {"not for this sensor (address option)"}).size(), 6u + 6u);
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_GET("}).size(), 3u);
  EXPECT_EQ(Traffic(*sim, {"<<--", "KTX_SMI_GET"}).size(), 3u);
}

TEST_F(Discovery, SerialRangeFindsSensorsOnTheirPortsAndExcludesThemInThePayload) {
  const std::string comDir = ComFolder();
  std::vector<KTX_SimSensorConfig> sensors;
  const int32_t ports[] = {5, 5, 8};
  for (uint8_t n = 0; n < 3; ++n) {
    KTX_SimSensorConfig sensor;
    sensor.bSerial = true;
    sensor.strBus = "bus" + std::to_string(ports[n]);
    sensor.i32ComPort = 200 + ports[n];
    sensor.aDeviceId = Id(static_cast<uint8_t>(0x50 + n));
    sensors.push_back(sensor);
  }
  auto sim = StartSim(sensors, comDir);
  // COM203 to COM209: only 205 and 208 exist.
  KTX_ComLearn *learn = NewLearn({"COM203-209"});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(learn->GetDeviceCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    KTX_DeviceState &d = *learn->GetDevice(i);
    const uint8_t n = static_cast<uint8_t>(d.GetDeviceId()[7] - 0x50);
    ASSERT_LT(n, 3);
    EXPECT_EQ(AddressText(d), "COM" + std::to_string(200 + ports[n])) << DeviceIdText(d.GetDeviceId());
    EXPECT_EQ(d.GetLastError(), KTX_RC_OK);
    EXPECT_EQ(d.GetProgramId(), 3u);
  }
  // The bus echoes every request: the wizard threw its own echoes away.
  EXPECT_TRUE(LogContains("KTX_Protocol::GetTimeOutMs -- Throwing away echoed Message"));
  // Passes 2 and 3 name the sensors that answered in pass 1 in their payload.
  EXPECT_EQ(Traffic(*sim, {"not answered: excluded by the request"}).size(), 2u * 3u);
  EXPECT_EQ(Traffic(*sim, {"<<--", "KTX_SMI_GET"}).size(), 3u);
}

// A search that finds a known sensor again writes what the sensor reports into
// the sensor's state, under its lock, while the user keeps editing the
// configuration tree on another thread without one: the two never meet (the
// tsan build would see them race), and the name typed into the tree stays.
TEST_F(Discovery, FindingAKnownSensorAgainLeavesItsEditableConfigurationAlone) {
  KTX_SimSensorConfig config = UdpSensor(0xD6);
  config.strDescription = "North crossing";
  auto sim = StartSim({config});
  const std::string link = "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));
  KTX_ComLearn *first = NewLearn({link});
  ASSERT_EQ(Learn(first), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(first->GetDeviceCount(), 1);
  KTX_DeviceState &device = *first->GetDevice(0);
  EXPECT_EQ(Description(device), u"North crossing");
  KTX_ConfigDevice *tree = device.GetConfiguration();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetDescription(0)->GetLength(), 0) << "the tree holds a configuration, not what a search found";

  const std::u16string typed = u"Kerb north";
  KTX_ComLearn *again = NewLearn({link}, {&device});
  const int32_t rc = again->Run();
  ASSERT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
  // The user-interface side, until the search ends: types the name into the
  // tree and reads it back, and reads what the sensor reported.
  int32_t ended = 0;
  bool typedReachedTheState = false;
  for (int round = 0; ended == 0 && round < 100000; ++round) {
    KTX_StringUnicode *name = tree->GetDescription(0);
    uint16_t *units = name->ExposeBufferForStringWrite(static_cast<int32_t>(typed.size()));
    ASSERT_NE(units, nullptr);
    std::copy(typed.begin(), typed.end(), units);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(name->GetText()), static_cast<size_t>(name->GetLength())),
              typed);
    typedReachedTheState = typedReachedTheState || Description(device) == typed;
    ended = c_oPage.WaitForState(again, kLearnEnds, 1);
  }
  EXPECT_FALSE(typedReachedTheState);
  ASSERT_EQ(ended, KTX_CL_STATE_FINISHED);
  ASSERT_EQ(again->GetDeviceCount(), 1);
  EXPECT_FALSE(again->IsNewDevice(0));
  EXPECT_EQ(Description(device), u"North crossing");
  const KTX_StringUnicode *name = tree->GetDescription(0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(name->GetText()), static_cast<size_t>(name->GetLength())),
            typed);
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_GET("}).size(), 2u) << "the state was read again";
}

TEST_F(Discovery, OfflineYieldsTheTwoSimulatedSensorsOnce) {
  KTX_ComLearn *first = NewLearn({"Offline"});
  ASSERT_EQ(Learn(first), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(first->GetDeviceCount(), 2);
  const char *ids[] = {"0100CC0102030405", "0200CC0102030405"};
  std::vector<KTX_DeviceState *> known;
  for (int32_t i = 0; i < 2; ++i) {
    KTX_DeviceState &d = *first->GetDevice(i);
    EXPECT_EQ(DeviceIdText(d.GetDeviceId()), ids[i]);
    EXPECT_EQ(d.GetHardwareModel(), i + 1);
    EXPECT_EQ(d.GetChannel(), Channel("Offline"));
    EXPECT_EQ(AddressText(d), "Offline");
    EXPECT_TRUE(first->IsNewDevice(i));
    known.push_back(&d);
  }
  KTX_ComLearn *second = NewLearn({"Offline"}, known);
  ASSERT_EQ(Learn(second), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(second->GetDeviceCount(), 2);
  EXPECT_FALSE(second->IsNewDevice(0));
  EXPECT_FALSE(second->IsNewDevice(1));
  EXPECT_EQ(second->GetDevice(0), known[0]);
}

TEST_F(Discovery, SensorOnTwoLinksIsListedOnceFromTheFirst) {
  auto sim = StartSim({UdpSensor(0x21)});
  const std::string link = "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));
  KTX_ComLearn *learn = NewLearn({link, link, "Offline"});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(learn->GetDeviceCount(), 3);
  EXPECT_EQ(DeviceIdText(learn->GetDevice(0)->GetDeviceId()), "0A00000000005E21");
  EXPECT_TRUE(learn->IsNewDevice(0));
  EXPECT_EQ(learn->GetDevice(0)->GetChannel(), Channel(link));
  // The second link listed it as answered: it was excluded from all three of its passes.
  ComLearnChannelView second(learn->GetLinkLearner(1));
  ASSERT_EQ(second.Count(), 1);
  EXPECT_FALSE(second.IsNew(0));
  EXPECT_TRUE(second.Answered(0));
  EXPECT_EQ(Traffic(*sim, {"<<--", "KTX_SMI_LEARN"}).size(), 1u);
  EXPECT_EQ(Traffic(*sim, {"not for this sensor (address option)"}).size(), 2u + 3u);
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_GET("}).size(), 1u);
}

TEST_F(Discovery, SensorWhoseStateReadFailsIsMarkedAndDiscoveryFinishes) {
  KTX_SimSensorConfig good = UdpSensor(0x31);
  KTX_SimSensorConfig bad = UdpSensor(0x32);
  bad.bSameUdpLink = true;
  bad.i32GetResult = KTX_RC_FILE_NOT_FOUND;
  auto sim = StartSim({good, bad});
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  EXPECT_EQ(learn->GetResult(), KTX_RC_OK);
  ASSERT_EQ(learn->GetDeviceCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    KTX_DeviceState &d = *learn->GetDevice(i);
    if (d.GetDeviceId()[7] == 0x32) {
      EXPECT_EQ(d.GetLastError(), KTX_RC_FILE_NOT_FOUND);
      EXPECT_EQ(d.GetProgramId(), 0u);
    } else {
      EXPECT_EQ(d.GetLastError(), KTX_RC_OK);
      EXPECT_EQ(d.GetProgramId(), 3u);
    }
    EXPECT_TRUE(d.GetPresent());
  }
}

TEST_F(Discovery, NobodyAnsweringEndsAfterThreePassesWithoutDevice) {
  // A sensor whose network settings leave it no route back to the wizard hears but never answers.
  KTX_SimSensorConfig silent = UdpSensor(0x41);
  silent.u32NetIp = 0x0A010203;
  silent.u32NetMask = 0xFFFFFF00;
  auto sim = StartSim({silent});
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  EXPECT_EQ(learn->GetDeviceCount(), 0);
  KTX_ComLearnChannel *learner = learn->GetLinkLearner(0);
  ASSERT_NE(learner, nullptr);
  EXPECT_EQ(learner->GetState(), KTX_CLC_STATE_FINISHED);
  EXPECT_EQ(learner->GetResult(), KTX_RC_OK);
  EXPECT_EQ(learner->GetPassesSent(), 3);
  EXPECT_EQ(learner->GetDeviceCount(), 0);
  EXPECT_EQ(Traffic(*sim, {"-->>", "KTX_SMI_LEARN"}).size(), 3u);
  EXPECT_EQ(Traffic(*sim, {"not answered: no route"}).size(), 3u);
}

TEST_F(Discovery, ClockSetReachesTheSensor) {
  auto sim = StartSim({UdpSensor(0x51)});
  const std::string link = "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));
  KTX_DeviceState *device = new KTX_DeviceState(false);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  address.Parse(link.c_str());
  device->SetAddress(address);
  device->SetChannel(Channel(link));
  // The page's machine is the parent: it detaches the request when it is answered.
  const KTX_DateTime when(2031, 7, 4, 12, 30, 45);
  EXPECT_EQ(device->SetTime(when, c_poGui), KTX_RC_IN_PROGRESS);
  EXPECT_TRUE(WaitFor([&] { return Traffic(*sim, {"<<--", "KTX_RC_OK", "KTX_SMI_SET"}).size() == 1; }));
  EXPECT_LE(std::abs(KTX_DateTime::SecondsBetween(sim->GetStatus(0).oClock, when)), 2);
  EXPECT_TRUE(WaitFor([&] { return c_poGui->GetChildCount() == 0; }));
  device->Delete();
}

TEST_F(Discovery, StateReadWithoutAParentFillsTheStateAndGoes) {
  KTX_SimSensorConfig config = UdpSensor(0x52);
  config.u32Model = 3;
  config.u32LensSize = 16;
  auto sim = StartSim({config});
  const std::string link = "127.0.0.1:" + std::to_string(sim->GetUdpPort(0));
  KTX_DeviceState *device = new KTX_DeviceState(false);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  address.Parse(link.c_str());
  device->SetAddress(address);
  device->SetChannel(Channel(link));
  const uint16_t items[] = {KTX_SMIG_HARDWARE_MODEL, KTX_SMIG_LENS_SIZE, KTX_SMIG_PROGRAM_ID};
  EXPECT_EQ(device->ReadItems(items, 3, nullptr), KTX_RC_IN_PROGRESS);
  // Nobody holds the reader but its request: it finishes and is released with it.
  EXPECT_TRUE(WaitFor([&] { return KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_DEVICE_STATE_READER).i32Current == 0; }));
  EXPECT_EQ(device->GetHardwareModel(), 3);
  EXPECT_EQ(device->GetLensSize(), 16u);
  EXPECT_EQ(device->GetProgramId(), 3u);
  device->Delete();
}

// Where a discovery is when it is aborted.
enum class AbortPoint { Learning, ReadingStates, ReadingStatesAnsweredLate, Finished };
struct AbortCase {
  const char *szName;
  AbortPoint ePoint;
};
void PrintTo(const AbortCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class DiscoveryAbort : public Discovery, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(DiscoveryAbort, EndsBothLearnersAtOnceAndLeavesNothingBehind) {
  const AbortCase &c = GetParam();
  // Requests in flight would settle only at their deadlines: real time shows that the abort does not wait for them.
  OsalSetTestClockSpeed(1);
  KTX_SimSensorConfig sensor = UdpSensor(0x61);
  sensor.bGetSilent = c.ePoint == AbortPoint::ReadingStates;
  const bool late = c.ePoint == AbortPoint::ReadingStatesAnsweredLate;
  auto sim = StartSim({sensor}, "", late ? 300 : 0);
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(learn->Run(), KTX_RC_OK);
  KTX_ComLearnChannel *learner = learn->GetLinkLearner(0);
  ASSERT_NE(learner, nullptr);
  if (c.ePoint == AbortPoint::ReadingStates) {
    OsalSetTestClockSpeed(10);
    ASSERT_TRUE(WaitFor([&] { return learner->GetState() == KTX_CLC_STATE_READING; }, 20000));
    OsalSetTestClockSpeed(1);
  } else if (late) {
    // Learn deadlines of 500 ms real time outlast the 300 ms the answers are held back.
    OsalSetTestClockSpeed(5);
    ASSERT_TRUE(WaitFor([&] { return !Traffic(*sim, {"-->>", "KTX_SMI_GET("}).empty(); }, 20000));
    OsalSetTestClockSpeed(1);
  } else if (c.ePoint == AbortPoint::Finished) {
    OsalSetTestClockSpeed(10);
    ASSERT_EQ(c_oPage.WaitForState(learn, kLearnEnds, kEndMs), KTX_CL_STATE_FINISHED);
  } else {
    EXPECT_EQ(learner->GetState(), KTX_CLC_STATE_LEARNING);
  }

  const auto before = std::chrono::steady_clock::now();
  c_poGui->Abort();
  if (c.ePoint == AbortPoint::Finished) {
    // Nothing is left to abort: the discovery keeps its result.
    EXPECT_EQ(learn->GetState(), KTX_CL_STATE_FINISHED);
    EXPECT_EQ(learner->GetState(), KTX_CLC_STATE_FINISHED);
  } else {
    // The page hears 259, or 258: a notification a reactor thread is already
    // delivering when the abort comes reads the state the abort set first, and
    // the page's machine lets go of a child in 258, so the 259 that follows has
    // no parent to go to. The discovery itself is in 259 either way.
    const int32_t heard = c_oPage.WaitForState(learn, {KTX_SM_STATE_ABORT_REQUESTED, KTX_SM_STATE_ABORTED}, 1000);
    EXPECT_TRUE(heard == KTX_SM_STATE_ABORT_REQUESTED || heard == KTX_SM_STATE_ABORTED) << heard;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(WaitFor([&] { return learn->GetState() == KTX_SM_STATE_ABORTED; }, 1000)) << learn->GetState();
    EXPECT_EQ(learn->GetResult(), KTX_RC_ABORTED);
    EXPECT_EQ(learner->GetState(), KTX_SM_STATE_ABORTED);
    EXPECT_EQ(learner->GetResult(), KTX_RC_ABORTED);
  }
  if (late) {
    // The answer to the given-up read still arrives and settles its request.
    KTX_Protocol *protocol = Channel("127.0.0.1:1")->GetProtocol();
    EXPECT_TRUE(WaitFor([&] { return !Traffic(*sim, {"<<--", "KTX_SMI_GET"}).empty(); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return protocol->GetPendingCount() == 0; }, 5000));
  }
  // The page's machine detaches it right after posting its notification.
  EXPECT_TRUE(WaitFor([&] { return c_poGui->GetChildCount() == 0; }, 1000));

  // Stopping the link settles what was still on the wire; afterwards no
  // discovery object is left over. The emulator runs in this process and
  // decodes and answers with messages of the same class: it is stopped first,
  // or a request it is still serving would be counted as left over.
  Finish();
  sim->Stop();
  for (int32_t type : {KTX_BASE_CLASS_COM_LEARN, KTX_BASE_CLASS_COM_LEARN_CHANNEL, KTX_BASE_CLASS_DEVICE_STATE,
                       KTX_BASE_CLASS_DEVICE_STATE_READER, KTX_BASE_CLASS_MESSAGE_SUPERVISOR}) {
    EXPECT_EQ(KTX_BaseClass::GetClassCounts(type).i32Current, 0) << type;
  }
}

INSTANTIATE_TEST_SUITE_P(States, DiscoveryAbort,
                         ::testing::Values(AbortCase{"Learning", AbortPoint::Learning},
                                           AbortCase{"ReadingStates", AbortPoint::ReadingStates},
                                           AbortCase{"ReadingStatesAnsweredLate", AbortPoint::ReadingStatesAnsweredLate},
                                           AbortCase{"Finished", AbortPoint::Finished}),
                         [](const ::testing::TestParamInfo<AbortCase> &p_roInfo) {
                           return std::string(p_roInfo.param.szName);
                         });

// Whether the emulator answers requests in the legacy form.
TEST_F(Discovery, LegacyHelloIsSentAgainUntilAbortedWhenNobodyAnswers) {
  // A sensor that does not take the legacy form hears the hellos and stays silent.
  KTX_SimSensorConfig sensor = UdpSensor(0x71);
  sensor.u32NetIp = 0x0A010203;
  sensor.u32NetMask = 0xFFFFFF00;
  auto sim = StartSim({sensor});
  KTX_MessageSupervisor::SetLegacyMode(true);
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(learn->Run(), KTX_RC_OK);
  // The protocol sends each hello five times; a sixth datagram is the hello sent anew.
  const size_t protocolSends = 1 + KTX_Message::c_i32DefaultRetries;
  EXPECT_TRUE(WaitFor([&] { return sim->GetTrafficLog().GetLines().size() > 1 + protocolSends + 1; }, 30000));
  KTX_ComLearnChannel *learner = learn->GetLinkLearner(0);
  EXPECT_EQ(learner->GetState(), KTX_CLC_STATE_LEARNING);
  EXPECT_EQ(learner->GetPassesSent(), 0);
  EXPECT_TRUE(Traffic(*sim, {"KTX_SMI_LEARN"}).empty());
  c_poGui->Abort();
  EXPECT_EQ(c_oPage.WaitForState(learn, {KTX_SM_STATE_ABORTED}, 1000), KTX_SM_STATE_ABORTED);
}

TEST_F(Discovery, LegacyHelloFindsTheSensor) {
  auto sim = StartSim({UdpSensor(0x72)});
  KTX_MessageSupervisor::SetLegacyMode(true);
  KTX_ComLearn *learn = NewLearn({"127.0.0.1:" + std::to_string(sim->GetUdpPort(0))});
  ASSERT_EQ(Learn(learn), KTX_CL_STATE_FINISHED);
  ASSERT_EQ(learn->GetDeviceCount(), 1);
  EXPECT_EQ(DeviceIdText(learn->GetDevice(0)->GetDeviceId()), "0A00000000005E72");
  EXPECT_EQ(learn->GetDevice(0)->GetProgramId(), 3u);
  EXPECT_EQ(learn->GetLinkLearner(0)->GetPassesSent(), 0);
  EXPECT_TRUE(Traffic(*sim, {"KTX_SMI_LEARN"}).empty());
  EXPECT_FALSE(Traffic(*sim, {"KTX_SMI_HELLO"}).empty());
}

TEST(DiscoveryBroadcast, FindsEverySensorOfTheSubnetIncludingAMisconfiguredOne) {
  UseFreshLogFile("DiscoveryBroadcast");
  NetworkNamespaces spaces;
  if (!spaces.Problem().empty()) {
    KTX_NAMESPACES_UNAVAILABLE("network namespaces cannot be made here (" << spaces.Problem() << ")");
  }

  // Three sensors on 10.77.0.0/24; the third believes it is 192.168.5.13/24 and cannot answer directly.
  KTX_SimOptions options;
  for (uint8_t n = 1; n <= 3; ++n) {
    KTX_SimSensorConfig sensor = UdpSensor(static_cast<uint8_t>(0x80 + n));
    sensor.u32BindIp = 0x0A4D0000u + 10u + n;
    sensor.u16Port = KTX_ComLearnChannel::c_u16BroadcastPort;
    sensor.u32NetMask = 0xFFFFFF00u;
    if (n == 3) {
      sensor.u32NetIp = 0xC0A8050Du;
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
  ASSERT_EQ(simStarted, KTX_RC_OK);

  InNamespace wizard(spaces.Wizard());
  ASSERT_TRUE(wizard.Entered());

  // The emulator hears its subnet's broadcast address: a probe datagram first,
  // so that a deaf sensor is told apart from a failing learn.
  {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(KTX_ComLearnChannel::c_u16BroadcastPort);
    to.sin_addr.s_addr = htonl(0x0A4D00FFu);
    const uint8_t junk[4] = {0x55, 0x55, 0x55, 0x55};
    const ssize_t sent = ::sendto(probe, junk, sizeof junk, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    ::close(probe);
    ASSERT_EQ(sent, static_cast<ssize_t>(sizeof junk));
    for (const std::string sensor : {"10.77.0.11", "10.77.0.12", "10.77.0.13"}) {
      EXPECT_TRUE(WaitFor([&] { return !Traffic(sim, {"udp " + sensor + ":", "<<- 10.77.0.1:"}).empty(); }))
          << "the sensor on " << sensor << " does not hear 10.77.0.255";
    }
    ASSERT_FALSE(HasFailure());
  }

  OsalSetTestClockSpeed(10);
  {
    // The reactor's threads start in the wizard's namespace.
    ReactorUnderTest reactor;
    KTX_ChannelList channels;
    PageWindow page;
    auto *gui = new KTX_StateMachineGUI(&page);
    gui->SetMessage(KTX_BASE_CLASS_COM_LEARN, KTX_WM_STATE_MACHINE_NOTIFICATION);

    const std::vector<std::string> targets{"255.255.255.255:5150", "10.77.0.255:5150"};
    std::vector<KTX_ComLearn *> learns;
    for (const std::string &target : targets) {
      SCOPED_TRACE(target);
      auto *learn = new KTX_ComLearn();
      learns.push_back(learn);
      auto *address = new KTX_DeviceAddress();
      ASSERT_EQ(address->Parse(target.c_str()), KTX_RC_OK);
      address->SetBroadcast(true);
      address->SetBroadcastResponse(true);
      KTX_Channel *channel = nullptr;
      ASSERT_EQ(channels.GetChannel(*address, channel), KTX_RC_OK);
      learn->AddLink(channel, address);
      address->Delete();
      learn->RegisterParent(gui);
      ASSERT_EQ(learn->Run(), KTX_RC_OK);
      ASSERT_EQ(page.WaitForState(learn, kLearnEnds, kEndMs), KTX_CL_STATE_FINISHED);
      ASSERT_EQ(learn->GetDeviceCount(), 3);
      for (int32_t i = 0; i < 3; ++i) {
        KTX_DeviceState &d = *learn->GetDevice(i);
        KTX_DeviceAddress where;
        where.SetStackVariable();
        d.GetAddress(where);
        // Reached by broadcast, filtered by its id; its state was read that way.
        EXPECT_EQ(AddressText(d), "255.255.255.255");
        EXPECT_EQ(where.GetPort(), KTX_ComLearnChannel::c_u16BroadcastPort);
        EXPECT_EQ(where.GetDeviceId(), d.GetDeviceId());
        EXPECT_TRUE(where.GetBroadcast());
        EXPECT_TRUE(where.GetBroadcastResponse());
        EXPECT_EQ(d.GetLastError(), KTX_RC_OK);
        EXPECT_EQ(d.GetProgramId(), 3u);
        EXPECT_EQ(d.GetMacAddress()[5], d.GetDeviceId()[7]);
      }
    }
    // The misconfigured sensor answered only by broadcast responses, its state read included.
    EXPECT_FALSE(Traffic(sim, {"udp 10.77.0.13", "->> 255.255.255.255", "KTX_SMI_LEARN"}).empty());
    EXPECT_FALSE(Traffic(sim, {"udp 10.77.0.13", "->> 255.255.255.255", "KTX_SMI_GET"}).empty());
    EXPECT_TRUE(Traffic(sim, {"udp 10.77.0.13", "->> 10.77.0.1"}).empty());

    gui->Abort();
    reactor.Stop();
    for (const PageWindow::Posted &posted : page.Take()) gui->RemovePendingObject(posted.poChild);
    for (KTX_ComLearn *learn : learns) learn->Delete();
    gui->Delete();
  }
  OsalSetTestClockSpeed(1);
  sim.Stop();
}

} // namespace
