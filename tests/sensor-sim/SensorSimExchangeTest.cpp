// Every request kind over UDP and over a pseudo-terminal bus, with the answers
// checked byte for byte against the wire format built by hand.

#include "SimTestSupport.h"

#include "sensor-sim/SimSnapshot.h"
#include "sensor-sim/SimSoftwareImage.h"
#include "scenes/SampleScene.h"

#include "link/MessageIds.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <chrono>

#include <turbojpeg.h>

namespace {

// Each fixture test runs twice: over UDP and over a pseudo-terminal bus, which bSerial selects.
// szName labels the runs through PrintTo and the instantiation's name generator.
struct LinkCase {
  const char *szName;
  bool bSerial;
};

void PrintTo(const LinkCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class SensorSimExchange : public ::testing::TestWithParam<LinkCase> {
protected:
  // The pty path or UDP port is only known once the simulator has started, so Start must succeed
  // before the client is made. A null client fails the setup.
  void SetUp() override {
    KTX_SimOptions options;
    options.voSensors.push_back(FastSensor(GetParam().bSerial));
    c_poSim = std::make_unique<KTX_SensorSim>(options);
    ASSERT_EQ(c_poSim->Start(), KTX_RC_OK);
    c_poClient = GetParam().bSerial ? SimTestClient::Pty(c_poSim->GetPtyPath(0))
                                    : SimTestClient::Udp(0x7F000001u, c_poSim->GetUdpPort(0));
    ASSERT_NE(c_poClient, nullptr);
  }
  void TearDown() override {
    if (c_poSim != nullptr) {
      c_poSim->Stop();
    }
  }

  // The response's address part: no options on UDP; on a bus the requester had
  // no id of its own (0xC1) and the sensor names itself (0xD2 + id).
  std::vector<uint8_t> ResponseAddress() const {
    if (!GetParam().bSerial) {
      return {0x00};
    }
    std::vector<uint8_t> address{0xC1, 0xD2};
    address.insert(address.end(), c_aDefaultId.begin(), c_aDefaultId.end());
    return address;
  }
  // The response's protocol byte differs by link: 0xB2 on the bus and 0xB4 on UDP.
  uint8_t ResponseProtocol() const { return GetParam().bSerial ? 0xB2 : 0xB4; }

  // Sends one request and checks the whole answer against the expected result
  // and payload; returns the payload.
  std::vector<uint8_t> Expect(uint16_t p_u16Id, const std::vector<uint8_t> &p_rvu8Payload, int32_t p_i32Result,
                              const std::vector<uint8_t> *p_pvu8Expected) {
    // Requests are addressed to the default sensor id. A missing answer is recorded as a failure,
    // but the checks go on, so a decode failure is reported as well.
    auto request = c_poClient->NewRequest(p_u16Id, &c_aDefaultId);
    PutPayload(*request, p_rvu8Payload);
    SimTestClient::Reply reply;
    EXPECT_TRUE(c_poClient->Exchange(*request, reply, 0, 2000)) << "no answer to message " << p_u16Id;
    int32_t result = -1;
    auto decoded = SimTestClient::Decode(reply.vu8Raw, &result);
    if (decoded == nullptr) {
      ADD_FAILURE() << "answer does not decode";
      return {};
    }
    const std::vector<uint8_t> payload = PayloadOf(*decoded);
    // With no expected payload the answer's own payload is used, so only the framing, echoed
    // sequence, result code and message id are compared. Callers use this when the content cannot
    // be known ahead, such as file handles or times.
    const std::vector<uint8_t> &expectedPayload = p_pvu8Expected != nullptr ? *p_pvu8Expected : payload;
    const std::vector<uint8_t> expected =
        ExpectedResponse(ResponseProtocol(), ResponseAddress(), static_cast<uint16_t>(request->GetSequence()),
                         p_i32Result, p_u16Id, expectedPayload);
    EXPECT_EQ(reply.vu8Raw, expected) << "message " << p_u16Id;
    return payload;
  }

  std::unique_ptr<KTX_SensorSim> c_poSim;
  std::unique_ptr<SimTestClient> c_poClient;
};

std::vector<uint8_t> IdentityPayload() {
  // The identity answer: four flag bytes ending in 0x0A, then the sensor's id, then its MAC.
  std::vector<uint8_t> payload{0, 0, 0, 0x0A};
  payload.insert(payload.end(), c_aDefaultId.begin(), c_aDefaultId.end());
  payload.insert(payload.end(), c_aDefaultMac.begin(), c_aDefaultMac.end());
  return payload;
}

// Eight bytes of p_u8Low and eight of p_u8High bound the ids that should answer, followed by a
// count and the excluded ids. In the range cases, a low bound of eight 0x0B bytes puts the default
// id below the range and a high bound of eight 0x09 bytes puts it above.
std::vector<uint8_t> LearnPayload(const std::vector<KTX_DeviceAddress::DeviceId> &p_rvExcluded,
                                  uint8_t p_u8Low = 0x00, uint8_t p_u8High = 0xFF) {
  std::vector<uint8_t> payload;
  PutBe32(payload, 500);
  PutBe32(payload, 10);
  payload.insert(payload.end(), 8, p_u8Low);
  payload.insert(payload.end(), 8, p_u8High);
  PutBe32(payload, static_cast<uint32_t>(p_rvExcluded.size()));
  for (const auto &id : p_rvExcluded) {
    payload.insert(payload.end(), id.begin(), id.end());
  }
  return payload;
}

// The FILE_OPEN payload of a snapshot (file 2, for reading) at a JPEG quality.
std::vector<uint8_t> SnapshotOpenPayload(uint32_t p_u32Quality) {
  std::vector<uint8_t> open;
  // Seven big-endian words: file 2, mode 1 for reading, three zeros, then the option words 1 and
  // the JPEG quality.
  for (uint32_t v : {2u, 1u, 0u, 0u, 0u, 1u, p_u32Quality}) {
    PutBe32(open, v);
  }
  return open;
}

// The FILE_READ_DIRECT payload for the 512 bytes at p_u32Offset.
std::vector<uint8_t> ReadPayload(uint32_t p_u32Handle, uint32_t p_u32Offset) {
  std::vector<uint8_t> read;
  PutBe32(read, p_u32Handle);
  PutBe32(read, p_u32Offset);
  PutBe32(read, 512);
  return read;
}

// Gathers a snapshot's bytes and counts the busy answers met on the way.
struct SnapshotRead {
  std::vector<uint8_t> vu8Data;
  int32_t i32Busy = 0;
  // Busy answers after the first data: the picture was ready by then.
  int32_t i32BusyAfterData = 0;
};

// Reads an open snapshot to its end over a raw client, block by block; a busy
// answer (status 2, no data) asks for the same block again. False, with the
// failure added, when an exchange fails or an answer is too short.
bool ReadSnapshot(SimTestClient &p_roClient, uint32_t p_u32Handle, int32_t p_i32Retries,
                  std::chrono::seconds p_oLimit, SnapshotRead &p_roRead) {
  // Both the deadline and the cap of 2000 blocks bound the loop. A busy answer undoes its block
  // increment, so repeated busy answers are limited only by the deadline.
  const auto deadline = std::chrono::steady_clock::now() + p_oLimit;
  std::vector<uint8_t> out;
  for (int block = 0; block < 2000 && std::chrono::steady_clock::now() < deadline; ++block) {
    // The offset is the number of bytes already gathered, so each read asks for the next block and
    // a busy answer repeats the same offset.
    const int32_t rc = CallSensor(p_roClient, KTX_SMI_FILE_READ_DIRECT,
                                  ReadPayload(p_u32Handle, static_cast<uint32_t>(p_roRead.vu8Data.size())), &out,
                                  p_i32Retries);
    // Fewer than 21 bytes means the answer has no status byte to read.
    if (rc != KTX_RC_OK || out.size() < 21) {
      ADD_FAILURE() << "read at " << p_roRead.vu8Data.size() << ": " << rc << ", " << out.size() << " bytes";
      return false;
    }
    if (out[20] == 2) {
      ++p_roRead.i32Busy;
      // Busy answers are counted apart once data has arrived; the slow-encoding test expects none.
      p_roRead.i32BusyAfterData += p_roRead.vu8Data.empty() ? 0 : 1;
      --block;
      continue;
    }
    // Data starts after the 20-byte header and the status byte.
    p_roRead.vu8Data.insert(p_roRead.vu8Data.end(), out.begin() + 21, out.end());
    if (out[20] == 1) {
      break;
    }
  }
  return true;
}

TEST_P(SensorSimExchange, IdentityRequestsAnswerWithFlagsIdAndMac) {
  const std::vector<uint8_t> identity = IdentityPayload();
  // HELLO and an unfiltered LEARN both answer with the identity, and ECHO returns its payload
  // unchanged. An unknown message id, 0x0300, gets not-implemented with an empty payload.
  Expect(KTX_SMI_HELLO, {}, KTX_RC_OK, &identity);
  Expect(KTX_SMI_LEARN, LearnPayload({}), KTX_RC_OK, &identity);
  const std::vector<uint8_t> echo{1, 2, 0xAA, 0xAB, 0xA0, 3};
  Expect(KTX_SMI_ECHO, echo, KTX_RC_OK, &echo);
  const std::vector<uint8_t> empty;
  Expect(0x0300, {}, KTX_RC_OPERATION_NOT_IMPLEMENTED_YET, &empty);
  if (GetParam().bSerial) {
    // The line gave the requests back to their sender.
    EXPECT_GE(c_poClient->GetEchoes().size(), 4u);
  }
}

TEST_P(SensorSimExchange, LearnIsNotAnsweredWhenExcludedOrOutOfRange) {
  struct Case {
    const char *szWhat;
    std::vector<uint8_t> vu8Payload;
  };
  const KTX_DeviceAddress::DeviceId other{1, 2, 3, 4, 5, 6, 7, 8};
  const Case cases[] = {
      {"excluded", LearnPayload({other, c_aDefaultId})},
      {"below range", LearnPayload({}, 0x0B, 0xFF)},
      {"above range", LearnPayload({}, 0x00, 0x09)},
  };
  for (const Case &c : cases) {
    // LEARN is sent here without a target id. An empty Receive(300) means no answer came within
    // that wait.
    auto request = c_poClient->NewRequest(KTX_SMI_LEARN);
    PutPayload(*request, c.vu8Payload);
    c_poClient->Send(*request);
    EXPECT_TRUE(c_poClient->Receive(300).empty()) << c.szWhat;
  }
  // Not excluded: answered.
  auto request = c_poClient->NewRequest(KTX_SMI_LEARN);
  PutPayload(*request, LearnPayload({other}));
  c_poClient->Send(*request);
  // With only the other id excluded and the full range, exactly one answer arrives.
  EXPECT_EQ(c_poClient->Receive(2000).size(), 1u);
}

TEST_P(SensorSimExchange, GetAnswersEveryItemInTheEncodingsTheWizardReads) {
  std::vector<uint8_t> items;
  // Each answer item is a 16-bit item number, a length byte and then the value, in the order
  // asked. For example, the model is 00 01, then length 01, then value 01; the device id has
  // length 8 and the MAC length 6.
  for (uint16_t item : {1, 2, 3, 8, 9, 10, 11, 49, 50, 83, 84, 85, 87, 4, 86, 160}) {
    PutBe16(items, item);
  }
  std::vector<uint8_t> expected{0x00, 0x01, 0x01, 0x01,  // model: length 1, 1
                                0x00, 0x02, 0x01, 0x01,  // hardware version
                                0x00, 0x03, 0x08};       // device id
  expected.insert(expected.end(), c_aDefaultId.begin(), c_aDefaultId.end());
  for (uint8_t b : {0x00, 0x08, 0x01, 0x01,                          // analog video present
                    0x00, 0x09, 0x04, 0x00, 0x00, 0x00, 0x08,         // lens size 8
                    0x00, 0x0A, 0x04, 0x00, 0x00, 0x00, 0x01,         // pin-out 1
                    0x00, 0x0B, 0x06}) {
    expected.push_back(b);
  }
  expected.insert(expected.end(), c_aDefaultMac.begin(), c_aDefaultMac.end());
  // Description 1 in UTF-16 little-endian, description 2 empty.
  const std::string description = "Crossing North";
  // The length counts bytes: 14 characters in UTF-16 make 28 (0x1C).
  expected.insert(expected.end(), {0x00, 0x31, static_cast<uint8_t>(2 * description.size())});
  for (char c : description) {
    expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
  }
  expected.insert(expected.end(), {0x00, 0x32, 0x00});
  expected.insert(expected.end(), {0x00, 0x53, 0x04, 0, 0, 0, 3});       // program id 3
  // The value bytes 00 00 03 01 are 0x301, which is 769.
  expected.insert(expected.end(), {0x00, 0x54, 0x04, 0, 0, 0x03, 0x01}); // mode 769: no configuration
  const KTX_SimSensorConfig defaults;
  // Both version items come from the simulator's default config, put into their 15-byte binary
  // form, so the expected bytes follow whatever the defaults are.
  uint8_t version[15];
  expected.insert(expected.end(), {0x00, 0x55, 0x0F});
  KTX_SimSoftwareImage::Normalize(defaults.oBootLoaderVersion).ToBinary(version);
  expected.insert(expected.end(), version, version + 15);
  expected.insert(expected.end(), {0x00, 0x57, 0x0F});
  KTX_SimSoftwareImage::Normalize(defaults.oSoftwareVersion).ToBinary(version);
  expected.insert(expected.end(), version, version + 15);
  // Items the wizard skips take one byte.
  expected.insert(expected.end(), {0x00, 0x04, 0x00, 0x00, 0x56, 0x00, 0x00, 0xA0, 0x00});
  Expect(KTX_SMI_GET, items, KTX_RC_OK, &expected);

  const std::vector<uint8_t> empty;
  // A single byte is only half an item number, so the request is refused and the answer has an
  // empty payload.
  Expect(KTX_SMI_GET, {0x00}, KTX_RC_INVALID_PARAMETER, &empty);
}

TEST_P(SensorSimExchange, TimeSetMovesTheClockAndTimesUseTheTextForm) {
  std::vector<uint8_t> set;
  PutBe16(set, KTX_SMIS_TIME);
  // The year is sent big-endian: 0x07EE is 2030.
  set.insert(set.end(), {0x07, 0xEE, 1, 2, 3, 4, 5, 0, 0, 0, 0}); // 2030-01-02 03:04:05
  const std::vector<uint8_t> empty;
  Expect(KTX_SMI_SET, set, KTX_RC_OK, &empty);
  std::vector<uint8_t> bad;
  PutBe16(bad, KTX_SMIS_TIME);
  // Month 13 is refused.
  bad.insert(bad.end(), {0x07, 0xEE, 13, 2, 3, 4, 5, 0, 0, 0, 0});
  Expect(KTX_SMI_SET, bad, KTX_RC_INVALID_PARAMETER, &empty);

  std::vector<uint8_t> items;
  for (uint16_t item : {131, 81, 82, 88, 129, 130}) {
    PutBe16(items, item);
  }
  const std::vector<uint8_t> payload = Expect(KTX_SMI_GET, items, KTX_RC_OK, nullptr);
  // Four text times of 2 + 1 + 19 bytes and two 4-byte values of 2 + 1 + 4 bytes give 88 + 14 =
  // 102 bytes.
  ASSERT_EQ(payload.size(), 4u * (2 + 1 + 19) + 2u * (2 + 1 + 4));
  for (size_t i = 0; i < 4; ++i) {
    // The text times come first, at a 22-byte stride. The first one, item 131, shows the time just
    // set.
    const size_t at = i * 22;
    EXPECT_EQ(payload[at + 2], 19);
    KTX_DateTime time;
    time.FromText(reinterpret_cast<const char *>(payload.data() + at + 3), 19);
    EXPECT_TRUE(time.IsValid()) << i;
    if (i == 0) {
      EXPECT_EQ(time.GetYear(), 2030);
      EXPECT_EQ(time.GetMonth(), 1);
      EXPECT_EQ(time.GetHour(), 3);
    }
  }
}

TEST_P(SensorSimExchange, SetItemsAreAcceptedRecordedOrRefused) {
  const std::vector<uint8_t> empty;
  // The Video page's request for camera 1 at QQVGA, as packed integers.
  std::vector<uint8_t> format;
  PutBe16(format, KTX_SMIS_VIDEO_DISPLAY_FORMAT);
  // Small values take one byte each. The three bytes 0xFC 0x01 0x04 carry 260 (0x0104), the value
  // the status then records.
  const std::vector<uint8_t> numbers{1, 17, 0, 8, 0xFC, 0x01, 0x04, 16, 17, 22, 4, 20, 40, 3, 21, 0};
  format.insert(format.end(), numbers.begin(), numbers.end());
  Expect(KTX_SMI_SET, format, KTX_RC_OK, &empty);
  const KTX_SimSensorStatus status = c_poSim->GetStatus(0);
  EXPECT_EQ(status.u32DisplayFormatCount, 1u);
  // The recorded values are the first display's values for camera 1 at QQVGA, with 22 followed by
  // 4.
  EXPECT_EQ(status.vu32DisplayFormat,
            (std::vector<uint32_t>{1, 17, 0, 8, 260, 16, 17, 22, 4, 20, 40, 3, 21, 0}));

  struct Case {
    uint16_t u16Item;
    std::vector<uint8_t> vu8Values;
    int32_t i32Result;
  };
  // The zero-flash items are refused with a second byte of 0x00, and with too short a value they
  // get BUFFER_EMPTY. Resetting the statistics needs no value, the camera register is not
  // implemented, and the unknown item 99 is refused.
  const Case cases[] = {
      {KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM, {0x42, 0xF0, 0, 0, 0, 0, 0, 8}, KTX_RC_OK},
      {KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM, {0x42, 0x00, 0, 0, 0, 0, 0, 8}, KTX_RC_INVALID_PARAMETER},
      {KTX_SMIS_ZERO_FLASH_CONFIG, {0x42, 0xF0, 0}, KTX_RC_BUFFER_EMPTY},
      {KTX_SMIS_VIDEO_STATS_RESET, {}, KTX_RC_OK},
      {KTX_SMIS_CAMERA_REGISTER, {}, KTX_RC_OPERATION_NOT_IMPLEMENTED_YET},
      {99, {}, KTX_RC_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> payload;
    PutBe16(payload, c.u16Item);
    payload.insert(payload.end(), c.vu8Values.begin(), c.vu8Values.end());
    Expect(KTX_SMI_SET, payload, c.i32Result, &empty);
  }
}

TEST_P(SensorSimExchange, ModeChangeGoesSilentAndComesBackInTheNewProgram) {
  const KTX_DateTime bootBefore = c_poSim->GetStatus(0).oBootTime;
  std::vector<uint8_t> order;
  // The third word, 256, comes back as mode 0x0100 and the second, 1, as program id 1 once the
  // reboot is over.
  for (uint32_t v : {50u, 1u, 256u, 0u, 0u, 0u}) {
    PutBe32(order, v);
  }
  const std::vector<uint8_t> empty;
  Expect(KTX_SMI_SET_MODE, order, KTX_RC_OK, &empty);
  ASSERT_TRUE(WaitUntil([&] { return c_poSim->GetStatus(0).bRebooting; }, 5000));
  // Silent while it reboots.
  auto hello = c_poClient->NewRequest(KTX_SMI_HELLO);
  c_poClient->Send(*hello);
  // Passes either when no answer comes within 20 or when the reboot has already ended, so a fast
  // reboot does not fail the test.
  EXPECT_TRUE(c_poClient->Receive(20).empty() || !c_poSim->GetStatus(0).bRebooting);
  ASSERT_TRUE(WaitUntil([&] { return !c_poSim->GetStatus(0).bRebooting; }, 5000));
  // Drains any late answer, such as one to the HELLO above, so that the next Expect sees only its
  // own reply.
  c_poClient->Receive(50, 10);
  std::vector<uint8_t> items;
  PutBe16(items, 83);
  PutBe16(items, 84);
  const std::vector<uint8_t> expected{0x00, 0x53, 0x04, 0, 0, 0, 1, 0x00, 0x54, 0x04, 0, 0, 0x01, 0x00};
  Expect(KTX_SMI_GET, items, KTX_RC_OK, &expected);
  // The boot time moves forward, so a real reboot took place.
  EXPECT_GT(KTX_DateTime::SecondsBetween(c_poSim->GetStatus(0).oBootTime, bootBefore), 0);

  std::vector<uint8_t> bad;
  // Program 2 with mode 768 is refused.
  for (uint32_t v : {0u, 2u, 768u, 0u, 0u, 0u}) {
    PutBe32(bad, v);
  }
  Expect(KTX_SMI_SET_MODE, bad, KTX_RC_INVALID_PARAMETER, &empty);
}


TEST_P(SensorSimExchange, ConfigurationWrittenWithFlashCommitReadsBack) {
  std::vector<uint8_t> config(1000);
  for (size_t i = 0; i < config.size(); ++i) {
    // A changing byte pattern, so that a block written or read at the wrong offset shows as a
    // mismatch.
    config[i] = static_cast<uint8_t>(i * 7 + 0xA0);
  }
  std::vector<uint8_t> open;
  // File 4 is opened with mode 2, for writing, with the size 1000 given twice.
  for (uint32_t v : {4u, 2u, 0u, 1000u, 1000u}) {
    PutBe32(open, v);
  }
  const std::vector<uint8_t> opened = Expect(KTX_SMI_FILE_OPEN, open, KTX_RC_OK, nullptr);
  ASSERT_EQ(opened.size(), 4u);
  const uint32_t handle = GetBe32(opened, 0);
  // Blocks of 512 bytes: 512 at offset 0, then 488 at 512. Each answer echoes the handle, the
  // offset and the count.
  for (uint32_t at = 0; at < 1000; at += 512) {
    const uint32_t n = std::min<uint32_t>(512, 1000 - at);
    std::vector<uint8_t> write;
    PutBe32(write, handle);
    PutBe32(write, at);
    PutBe32(write, n);
    write.insert(write.end(), config.begin() + at, config.begin() + at + n);
    std::vector<uint8_t> answer;
    PutBe32(answer, handle);
    PutBe32(answer, at);
    PutBe32(answer, n);
    Expect(KTX_SMI_FILE_WRITE_DIRECT, write, KTX_RC_OK, &answer);
  }
  std::vector<uint8_t> flash;
  PutBe32(flash, handle);
  std::vector<uint8_t> done;
  PutBe32(done, handle);
  PutBe32(done, 0);
  PutBe32(done, 0);
  // The flash commit answers with the handle and two zero words.
  Expect(KTX_SMI_FILE_WRITE_FLASH, flash, KTX_RC_OK, &done);
  const std::vector<uint8_t> empty;
  Expect(KTX_SMI_FILE_CLOSE, flash, KTX_RC_OK, &empty);
  // A close repeated after a lost answer succeeds; an unknown handle does not.
  Expect(KTX_SMI_FILE_CLOSE, flash, KTX_RC_OK, &empty);
  std::vector<uint8_t> unknown;
  PutBe32(unknown, 0x12345678);
  Expect(KTX_SMI_FILE_CLOSE, unknown, KTX_RC_INVALID_PARAMETER, &empty);

  std::vector<uint8_t> openRead;
  for (uint32_t v : {4u, 1u, 0u, 0u, 0u}) {
    PutBe32(openRead, v);
  }
  const uint32_t readHandle = GetBe32(Expect(KTX_SMI_FILE_OPEN, openRead, KTX_RC_OK, nullptr), 0);
  std::vector<uint8_t> back;
  for (uint32_t at = 0; at < 1000;) {
    std::vector<uint8_t> read;
    PutBe32(read, readHandle);
    PutBe32(read, at);
    PutBe32(read, 512);
    const uint32_t n = std::min<uint32_t>(512, 1000 - at);
    std::vector<uint8_t> answer;
    // Each read answer carries the handle, 0, the total size 1000, the offset and the count. Its
    // status is 1 only for the block reaching byte 1000, so 0 at offset 0 and 1 at offset 512.
    for (uint32_t v : {readHandle, 0u, 1000u, at, n}) {
      PutBe32(answer, v);
    }
    answer.push_back(at + n >= 1000 ? 1 : 0);
    answer.insert(answer.end(), config.begin() + at, config.begin() + at + n);
    Expect(KTX_SMI_FILE_READ_DIRECT, read, KTX_RC_OK, &answer);
    at += n;
  }
  // The simulator's stored configuration matches the bytes written, byte for byte.
  EXPECT_EQ(c_poSim->GetStatus(0).vu8Config, config);
}

TEST_P(SensorSimExchange, FileOpenRefusalsFollowTheFileAndDirection) {
  struct Case {
    uint32_t u32File;
    uint32_t u32Mode;
    int32_t i32Result;
  };
  const Case cases[] = {
      {4, 1, KTX_RC_FILE_NOT_FOUND},           // no configuration stored yet
      {1, 1, KTX_RC_OPERATION_NOT_PERMITTED},  // software is write-only
      {3, 2, KTX_RC_OPERATION_NOT_PERMITTED},  // the operation log is read-only
      {9, 1, KTX_RC_FILE_ACCESS_NOT_SUPPORTED},
      {4, 7, KTX_RC_INVALID_PARAMETER},
  };
  const std::vector<uint8_t> empty;
  for (const Case &c : cases) {
    std::vector<uint8_t> open;
    for (uint32_t v : {c.u32File, c.u32Mode, 0u, 0u, 0u}) {
      PutBe32(open, v);
    }
    Expect(KTX_SMI_FILE_OPEN, open, c.i32Result, &empty);
  }
}

TEST_P(SensorSimExchange, OperationLogAndSnapshotAreReadable) {
  // Opens the file for reading, with any extra option words after the five, then reads it to its
  // last block. Handles are not closed here.
  auto readAll = [this](uint32_t p_u32File, std::vector<uint32_t> p_vu32Options) {
    std::vector<uint8_t> open;
    for (uint32_t v : {p_u32File, 1u, 0u, 0u, 0u}) {
      PutBe32(open, v);
    }
    for (uint32_t v : p_vu32Options) {
      PutBe32(open, v);
    }
    const uint32_t handle = GetBe32(Expect(KTX_SMI_FILE_OPEN, open, KTX_RC_OK, nullptr), 0);
    std::vector<uint8_t> data;
    // A snapshot is answered busy (status 2, no data) until its picture is encoded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int block = 0; block < 2000 && std::chrono::steady_clock::now() < deadline; ++block) {
      const std::vector<uint8_t> answer =
          Expect(KTX_SMI_FILE_READ_DIRECT, ReadPayload(handle, static_cast<uint32_t>(data.size())), KTX_RC_OK, nullptr);
      if (answer.size() < 21) {
        break;
      }
      if (answer[20] == 2) {
        // A busy answer has exactly 21 bytes: header and status, no data.
        EXPECT_EQ(answer.size(), 21u);
        --block;
        continue;
      }
      data.insert(data.end(), answer.begin() + 21, answer.end());
      if (answer[20] == 1) {
        break;
      }
    }
    return data;
  };
  const std::vector<uint8_t> log = readAll(3, {});
  ASSERT_FALSE(log.empty());
  // The log ends with a zero byte, so the string below stops at the first line's end.
  EXPECT_EQ(log.back(), 0);
  const std::string first(reinterpret_cast<const char *>(log.data()));
  // The boot line names the same program 3 and mode 769 that GET items 83 and 84 report.
  EXPECT_NE(first.find("Boot: program 3, mode 769"), std::string::npos) << first;

  auto snapshotSize = [&readAll](int *p_piWidth, int *p_piHeight) {
    const std::vector<uint8_t> jpeg = readAll(2, {1, 75});
    // Only the JPEG header is decoded, to get width and height; a return of 0 means it parsed.
    tjhandle handle = tjInitDecompress();
    int subsampling = 0;
    int colours = 0;
    const int rc = tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), p_piWidth,
                                       p_piHeight, &subsampling, &colours);
    tjDestroy(handle);
    return rc;
  };
  // The stacked snapshot has the stream resolution's size, each camera a field
  // of half its height; before any display format, the QVGA stream's.
  int width = 0;
  int height = 0;
  ASSERT_EQ(snapshotSize(&width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  struct Resolution {
    uint8_t u8Code; // the value after 22 in the display format
    int iWidth, iHeight;
  };
  // Resolution codes: 4 gives 160 x 120, 1 gives 640 x 480 and 2 gives 320 x 240. A four-byte
  // display format of camera 1, 17, 22 and the code is enough to change the snapshot.
  for (const Resolution &r : {Resolution{4, 160, 120}, Resolution{1, 640, 480}, Resolution{2, 320, 240}}) {
    std::vector<uint8_t> format;
    PutBe16(format, KTX_SMIS_VIDEO_DISPLAY_FORMAT);
    for (uint8_t v : {uint8_t{1}, uint8_t{17}, uint8_t{22}, r.u8Code}) {
      format.push_back(v);
    }
    Expect(KTX_SMI_SET, format, KTX_RC_OK, nullptr);
    ASSERT_EQ(snapshotSize(&width, &height), 0) << int{r.u8Code};
    EXPECT_EQ(width, r.iWidth) << int{r.u8Code};
    EXPECT_EQ(height, r.iHeight) << int{r.u8Code};
  }
}

struct ModelCase {
  uint32_t u32Model;
  KTX_SampleScene::Kind eScene;
};

// File 2 of a sensor is a snapshot of the scene its model looks at: the
// crossing for an on-crossing sensor, the waiting area for the others.
TEST(SensorSimSnapshot, TheSceneFollowsTheHardwareModel) {
  // Models 1 and 3 look at the waiting area and model 2 at the crossing.
  const ModelCase cases[] = {{1, KTX_SampleScene::WAITING_AREA},
                             {2, KTX_SampleScene::ON_CROSSING},
                             {3, KTX_SampleScene::WAITING_AREA}};
  for (const ModelCase &c : cases) {
    KTX_SimOptions options;
    KTX_SimSensorConfig config = FastSensor(false);
    config.u32Model = c.u32Model;
    options.voSensors.push_back(config);
    KTX_SensorSim sim(options);
    ASSERT_EQ(sim.Start(), KTX_RC_OK);
    std::unique_ptr<SimTestClient> client = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
    ASSERT_NE(client, nullptr);
    std::vector<uint8_t> out;
    // Up to 2 re-sends are allowed here, and again in the read below.
    ASSERT_EQ(CallSensor(*client, KTX_SMI_FILE_OPEN, SnapshotOpenPayload(75), &out, 2), KTX_RC_OK)
        << "model " << c.u32Model;
    SnapshotRead snapshot;
    ASSERT_TRUE(ReadSnapshot(*client, GetBe32(out, 0), 2, std::chrono::seconds(60), snapshot)) << "model " << c.u32Model;
    const std::vector<uint8_t> &jpeg = snapshot.vu8Data;
    sim.Stop();
    // The first snapshot of a sensor that chose no display format: a QVGA
    // frame, 320 x 120 per camera.
    std::vector<uint8_t> scene;
    // The expected picture is built with the same scene, size, per-camera height and quality 75,
    // so it must match byte for byte. The other scene, encoded the same way, must differ.
    ASSERT_EQ(KTX_SampleScene::EncodeStacked(c.eScene, 320, 120, 0, 75, scene), KTX_RC_OK);
    std::vector<uint8_t> other;
    ASSERT_EQ(KTX_SampleScene::EncodeStacked(c.eScene == KTX_SampleScene::ON_CROSSING ? KTX_SampleScene::WAITING_AREA
                                                                                       : KTX_SampleScene::ON_CROSSING,
                                             320, 120, 0, 75, other),
              KTX_RC_OK);
    EXPECT_TRUE(jpeg == scene) << "model " << c.u32Model << " sent " << jpeg.size() << " bytes";
    EXPECT_FALSE(jpeg == other) << "model " << c.u32Model;
  }
}

// A picture takes long to encode (a large one, on a loaded machine): the sensor
// answers the open at once and keeps answering other requests meanwhile; reads
// are answered busy until the picture is ready, then it arrives whole. A
// picture that cannot be encoded ends the file with the encoder's code.
TEST(SensorSimSnapshot, SlowEncodingAnswersTheOpenAtOnceAndReadsBusyUntilReady) {
  struct SizeCase {
    int32_t i32Size;
    int32_t i32ReadResult;
  };
  // A 640-pixel picture takes long to encode but succeeds. An 8-pixel one makes the encoder fail
  // with INVALID_PARAMETER.
  for (const SizeCase &c : {SizeCase{640, KTX_RC_OK}, SizeCase{8, KTX_RC_INVALID_PARAMETER}}) {
    KTX_SimOptions options;
    KTX_SimSensorConfig config = FastSensor(false);
    config.i32SnapshotWidth = c.i32Size;
    config.i32SnapshotHeight = c.i32Size;
    options.voSensors.push_back(config);
    KTX_SensorSim sim(options);
    ASSERT_EQ(sim.Start(), KTX_RC_OK);
    std::unique_ptr<SimTestClient> client = SimTestClient::Udp(0x7F000001u, sim.GetUdpPort(0));
    ASSERT_NE(client, nullptr);
    std::vector<uint8_t> out;
    // No re-sends: each answer must come within one exchange.
    ASSERT_EQ(CallSensor(*client, KTX_SMI_FILE_OPEN, SnapshotOpenPayload(60), &out), KTX_RC_OK) << c.i32Size;
    ASSERT_EQ(out.size(), 4u);
    const uint32_t handle = GetBe32(out, 0);
    const std::vector<uint8_t> read = ReadPayload(handle, 0);
    int32_t rc = CallSensor(*client, KTX_SMI_FILE_READ_DIRECT, read, &out);
    if (c.i32ReadResult != KTX_RC_OK) {
      // Busy until the encoder has given up, then its code.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Reads are repeated while the answer is busy: OK, 21 bytes and status 2. The loop ends at
      // the encoder's code or when 60 seconds have passed.
      while (rc == KTX_RC_OK && out.size() == 21 && out[20] == 2 && std::chrono::steady_clock::now() < until) {
        rc = CallSensor(*client, KTX_SMI_FILE_READ_DIRECT, read, &out);
      }
      EXPECT_EQ(rc, c.i32ReadResult);
      // After the failure no file is open, yet closing the handle still succeeds.
      EXPECT_EQ(sim.GetStatus(0).i32OpenFiles, 0);
      std::vector<uint8_t> close;
      PutBe32(close, handle);
      EXPECT_EQ(CallSensor(*client, KTX_SMI_FILE_CLOSE, close, &out), KTX_RC_OK);
      sim.Stop();
      continue;
    }
    ASSERT_EQ(rc, KTX_RC_OK);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_EQ(out[20], 2) << "the first read found a 640 x 1280 picture encoded already";
    // Bytes 16 to 19, the count, are zero in a busy answer.
    EXPECT_EQ(GetBe32(out, 16), 0u);
    std::vector<uint8_t> echo{7, 8, 9};
    // An echo is answered while the picture is still being encoded.
    EXPECT_EQ(CallSensor(*client, KTX_SMI_ECHO, echo, &out), KTX_RC_OK);
    EXPECT_EQ(out, echo);

    SnapshotRead snapshot;
    // No re-sends, and a longer limit of 120 seconds for the large picture.
    ASSERT_TRUE(ReadSnapshot(*client, handle, 0, std::chrono::seconds(120), snapshot));
    EXPECT_EQ(snapshot.i32BusyAfterData, 0) << "busy after the picture was ready";
    const std::vector<uint8_t> &jpeg = snapshot.vu8Data;
    const int32_t busy = snapshot.i32Busy;
    const KTX_SimSensorStatus status = sim.GetStatus(0);
    sim.Stop();
    EXPECT_EQ(status.u32SnapshotCount, 1u);
    std::vector<uint8_t> expected;
    // The same size and quality 60 as the open, so the bytes read must equal a direct encoding.
    ASSERT_EQ(KTX_SimSnapshot::Encode(c.i32Size, c.i32Size, 0, 60, expected), KTX_RC_OK);
    EXPECT_TRUE(jpeg == expected) << jpeg.size() << " bytes after " << busy << " busy answers";
  }
}

// The run names are "udp" and "pty".
INSTANTIATE_TEST_SUITE_P(Links, SensorSimExchange,
                         ::testing::Values(LinkCase{"udp", false}, LinkCase{"pty", true}),
                         [](const ::testing::TestParamInfo<LinkCase> &p_roInfo) { return p_roInfo.param.szName; });

} // namespace
