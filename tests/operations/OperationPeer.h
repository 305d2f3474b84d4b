#pragma once
// Test support for operations run against the sensor emulator: a page's
// window that records every posted notification, and a fixture with a running
// reactor, the channels, the page's machine and device states that reach
// emulated sensors over UDP on 127.0.0.1 or over a pty bus linked as COMn.

#include "link/LinkPeer.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "buffers/Crc32.h"
#include "config/Config.h"
#include "config/ConfigDevice.h"
#include "runtime/StringAscii.h"

#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimStoredState.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The page side: records every posted notification, as a page's window would receive them.
class RecordingPage : public KTX_WindowPoster {
public:
  struct Posted {
    KTX_StateMachine *poChild;
    int32_t i32State;
    int32_t i32Result;
    uint32_t u32Tick;
  };
  bool IsWindowAlive() override { return true; }
  bool PostNotification(uint32_t /*p_u32Message*/, KTX_StateMachine *p_poChild, uint32_t p_u32Param) override {
    std::lock_guard<std::mutex> lock(c_oMutex);
    c_voPosted.push_back(Posted{p_poChild, KTX_StateMachineGUI::GetParamState(p_u32Param),
                                KTX_StateMachineGUI::GetParamResult(p_u32Param), OsalGetTickCount()});
    c_oChanged.notify_all();
    return true;
  }
  // Waits for a notification of p_poChild in one of p_vi32States; that state, or 0.
  int32_t WaitForState(KTX_StateMachine *p_poChild, const std::vector<int32_t> &p_vi32States, int p_iTimeoutMs) {
    std::unique_lock<std::mutex> lock(c_oMutex);
    int32_t found = 0;
    c_oChanged.wait_for(lock, std::chrono::milliseconds(p_iTimeoutMs), [&] {
      for (const Posted &posted : c_voPosted) {
        if (posted.poChild == p_poChild &&
            std::find(p_vi32States.begin(), p_vi32States.end(), posted.i32State) != p_vi32States.end()) {
          found = posted.i32State;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The states posted for p_poChild, in order.
  std::vector<Posted> Of(KTX_StateMachine *p_poChild) {
    std::lock_guard<std::mutex> lock(c_oMutex);
    std::vector<Posted> of;
    for (const Posted &posted : c_voPosted) {
      if (posted.poChild == p_poChild) of.push_back(posted);
    }
    return of;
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

using Bytes = std::vector<uint8_t>;

inline Bytes Contents(KTX_Buffer &p_roBuffer) {
  uint32_t remaining = 0, total = 0;
  EXPECT_EQ(p_roBuffer.GetByteCount(&remaining, &total), KTX_RC_OK);
  Bytes bytes(remaining);
  if (remaining > 0) {
    EXPECT_EQ(p_roBuffer.Read(bytes.data(), &remaining), KTX_RC_OK);
  }
  return bytes;
}

inline KTX_BufferHeap *HeapOf(const Bytes &p_roBytes) {
  auto *heap = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(p_roBytes.size());
  if (count > 0) {
    EXPECT_EQ(heap->Write(p_roBytes.data(), &count), KTX_RC_OK);
  }
  return heap;
}

// A binary configuration token file of the default tree named p_strName.
inline Bytes ConfigurationFile(const std::u16string &p_strName) {
  KTX_ConfigDevice config;
  for (char16_t c : p_strName) config.GetDescription(0)->AppendChar(c);
  return TokenFile(config);
}

// Lines of the emulator's traffic log that contain every one of the texts.
inline std::vector<std::string> Traffic(const KTX_SensorSim &p_roSim, const std::vector<std::string> &p_vstrTexts) {
  std::vector<std::string> lines;
  for (const std::string &line : p_roSim.GetTrafficLog().GetLines()) {
    bool all = true;
    for (const std::string &text : p_vstrTexts) all = all && line.find(text) != std::string::npos;
    if (all) lines.push_back(line);
  }
  return lines;
}

enum class LinkKind { Udp, Serial };

inline std::string LinkName(const ::testing::TestParamInfo<LinkKind> &p_roInfo) {
  return p_roInfo.param == LinkKind::Udp ? "Udp" : "Serial";
}

// Waits until p_fnDone holds, checking every millisecond, for at most p_iTimeoutMs.
template <class F> bool WaitUntil(F p_fnDone, int p_iTimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_iTimeoutMs);
  while (!p_fnDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SensorOperationTest {
public:
  static constexpr int kEndMs = 60000;

  void SetUpPeer(uint32_t p_u32ClockSpeed) {
    UseFreshLogFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
    OsalSetTestClockSpeed(p_u32ClockSpeed);
    c_poGui = new KTX_StateMachineGUI(&c_oPage);
    for (int32_t type : {KTX_BASE_CLASS_COM_ERASE_CONFIG, KTX_BASE_CLASS_COM_FILE_READER_GUI,
                         KTX_BASE_CLASS_COM_FILE_WRITER_GUI, KTX_BASE_CLASS_COM_SET_MODE,
                         KTX_BASE_CLASS_SOFTWARE_UPDATER, KTX_BASE_CLASS_COM_FILE_READER,
                         KTX_BASE_CLASS_COM_FILE_WRITER, KTX_BASE_CLASS_COM_FLASH_FILE_WRITER}) {
      c_poGui->SetMessage(type, KTX_WM_STATE_MACHINE_NOTIFICATION);
    }
  }
  void TearDownPeer() {
    c_poGui->Abort();
    EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
    c_oReactor.Stop();
    for (const RecordingPage::Posted &posted : c_oPage.Take()) {
      c_poGui->RemovePendingObject(posted.poChild);
    }
    for (KTX_BaseClass *object : c_vpoOwned) object->Delete();
    c_poGui->Delete();
    if (c_poSim) c_poSim->Stop();
    OsalSetTestClockSpeed(1);
  }

  // A sensor on the link: fast reboots and flash commits.
  static KTX_SimSensorConfig Sensor(LinkKind p_eKind, int32_t p_i32Number) {
    KTX_SimSensorConfig sensor;
    sensor.u16Port = 0;
    sensor.aDeviceId[7] = static_cast<uint8_t>(p_i32Number);
    sensor.aMac[5] = static_cast<uint8_t>(p_i32Number);
    sensor.u32RebootMs = 300;
    sensor.u32FlashMs = 300;
    if (p_eKind == LinkKind::Serial) {
      sensor.bSerial = true;
      sensor.strBus = "bus" + std::to_string(p_i32Number);
      sensor.i32ComPort = 100 + p_i32Number;
    }
    return sensor;
  }

  KTX_SensorSim &StartSim(const std::vector<KTX_SimSensorConfig> &p_voSensors, KTX_SimOptions p_oOptions = {}) {
    char cwd[1024];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string dir = std::string(cwd) + "/com";
    ::mkdir(dir.c_str(), 0700);
    setenv("TARNVEL_COM_DIR", dir.c_str(), 1);
    p_oOptions.strComDir = dir;
    p_oOptions.voSensors = p_voSensors;
    c_poSim = std::make_unique<KTX_SensorSim>(p_oOptions);
    EXPECT_EQ(c_poSim->Start(), KTX_RC_OK) << c_poSim->GetError();
    return *c_poSim;
  }

  // The device state of emulated sensor p_i32Sensor, reached through its channel.
  KTX_DeviceState *Device(int32_t p_i32Sensor) {
    std::string text = c_poSim->GetComLink(p_i32Sensor).empty()
                           ? "127.0.0.1:" + std::to_string(c_poSim->GetUdpPort(p_i32Sensor))
                           : ComName(p_i32Sensor);
    KTX_DeviceAddress address;
    address.SetStackVariable();
    EXPECT_EQ(address.Parse(text.c_str()), KTX_RC_OK) << text;
    KTX_Channel *channel = nullptr;
    EXPECT_EQ(c_oChannels.GetChannel(address, channel), KTX_RC_OK);
    auto *device = new KTX_DeviceState(false);
    device->SetAddress(address);
    device->SetChannel(channel);
    c_vpoOwned.push_back(device);
    return device;
  }

  // The COMn name of a bus sensor's link.
  std::string ComName(int32_t p_i32Sensor) {
    const std::string link = c_poSim->GetComLink(p_i32Sensor);
    return link.substr(link.rfind('/') + 1);
  }

  // Keeps p_poObject until the end of the test (released with Delete).
  template <class T> T *Keep(T *p_poObject) {
    c_vpoOwned.push_back(p_poObject);
    return p_poObject;
  }

  ReactorUnderTest c_oReactor;
  KTX_ChannelList c_oChannels;
  RecordingPage c_oPage;
  KTX_StateMachineGUI *c_poGui = nullptr;
  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::vector<KTX_BaseClass *> c_vpoOwned;
};
