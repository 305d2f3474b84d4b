// Discovery against the sensor emulator: learn passes with their exclusion
// lists over UDP on 127.0.0.1 and over pty RS-485 buses, the offline sensors,
// several links, failing state reads, nobody answering, and aborts. The
// learners run on the reactor's workers; the test watches them the way a page
// does, through a KTX_StateMachineGUI.

#include "link/LinkPeer.h"

#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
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
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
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
[[maybe_unused]] std::string ComFolder() {
  char cwd[1024];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = std::string(cwd) + "/com";
  ::mkdir(dir.c_str(), 0700);
  setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
  return dir;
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
  void TearDown() override {
    c_poGui->Abort();
    c_oReactor.Stop();
    for (const PageWindow::Posted &posted : c_oPage.Take()) {
      c_poGui->RemovePendingObject(posted.poChild);
    }
    for (KTX_ComLearn *learn : c_vpoLearns) learn->Delete();
    c_poGui->Delete();
    OsalSetTestClockSpeed(1);
    KTX_MessageSupervisor::SetLegacyMode(false);
  }

  std::unique_ptr<KTX_SensorSim> StartSim(const std::vector<KTX_SimSensorConfig> &p_voSensors,
                                          const std::string &p_strComDir = "") {
    KTX_SimOptions options;
    options.voSensors = p_voSensors;
    options.strComDir = p_strComDir;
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

} // namespace
