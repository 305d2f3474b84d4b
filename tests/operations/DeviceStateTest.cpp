// The device state on its own: decoding GET responses into it, reading a
// configuration token file into its tree, and the state of the local computer.

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "buffers/Crc32.h"
#include "buffers/FlashStore.h"
#include "config/Config.h"
#include "config/ConfigDevice.h"
#include "link/ChannelList.h"
#include "link/MessageSupervisor.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "runtime/StringUnicode.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Objects here are released with Delete(), not delete, so Owned wraps them in a unique_ptr that
// calls it at scope end.
struct StateDeleter {
  void operator()(KTX_BaseClass *p_poObject) const { p_poObject->Delete(); }
};
template <class T> using Owned = std::unique_ptr<T, StateDeleter>;

Bytes Text(const std::string &p_strText) { return Bytes(p_strText.begin(), p_strText.end()); }
// Appends p_b to a copy of p_a, letting payloads be written as pieces joined by +.
Bytes operator+(Bytes p_a, const Bytes &p_b) {
  p_a.insert(p_a.end(), p_b.begin(), p_b.end());
  return p_a;
}

// Decodes p_roPayload as a GET response into p_roState.
int32_t Decode(const Bytes &p_roPayload, KTX_DeviceState &p_roState) {
  // A fresh message is filled with the bytes and rewound, so the reader starts at the first item;
  // an empty payload skips PutBytes and gives the reader nothing to read.
  Owned<KTX_MessageSupervisor> response(KTX_MessageSupervisor::NewMessage());
  if (!p_roPayload.empty()) {
    EXPECT_EQ(response->PutBytes(p_roPayload.data(), static_cast<int32_t>(p_roPayload.size())), KTX_RC_OK);
  }
  response->RewindPayload();
  return KTX_DeviceStateReader::ProcessGetResponse(*response, p_roState);
}

// Builds the string from GetLength() UTF-16 units, so no terminator is needed.
std::u16string Wide(const KTX_StringUnicode &p_roText) {
  return std::u16string(reinterpret_cast<const char16_t *>(p_roText.GetText()), static_cast<size_t>(p_roText.GetLength()));
}

std::u16string Description(KTX_DeviceState &p_roState, uint32_t p_u32Number) {
  KTX_StringUnicode text;
  text.SetStackVariable();
  EXPECT_EQ(p_roState.GetDescription(p_u32Number, text), KTX_RC_OK);
  return Wide(text);
}

const KTX_DeviceAddress::DeviceId kId{0x0A, 0, 0, 0, 0, 0, 0, 0x07};
const KTX_Version kVersion{2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0)};

// Serialises kVersion into c_i32BinaryLength bytes; TimesAndVersions sends them under a length
// byte of 15.
Bytes VersionBytes() {
  Bytes b(KTX_Version::c_i32BinaryLength);
  kVersion.ToBinary(b.data());
  return b;
}

// fnPrepare may be null and is then skipped; fnCheck is always called.
struct GetCase {
  const char *szName;
  std::function<void(KTX_DeviceState &)> fnPrepare;
  Bytes oPayload;
  int32_t i32Expected;
  std::function<void(KTX_DeviceState &)> fnCheck;
};

void PrintTo(const GetCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class GetResponse : public ::testing::TestWithParam<GetCase> {};

// Each case gets its own log file and a fresh non-local state (false), so log checks see only this
// decode.
TEST_P(GetResponse, DecodesIntoTheState) {
  const GetCase &c = GetParam();
  UseFreshLogFile(c.szName);
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  if (c.fnPrepare) c.fnPrepare(*state);
  EXPECT_EQ(Decode(c.oPayload, *state), c.i32Expected);
  c.fnCheck(*state);
}

// Each item is a two-byte big-endian id, a length byte and the value: in the first case {0,1,1,2}
// sets hardware model 2, {0,84,4,0,0,3,1} sets program mode 0x0301 = 769 and {0,129,4,0,1,0,0}
// sets the tick to 65536. Items the reader does not know take their id and one byte: {0,4,0} and
// {0,160,0} are skipped before {0,1,1,3}.
INSTANTIATE_TEST_SUITE_P(
    Items, GetResponse,
    ::testing::Values(
        GetCase{"ModelVersionAndNumbers", nullptr,
                Bytes{0, 1, 1, 2, 0, 2, 1, 4, 0, 83, 4, 0, 0, 0, 3, 0, 84, 4, 0, 0, 3, 1, 0, 129, 4, 0, 1, 0, 0, 0,
                      130, 4, 0xFF, 0xFF, 0xFF, 0xFE},
                KTX_RC_OK,
                [](KTX_DeviceState &s) {
                  EXPECT_EQ(s.GetHardwareModel(), 2);
                  EXPECT_EQ(s.GetHardwareVersion(), 4);
                  EXPECT_EQ(s.GetProgramId(), 3u);
                  EXPECT_EQ(s.GetProgramMode(), 769u);
                  EXPECT_EQ(s.GetTickMs(), 65536u);
                  EXPECT_EQ(s.GetTickUs(), 0xFFFFFFFEu);
                }},
        GetCase{"TimesAndVersions", nullptr,
                Bytes{0, 81, 19} + Text("2020 01 02 03:04:05") + Bytes{0, 131, 19} + Text("2026 12 12 20:00:00") +
                    Bytes{0, 87, 15} + VersionBytes() + Bytes{0, 85, 0},
                KTX_RC_OK,
                [](KTX_DeviceState &s) {
                  // Dates travel as 19 characters, "YYYY MM DD hh:mm:ss", with no terminator; the
                  // boot loader item of length 0 leaves its version zeroed.
                  EXPECT_EQ(s.GetTimeOfLastBoot(), KTX_DateTime(2020, 1, 2, 3, 4, 5));
                  EXPECT_EQ(s.GetTime(), KTX_DateTime(2026, 12, 12, 20, 0, 0));
                  EXPECT_EQ(s.GetSoftwareVersion(), kVersion);
                  EXPECT_EQ(s.GetBootLoaderVersion(), KTX_Version());
                }},
        GetCase{"BootLoaderVersionOfLengthZeroIsZeroed",
                [](KTX_DeviceState &s) { s.SetBootLoaderVersion(kVersion); }, Bytes{0, 85, 0}, KTX_RC_OK,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetBootLoaderVersion(), KTX_Version()); }},
        GetCase{"AnalogVideoOfLengthZeroIsPresent", nullptr, Bytes{0, 8, 0}, KTX_RC_OK,
                [](KTX_DeviceState &s) { EXPECT_TRUE(s.GetAnalogVideoOutput()); }},
        GetCase{"AnalogVideoByteZeroIsAbsent", [](KTX_DeviceState &s) { s.SetAnalogVideoOutput(true); },
                Bytes{0, 8, 1, 0}, KTX_RC_OK, [](KTX_DeviceState &s) { EXPECT_FALSE(s.GetAnalogVideoOutput()); }},
        GetCase{"LensPinOutAndMacOfLengthZeroAreLeft",
                [](KTX_DeviceState &s) {
                  // Both values are set before the decode so the check can tell whether the empty
                  // items 9 and 11 touched them; pin-out is not set and keeps its starting value
                  // 1.
                  s.SetLensSize(12);
                  s.SetMacAddress({1, 2, 3, 4, 5, 6});
                },
                Bytes{0, 9, 0, 0, 10, 0, 0, 11, 0}, KTX_RC_OK,
                [](KTX_DeviceState &s) {
                  EXPECT_EQ(s.GetLensSize(), 12u);
                  EXPECT_EQ(s.GetConnectorPinOut(), 1u);
                  EXPECT_EQ(s.GetMacAddress(), (KTX_DeviceAddress::MacAddress{1, 2, 3, 4, 5, 6}));
                }},
        GetCase{"LensPinOutMacAndId", nullptr,
                Bytes{0, 9, 4, 0, 0, 0, 8, 0, 10, 4, 0, 0, 0, 2, 0, 11, 6, 2, 0x54, 0x56, 0, 0, 9, 0, 3, 8, 0x0A, 0, 0,
                      0, 0, 0, 0, 7},
                KTX_RC_OK,
                [](KTX_DeviceState &s) {
                  // Lens and pin-out come as four big-endian bytes, the MAC as six, and item 3
                  // carries the eight-byte id, which the state also puts into its address.
                  EXPECT_EQ(s.GetLensSize(), 8u);
                  EXPECT_EQ(s.GetConnectorPinOut(), 2u);
                  EXPECT_EQ(s.GetMacAddress(), (KTX_DeviceAddress::MacAddress{2, 0x54, 0x56, 0, 0, 9}));
                  EXPECT_EQ(s.GetDeviceId(), kId);
                  KTX_DeviceAddress address;
                  address.SetStackVariable();
                  s.GetAddress(address);
                  EXPECT_EQ(address.GetDeviceId(), kId);
                }},
        // What the sensor reports is the state's: the configuration tree is the
        // user's to edit, and a state read on a reactor thread leaves it alone.
        GetCase{"DescriptionsInTheStateNotTheTree", nullptr,
                Bytes{0, 49, 6, 'N', 0, 0xE9, 0, 0x3A, 0x26, 0, 56, 0}, KTX_RC_OK,
                [](KTX_DeviceState &s) {
                  // Item 49 fills description 1 with the UTF-16 little-endian units 'N', 0x00E9
                  // and 0x263A; item 56 of length 0 leaves description 8 empty; the tree's
                  // description 0 stays empty.
                  EXPECT_EQ(Description(s, 1), u"N\u00E9\u263A");
                  EXPECT_EQ(Description(s, 8), u"");
                  EXPECT_EQ(Wide(*s.GetConfiguration()->GetDescription(0)), u"");
                }},
        GetCase{"UnknownItemsTakeOneByte", nullptr, Bytes{0, 4, 0, 0, 160, 0, 0, 1, 1, 3}, KTX_RC_OK,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetHardwareModel(), 3); }},
        GetCase{"ZeroIdOverASetIdIsRefused", [](KTX_DeviceState &s) { s.SetDeviceId(kId); }, Bytes{0, 3, 0},
                KTX_RC_INVALID_CALL,
                [](KTX_DeviceState &s) {
                  // An id item of length 0 reads as the zero id; the set id is kept, the call
                  // returns INVALID_CALL and the refusal is logged.
                  EXPECT_EQ(s.GetDeviceId(), kId);
                  EXPECT_TRUE(LogContains("DeviceState - Cannot overwrite DeviceID"));
                }},
        GetCase{"WrongFixedLengthIsInvalid", nullptr, Bytes{0, 1, 2, 1, 2}, KTX_RC_INVALID_PARAMETER,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetHardwareModel(), 0); }},
        GetCase{"WrongDateLengthIsInvalid", nullptr, Bytes{0, 131, 18} + Text("2020 01 02 03:04:0"),
                KTX_RC_INVALID_PARAMETER, [](KTX_DeviceState &) {}},
        GetCase{"WrongOptionalLengthIsCorrupted", nullptr, Bytes{0, 9, 3, 0, 0, 8}, KTX_RC_MESSAGE_CORRUPTED,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetLensSize(), 0u); }},
        GetCase{"OddDescriptionIsCorrupted", nullptr, Bytes{0, 49, 3, 'a', 0, 'b'}, KTX_RC_MESSAGE_CORRUPTED,
                [](KTX_DeviceState &) {}},
        GetCase{"ValueCutShortKeepsTheItemsBefore", nullptr, Bytes{0, 1, 1, 2, 0, 83, 4, 0, 0},
                KTX_RC_MESSAGE_CORRUPTED, [](KTX_DeviceState &s) { EXPECT_EQ(s.GetHardwareModel(), 2); }},
        GetCase{"MacCutShortIsCorrupted", nullptr, Bytes{0, 11, 6, 1, 2, 3}, KTX_RC_MESSAGE_CORRUPTED,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetMacAddress(), KTX_DeviceAddress::MacAddress{}); }},
        GetCase{"EndingInsideTheLengthIsEmpty", nullptr, Bytes{0, 2, 1, 5, 0, 87}, KTX_RC_BUFFER_EMPTY,
                [](KTX_DeviceState &s) { EXPECT_EQ(s.GetHardwareVersion(), 5); }},
        GetCase{"EndingInsideTheItemIdIsEmptyAndLogged", nullptr, Bytes{0, 2, 1, 5, 0}, KTX_RC_BUFFER_EMPTY,
                [](KTX_DeviceState &s) {
                  // {0,2,1,5} sets hardware version 5, then a lone 0 cannot make a two-byte id, so
                  // the decode ends with BUFFER_EMPTY and logs the failed read; the case before
                  // ends after a full id with no length byte, also BUFFER_EMPTY.
                  EXPECT_EQ(s.GetHardwareVersion(), 5);
                  EXPECT_TRUE(LogContains(
                      "KTX_ProtocolSupervisorMaster::ProcessGetResponse -- ReadUint16( & a_u16SupervisorMessageGetId"));
                }}),
    [](const ::testing::TestParamInfo<GetCase> &p_roInfo) { return std::string(p_roInfo.param.szName); });

// Setting the same id again succeeds; only a different one is refused and logged, so the log count
// is 1 and the first id stays.
TEST(DeviceState, DeviceIdIsSetOnceAndBecomesTheAddressId) {
  UseFreshLogFile("DeviceIdIsSetOnce");
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  EXPECT_FALSE(state->IsDeviceIdSet());
  EXPECT_EQ(state->SetDeviceId(kId), KTX_RC_OK);
  EXPECT_EQ(state->SetDeviceId(kId), KTX_RC_OK);
  KTX_DeviceAddress::DeviceId other = kId;
  other[7] = 8;
  EXPECT_EQ(state->SetDeviceId(other), KTX_RC_INVALID_CALL);
  EXPECT_EQ(state->GetDeviceId(), kId);
  EXPECT_EQ(LogCount("DeviceState - Cannot overwrite DeviceID"), 1);
}

TEST(DeviceState, ClearingCachedValuesResetsWhatAStateReadFills) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  // The decode fills model 2, pin-out 7, description 1 "x", a MAC and the compile time from item
  // 88, so each reset below is seen against a set value.
  ASSERT_EQ(Decode(Bytes{0, 1, 1, 2, 0, 10, 4, 0, 0, 0, 7, 0, 49, 2, 'x', 0, 0, 11, 6, 1, 2, 3, 4, 5, 6} +
                       Bytes{0, 88, 19} + Text("2017 08 10 21:26:10"),
                   *state),
            KTX_RC_OK);
  // Presence is set before the clear to show it survives: it is not one of the cached values.
  state->SetPresent(true);
  state->ClearCachedValues();
  EXPECT_EQ(state->GetHardwareModel(), 0);
  // Pin-out goes back to 1, not 0, matching a fresh state.
  EXPECT_EQ(state->GetConnectorPinOut(), 1u);
  EXPECT_EQ(state->GetMacAddress(), KTX_DeviceAddress::MacAddress{});
  EXPECT_EQ(state->GetTimeOfCompile(), KTX_DateTime());
  EXPECT_EQ(Description(*state, 1), u"");
  EXPECT_TRUE(state->GetPresent());
}

TEST(DeviceState, ReadItemsWithoutAChannelSendsNothing) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  const uint16_t items[] = {KTX_SMIG_HARDWARE_MODEL};
  const int32_t readersBefore = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_DEVICE_STATE_READER).i32Current;
  // With nullptr as the third argument both calls fail with INTERNAL_ERROR, and the reader count
  // is unchanged, so no reader is left behind.
  EXPECT_EQ(state->ReadItems(items, 1, nullptr), KTX_RC_INTERNAL_ERROR);
  EXPECT_EQ(state->SetTime(KTX_DateTime(2020, 1, 1, 0, 0, 0), nullptr), KTX_RC_INTERNAL_ERROR);
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_DEVICE_STATE_READER).i32Current, readersBefore);
}

TEST(DeviceStateReader, RefusesBadStartsAndASecondStart) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  Owned<KTX_DeviceStateReader> reader(new KTX_DeviceStateReader());
  const uint16_t items[] = {KTX_SMIG_HARDWARE_MODEL};
  // A null state, null item list or zero count is refused before anything starts.
  EXPECT_EQ(reader->Start(nullptr, items, 1, nullptr), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(reader->Start(state.get(), nullptr, 1, nullptr), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(reader->Start(state.get(), items, 0, nullptr), KTX_RC_INVALID_PARAMETER);
  // Valid arguments without a channel fail with INTERNAL_ERROR, yet the reader still counts as
  // started, so the next Start is ALREADY_STARTED_UNNAMED.
  EXPECT_EQ(reader->Start(state.get(), items, 1, nullptr), KTX_RC_INTERNAL_ERROR);
  EXPECT_EQ(reader->Start(state.get(), items, 1, nullptr), KTX_RC_ALREADY_STARTED_UNNAMED);
}

// A configuration token file of the default tree with description 1 set.
Bytes ConfigurationFile(const std::u16string &p_strName) {
  KTX_ConfigDevice config;
  // Description 1 of the tree is index 0 here.
  for (char16_t c : p_strName) config.GetDescription(0)->AppendChar(c);
  EXPECT_EQ(config.Finalize(), KTX_RC_OK);
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  KTX_BufferToken token;
  token.SetStackVariable();
  EXPECT_EQ(WriteTokenFile(&token, &heap, kVersion, KTX_DateTime(2020, 1, 1, 0, 0, 0), &config), KTX_RC_OK);
  uint32_t remaining = 0, total = 0;
  // GetByteCount gives the unread byte count, which sizes the copy so Read takes the whole file.
  heap.GetByteCount(&remaining, &total);
  Bytes bytes(remaining);
  heap.Read(bytes.data(), &remaining);
  return bytes;
}

KTX_BufferHeap *HeapOf(const Bytes &p_roBytes) {
  // The heap is allocated here and not deleted: ReadConfiguration consumes it, which the buffer
  // count check in the test below confirms.
  auto *heap = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(p_roBytes.size());
  EXPECT_EQ(heap->Write(p_roBytes.data(), &count), KTX_RC_OK);
  return heap;
}

TEST(DeviceState, ReadConfigurationFillsTheTreeAndTheProgramMode) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  const int32_t buffersBefore = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_BUFFER_HEAP).i32Current;
  EXPECT_EQ(state->ReadConfiguration(HeapOf(ConfigurationFile(u"Crossing 7"))), KTX_RC_OK);
  EXPECT_EQ(state->GetProgramMode(), static_cast<uint32_t>(KTX_PROGRAM_MODE_NORMAL_GOOD));
  EXPECT_EQ(Wide(*state->GetConfiguration()->GetDescription(0)), u"Crossing 7");

  Bytes unknown = ConfigurationFile(u"x");
  // Flipping the first byte makes the file fail to read as a configuration, and the program mode
  // records it as corrupted.
  unknown[0] ^= 0x55;
  EXPECT_EQ(state->ReadConfiguration(HeapOf(unknown)), KTX_RC_OPERATION_FAILED);
  EXPECT_EQ(state->GetProgramMode(), static_cast<uint32_t>(KTX_PROGRAM_MODE_NORMAL_CORRUPTED));
  // The caller's buffers are consumed.
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_BUFFER_HEAP).i32Current, buffersBefore);
}

class StoredConfiguration : public ::testing::Test {
protected:
  // Each test reads the flash store from c_strPath, set in SetUp and replaced again in TearDown.
  void SetUp() override { KTX_FlashStore::SetBackingFilePath(c_strPath); }
  void TearDown() override { KTX_FlashStore::SetBackingFilePath(""); }
  // Writes the configuration record (CRC, length, data) at its place in the backing file.
  void Store(const Bytes &p_roData, uint32_t p_u32CrcFlip) {
    // The record is a little-endian CRC-32 of the data, a little-endian length, then the data; a
    // nonzero p_u32CrcFlip, e.g. 1, flips bits of the stored CRC so it no longer matches.
    const uint32_t crc = KTX_Crc32Update(0, p_roData.data(), static_cast<uint32_t>(p_roData.size())) ^ p_u32CrcFlip;
    const uint32_t length = static_cast<uint32_t>(p_roData.size());
    Bytes record{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                 static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    record = record + p_roData;
    // The store's path is changed for the direct write and set back afterwards, so the write
    // happens with the store not on this file.
    KTX_FlashStore::SetBackingFilePath("");
    const int fd = ::open(c_strPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The record lands at c_u32StoredConfigOffset, where ReadConfiguration(nullptr) looks for it.
    ASSERT_EQ(::pwrite(fd, record.data(), record.size(), KTX_DeviceState::c_u32StoredConfigOffset),
              static_cast<ssize_t>(record.size()));
    ::close(fd);
    KTX_FlashStore::SetBackingFilePath(c_strPath);
  }
  const std::string c_strPath = "flash-store.chp";
};

TEST_F(StoredConfiguration, ProgramModeTellsWhatTheRecordHeld) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  // A null heap reads the stored record instead; before anything is stored the result is
  // BUFFER_EMPTY and mode NO_CONFIG.
  EXPECT_EQ(state->ReadConfiguration(nullptr), KTX_RC_BUFFER_EMPTY);
  EXPECT_EQ(state->GetProgramMode(), static_cast<uint32_t>(KTX_PROGRAM_MODE_NORMAL_NO_CONFIG));

  Store(ConfigurationFile(u"Stored"), 0);
  EXPECT_EQ(state->ReadConfiguration(nullptr), KTX_RC_OK);
  EXPECT_EQ(state->GetProgramMode(), static_cast<uint32_t>(KTX_PROGRAM_MODE_NORMAL_GOOD));
  EXPECT_EQ(Wide(*state->GetConfiguration()->GetDescription(0)), u"Stored");

  // The same data with its CRC flipped by 1 fails the check and sets mode CRC_FAILED.
  Store(ConfigurationFile(u"Stored"), 1);
  EXPECT_EQ(state->ReadConfiguration(nullptr), KTX_RC_CRC_FAILED);
  EXPECT_EQ(state->GetProgramMode(), static_cast<uint32_t>(KTX_PROGRAM_MODE_NORMAL_CRC_FAILED));
}

TEST(DeviceState, NewConfigurationReplacesTheTree) {
  Owned<KTX_DeviceState> state(new KTX_DeviceState(false));
  ASSERT_EQ(state->ReadConfiguration(HeapOf(ConfigurationFile(u"Old"))), KTX_RC_OK);
  // NewConfiguration drops the tree read from "Old" for an empty default one, which then
  // finalizes.
  EXPECT_EQ(state->NewConfiguration(), KTX_RC_OK);
  EXPECT_EQ(Wide(*state->GetConfiguration()->GetDescription(0)), u"");
  EXPECT_EQ(state->FinalizeConfiguration(), KTX_RC_OK);
}

TEST(DeviceState, LocalStateReadsTheComputerAndIsASingleton) {
  UseFreshLogFile("LocalState");
  // Passing true makes the local-computer state, which registers itself as the singleton.
  Owned<KTX_DeviceState> local(new KTX_DeviceState(true));
  EXPECT_EQ(KTX_DeviceState::GetLocalState(), local.get());
  EXPECT_EQ(local->GetProgramId(), KTX_DeviceState::c_u32NormalProgramId);
  // The compile time is fixed at this value, and the mode change time starts equal to the boot
  // time.
  EXPECT_EQ(local->GetTimeOfCompile(), KTX_DateTime(2017, 8, 10, 21, 26, 10));
  EXPECT_TRUE(local->GetTimeOfLastBoot().IsValid());
  EXPECT_EQ(local->GetTimeOfLastModeChange(), local->GetTimeOfLastBoot());
  EXPECT_TRUE(LogContains("Windows Version "));

  // Time and ticks come from the clocks at each read; setting them changes nothing.
  const OsalLocalTime utc = OsalGetSystemTime();
  // GetTime is read from the system clock at each call, so it must lie within 2 s of the UTC time
  // taken just before.
  const KTX_DateTime now = local->GetTime();
  EXPECT_LE(std::abs(KTX_DateTime::SecondsBetween(
                now, KTX_DateTime(static_cast<int16_t>(utc.year), static_cast<uint8_t>(utc.month),
                                  static_cast<uint8_t>(utc.day), static_cast<uint8_t>(utc.hour),
                                  static_cast<uint8_t>(utc.minute), static_cast<uint8_t>(utc.second)))),
            2);
  // Setting time on the local state is ignored, and the tick setters are refused outright.
  local->SetTime(KTX_DateTime(2000, 1, 1, 0, 0, 0));
  EXPECT_NE(local->GetTime().GetYear(), 2000);
  EXPECT_EQ(local->SetTickMs(5), KTX_RC_OPERATION_NOT_PERMITTED);
  EXPECT_EQ(local->SetTickUs(5), KTX_RC_OPERATION_NOT_PERMITTED);
  const uint32_t before = OsalGetTickCount();
  // The tick is the live tick count, no more than 1 s past the one taken just before.
  const uint32_t tick = local->GetTickMs();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick - before, 1000u);

  // A second local state is logged and not registered: the singleton stays the first, and the
  // second behaves as an ordinary state whose tick can be set.
  Owned<KTX_DeviceState> second(new KTX_DeviceState(true));
  EXPECT_TRUE(LogContains("Only one Singleton KTX_DeviceState is allowed"));
  EXPECT_EQ(KTX_DeviceState::GetLocalState(), local.get());
  EXPECT_EQ(second->SetTickMs(5), KTX_RC_OK);
  // Deleting the singleton clears the registration.
  local.reset();
  EXPECT_EQ(KTX_DeviceState::GetLocalState(), nullptr);
}

// One learn reply handled by a learner: what its device becomes.
struct ReplyCase {
  const char *szName;
  Bytes oPayload;
  // bHeaderId puts kHeaderId on the reply's source address; bBroadcastResponse is passed to
  // ProcessLearnReply; fnCheck runs only when i32Devices is above 0, so it may be null otherwise.
  bool bHeaderId;
  bool bBroadcastResponse;
  int32_t i32Expected;
  int32_t i32Devices;
  std::function<void(KTX_DeviceState &, KTX_DeviceAddress &)> fnCheck;
};
void PrintTo(const ReplyCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class LearnReply : public ::testing::TestWithParam<ReplyCase> {};

// The header id differs from the payload id so each case shows which one the device takes.
const KTX_DeviceAddress::DeviceId kHeaderId{0x0B, 0, 0, 0, 0, 0, 0, 0x42};
const Bytes kPayloadId{0x0A, 0, 0, 0, 0, 0, 0, 0x07};
const Bytes kMac{2, 0x54, 0x56, 0, 0, 7};

TEST_P(LearnReply, FindsOrMakesItsDevice) {
  const ReplyCase &c = GetParam();
  UseFreshLogFile(c.szName);
  KTX_DeviceAddress link;
  link.SetStackVariable();
  ASSERT_EQ(link.Parse("10.1.2.3:5150"), KTX_RC_OK);
  Owned<KTX_ComLearnChannel> learner(new KTX_ComLearnChannel(nullptr, &link));
  Owned<KTX_MessageSupervisor> reply(KTX_MessageSupervisor::NewMessage());
  KTX_DeviceAddress source;
  source.SetStackVariable();
  ASSERT_EQ(source.Parse("10.1.2.9:5150"), KTX_RC_OK);
  if (c.bHeaderId) source.SetDeviceId(kHeaderId);
  reply->SetSource(source);
  if (!c.oPayload.empty()) reply->PutBytes(c.oPayload.data(), static_cast<int32_t>(c.oPayload.size()));
  reply->RewindPayload();
  EXPECT_EQ(learner->ProcessLearnReply(*reply, c.bBroadcastResponse), c.i32Expected);
  ASSERT_EQ(learner->GetDeviceCount(), c.i32Devices);
  if (c.i32Devices > 0) {
    KTX_DeviceState &device = *learner->GetDevice(0);
    // A device made from a reply is new and marked present.
    EXPECT_TRUE(learner->IsNewDevice(0));
    EXPECT_TRUE(device.GetPresent());
    KTX_DeviceAddress address;
    address.SetStackVariable();
    device.GetAddress(address);
    c.fnCheck(device, address);
  }
}

// Address as text; the checks show it gives the IP without the port.
std::string Text(const KTX_DeviceAddress &p_roAddress) {
  KTX_StringAscii text;
  text.SetStackVariable();
  p_roAddress.ToString(text);
  return text.GetText();
}

// A reply starts with four big-endian flag bytes: 0x0A is followed by the eight-byte id and
// six-byte MAC, 0x02 by the id alone, and 0 by neither, when the header id is used. Replies cut
// short in the flags, id or MAC return BUFFER_EMPTY and make no device.
INSTANTIATE_TEST_SUITE_P(
    Replies, LearnReply,
    ::testing::Values(
        ReplyCase{"IdAndMacFromThePayload", Bytes{0, 0, 0, 0x0A} + kPayloadId + kMac, true, false, KTX_RC_OK, 1,
                  [](KTX_DeviceState &d, KTX_DeviceAddress &a) {
                    EXPECT_EQ(d.GetDeviceId(), kId);
                    EXPECT_EQ(d.GetMacAddress(), (KTX_DeviceAddress::MacAddress{2, 0x54, 0x56, 0, 0, 7}));
                    EXPECT_EQ(Text(a), "10.1.2.9");
                    EXPECT_EQ(a.GetDeviceId(), kId);
                    EXPECT_FALSE(a.GetBroadcast());
                  }},
        ReplyCase{"FlagsClearTakeTheHeaderIdAndNoMac", Bytes{0, 0, 0, 0}, true, false, KTX_RC_OK, 1,
                  [](KTX_DeviceState &d, KTX_DeviceAddress &) {
                    EXPECT_EQ(d.GetDeviceId(), kHeaderId);
                    EXPECT_EQ(d.GetMacAddress(), KTX_DeviceAddress::MacAddress{});
                  }},
        ReplyCase{"BroadcastResponseAddressesByBroadcastAndId", Bytes{0, 0, 0, 2} + kPayloadId, false, true,
                  KTX_RC_OK, 1,
                  [](KTX_DeviceState &, KTX_DeviceAddress &a) {
                    EXPECT_EQ(Text(a), "255.255.255.255");
                    EXPECT_EQ(a.GetPort(), 5150);
                    EXPECT_EQ(a.GetDeviceId(), kId);
                    EXPECT_TRUE(a.GetBroadcast());
                    EXPECT_TRUE(a.GetBroadcastResponse());
                  }},
        ReplyCase{"BroadcastResponseWithZeroIdKeepsTheSource", Bytes{0, 0, 0, 2} + Bytes(8, 0), false, true,
                  KTX_RC_OK, 1,
                  [](KTX_DeviceState &, KTX_DeviceAddress &a) {
                    // With a zero id the device keeps the source address, both broadcast flags
                    // stay off, and the log says broadcasts are disabled.
                    EXPECT_EQ(Text(a), "10.1.2.9");
                    EXPECT_FALSE(a.GetBroadcast());
                    EXPECT_FALSE(a.GetBroadcastResponse());
                    EXPECT_TRUE(LogContains("ComLearnChannel - Invalid DeviceID '0000000000000000' returned by device "
                                            "at '10.1.2.9'; disabling broadcasts for this device"));
                  }},
        ReplyCase{"ShortFlagsAreEmpty", Bytes{0, 0}, true, false, KTX_RC_BUFFER_EMPTY, 0, nullptr},
        ReplyCase{"ShortIdIsEmpty", Bytes{0, 0, 0, 2, 0x0A, 0}, false, false, KTX_RC_BUFFER_EMPTY, 0, nullptr},
        ReplyCase{"ShortMacIsEmpty", Bytes{0, 0, 0, 0x0A} + kPayloadId + Bytes{2, 0x54}, false, false,
                  KTX_RC_BUFFER_EMPTY, 0, nullptr}),
    [](const ::testing::TestParamInfo<ReplyCase> &p_roInfo) { return std::string(p_roInfo.param.szName); });

// A device added as known is matched by id on each of the two replies: the count stays 1, it is
// not new, and it is marked answered and present.
TEST(LearnReplyTwice, SameDeviceIsFoundNotMadeAgain) {
  KTX_DeviceAddress link;
  link.SetStackVariable();
  ASSERT_EQ(link.Parse("10.1.2.3:5150"), KTX_RC_OK);
  Owned<KTX_ComLearnChannel> learner(new KTX_ComLearnChannel(nullptr, &link));
  Owned<KTX_DeviceState> known(new KTX_DeviceState(false));
  known->SetDeviceId(kId);
  ASSERT_EQ(learner->AddKnownDevice(known.get(), true, false), KTX_RC_OK);
  for (int i = 0; i < 2; ++i) {
    Owned<KTX_MessageSupervisor> reply(KTX_MessageSupervisor::NewMessage());
    const Bytes payload = Bytes{0, 0, 0, 2} + kPayloadId;
    reply->PutBytes(payload.data(), static_cast<int32_t>(payload.size()));
    reply->RewindPayload();
    EXPECT_EQ(learner->ProcessLearnReply(*reply, false), KTX_RC_OK);
  }
  ASSERT_EQ(learner->GetDeviceCount(), 1);
  EXPECT_FALSE(learner->IsNewDevice(0));
  EXPECT_TRUE(learner->HasAnswered(0));
  EXPECT_TRUE(known->GetPresent());
}

} // namespace
