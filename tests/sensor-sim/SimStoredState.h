#pragma once
// What an emulated sensor finds in its state folder when it powers on, put
// there by a test: the stored configuration record, and contents for it that
// pass the record's CRC yet are no configuration.

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "buffers/Crc32.h"
#include "config/Config.h"
#include "config/ConfigCom.h"
#include "link/DeviceAddress.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/Version.h"
#include "sensor-sim/SimSensorConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The sensor's folder name inside a state folder: its device id in hexadecimal.
inline std::string IdText(const KTX_SimSensorConfig &p_roSensor) {
  KTX_StringAscii text;
  text.SetStackVariable();
  KTX_DeviceAddress::DeviceIdToText(p_roSensor.aDeviceId.data(), KTX_DeviceAddress::c_i32DeviceIdSize, text);
  return text.GetText();
}

// "state" in the test's own directory.
inline std::string StateFolder() {
  char cwd[1024];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return std::string(cwd) + "/state";
}

// Puts a stored configuration record (CRC, length, data) into the sensor's
// folder inside p_strFolder; with p_bGoodCrc false the CRC does not match.
inline void StoreConfiguration(const std::string &p_strFolder, const KTX_SimSensorConfig &p_roSensor,
                               const std::vector<uint8_t> &p_roData, bool p_bGoodCrc = true) {
  const std::string dir = p_strFolder + "/" + IdText(p_roSensor);
  ::mkdir(p_strFolder.c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  uint32_t crc = KTX_Crc32Update(0, p_roData.data(), static_cast<uint32_t>(p_roData.size()));
  if (!p_bGoodCrc) crc ^= 1;
  const uint32_t length = static_cast<uint32_t>(p_roData.size());
  std::vector<uint8_t> record{static_cast<uint8_t>(crc),         static_cast<uint8_t>(crc >> 8),
                              static_cast<uint8_t>(crc >> 16),   static_cast<uint8_t>(crc >> 24),
                              static_cast<uint8_t>(length),      static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  record.insert(record.end(), p_roData.begin(), p_roData.end());
  std::ofstream(dir + "/config.rec", std::ios::binary)
      .write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(record.size()));
}

// The same in the state folder of the test's own directory, which the sensor is given.
inline void StoreConfiguration(KTX_SimSensorConfig &p_roSensor, const std::vector<uint8_t> &p_roData) {
  p_roSensor.strStateFolder = StateFolder();
  StoreConfiguration(p_roSensor.strStateFolder, p_roSensor, p_roData);
}

// A binary token file of the tree under p_roRoot (finalized first), as the
// program writes it.
inline std::vector<uint8_t> TokenFile(KTX_Config &p_roRoot) {
  EXPECT_EQ(p_roRoot.Finalize(), KTX_RC_OK);
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  KTX_BufferToken token;
  token.SetStackVariable();
  EXPECT_EQ(WriteTokenFile(&token, &heap, KTX_Version(2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0)),
                           KTX_DateTime(2026, 1, 1, 0, 0, 0), &p_roRoot),
            KTX_RC_OK);
  return std::vector<uint8_t>(heap.GetData(), heap.GetData() + heap.GetSize());
}

// Contents of a configuration record that the sensor stores and hands out
// intact (its CRC is good) but that are not a configuration.
struct NotAConfiguration {
  const char *szName;
  std::vector<uint8_t> vu8Data;
};

inline std::vector<NotAConfiguration> NotConfigurations() {
  // A well-formed token file whose root is the communication settings alone.
  KTX_ConfigCom com;
  const std::string text = "Not a token file at all, just some text a sensor could hold.";
  return {{"another kind of token file", TokenFile(com)},
          {"no token file", std::vector<uint8_t>(text.begin(), text.end())}};
}
