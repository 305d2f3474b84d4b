// Supervisor messages on the wire: the bytes Encode produces for each kind of
// destination, the CRC and sequence rules, serial framing, decoding with its
// refusals and filters, the payload writers and readers, and the log text.

#include "link/MessageSupervisor.h"

#include "buffers/Crc32.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads whitespace-separated hex pairs into bytes. %2x takes at most two digits, so "00000004"
// gives four bytes 00 00 00 04. %n counts the characters used, leading spaces included, so the
// pointer moves past each pair. The loop stops when sscanf returns anything but 1, which happens
// at the end of the text or at a non-hex character.
Bytes Hex(const char *p_szText) {
  Bytes out;
  unsigned value = 0;
  int consumed = 0;
  while (std::sscanf(p_szText, " %2x%n", &value, &consumed) == 1) {
    out.push_back(static_cast<uint8_t>(value));
    p_szText += consumed;
  }
  return out;
}

// Gives uppercase pairs with one space between them and none at the end, so the result compares
// directly with Hex-style literals. An empty vector gives "". pair holds a space, two digits and
// the terminator.
std::string ToHex(const Bytes &p_roBytes) {
  std::string out;
  char pair[4];
  for (uint8_t b : p_roBytes) {
    std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", b);
    out += pair;
  }
  return out;
}

// Joins the parts in the order given. The tests build expected wire images from separately
// described sections with it.
Bytes Concat(std::initializer_list<Bytes> p_oParts) {
  Bytes out;
  for (const Bytes &part : p_oParts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Messages are released through their own Delete rather than operator delete, so the unique_ptr
// below calls it.
struct Deleter {
  void operator()(KTX_MessageSupervisor *p_poMessage) const { p_poMessage->Delete(); }
};
using Message = std::unique_ptr<KTX_MessageSupervisor, Deleter>;

// Each case gets its own message, which is released when the Message goes out of scope, including
// on an ASSERT return.
Message Fresh() { return Message(KTX_MessageSupervisor::NewMessage()); }

// Copies GetMessageLength bytes starting at GetMessageData.
// EncodeRefusesMoreThanTheBufferOrTheOptionCount expects that start to be the buffer's first byte
// only when the message fills the whole buffer.
Bytes Encoded(KTX_MessageSupervisor &p_roMessage) {
  return Bytes(p_roMessage.GetMessageData(), p_roMessage.GetMessageData() + p_roMessage.GetMessageLength());
}

// Stands in for a receiver: the raw bytes go into the message's own buffer, then Decode gets their
// count. Callers must keep the size within c_i32BufferSize, because memcpy has no check here. The
// oversize case calls Decode directly with only a length.
int32_t DecodeBytes(KTX_MessageSupervisor &p_roMessage, const Bytes &p_roBytes) {
  std::memcpy(p_roMessage.GetBuffer(), p_roBytes.data(), p_roBytes.size());
  return p_roMessage.Decode(static_cast<int32_t>(p_roBytes.size()));
}

// Rewinds first, so the result is the whole payload whatever has been read before. A null pointer
// from GetPayloadPointer yields an empty vector.
Bytes Payload(KTX_MessageSupervisor &p_roMessage) {
  p_roMessage.RewindPayload();
  const int32_t n = p_roMessage.GetRemaining();
  const uint8_t *p = p_roMessage.GetPayloadPointer(n);
  return p != nullptr ? Bytes(p, p + n) : Bytes();
}

// The wire CRC over a message whose CRC field starts at p_iCrcAt.
uint32_t WireCrc(const Bytes &p_roMessage, size_t p_iCrcAt, uint32_t p_u32Start) {
  // Runs the CRC over the bytes before the 4-byte CRC field, then continues it over everything
  // after the field. For a 21-byte answer with the field at 3, that is bytes 0 to 2, then the 14
  // bytes from offset 7. p_u32Start lets tests use either c_u32CrcStart or 0.
  const uint32_t head = KTX_Crc32Update(p_u32Start, p_roMessage.data(), p_iCrcAt);
  return KTX_Crc32Update(head, p_roMessage.data() + p_iCrcAt + 4, p_roMessage.size() - p_iCrcAt - 4);
}

// Big-endian: 0x0000025A gives 00 00 02 5A.
Bytes Be32(uint32_t p_u32Value) {
  return Bytes{static_cast<uint8_t>(p_u32Value >> 24), static_cast<uint8_t>(p_u32Value >> 16),
               static_cast<uint8_t>(p_u32Value >> 8), static_cast<uint8_t>(p_u32Value)};
}

// Keeps only the low 16 bits, big-endian: 0x1234 gives 12 34. Callers pass payload sizes and ids
// through it.
Bytes Be16(uint32_t p_u32Value) {
  return Bytes{static_cast<uint8_t>(p_u32Value >> 8), static_cast<uint8_t>(p_u32Value)};
}

// Three distinct ids. kOwnId plays the local side as source, or as the destination of a decoded
// response. kOtherId fills excluded-id options.
const KTX_DeviceAddress::DeviceId kSensorId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const KTX_DeviceAddress::DeviceId kOtherId = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
const KTX_DeviceAddress::DeviceId kOwnId = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};

// A sensor's FILE_OPEN answer (file 0xABCD, sequence 0x1234) as it arrives, with
// the CRC continued from 0x05DE0312 and, second, with the plain CRC-32.
const char *kFileOpenAnswer = "B2 C1 D1 5D 97 BD 28 12 34 00 00 00 00 01 04 00 04 00 00 AB CD";
// ReceivedAnswersDecode expects both forms to decode to the same fields, so Decode accepts either
// CRC start value.
const char *kFileOpenAnswerPlainCrc = "B2 C1 D1 1E FC 62 F1 12 34 00 00 00 00 01 04 00 04 00 00 AB CD";
// A HELLO answer with address options and none set (sequence 0x0101).
const char *kHelloAnswer = "B4 00 3F 74 39 0C 01 01 00 00 00 00 01 01 00 00";

// Legacy mode is static state on KTX_MessageSupervisor. The destructor always sets it back to
// false, not to the earlier value, so a guard nested inside another legacy guard would switch
// legacy off when the inner one ends. Restoring in the destructor also covers ASSERT returns.
class LegacyModeGuard {
public:
  explicit LegacyModeGuard(bool p_bLegacy) { KTX_MessageSupervisor::SetLegacyMode(p_bLegacy); }
  ~LegacyModeGuard() { KTX_MessageSupervisor::SetLegacyMode(false); }
};

class MessageSupervisorTest : public ::testing::Test {
protected:
  // Before each test, switches logging to a file named after the current test. The LogContains
  // checks then read that file.
  void SetUp() override { UseFreshLogFile(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
};

} // namespace

// Each case sets up the addressing, the id and the payload. The wire image must then be the
// address part, a 4-byte CRC, then sequence, id, payload length and payload, all big-endian. In
// legacy mode there is no CRC field.
TEST_F(MessageSupervisorTest, RequestsCarryTheAddressFormOfTheirLink) {
  struct Case {
    const char *name;
    std::function<void(KTX_MessageSupervisor &)> address;
    bool legacy;
    uint16_t id;
    Bytes payload;
    Bytes addressPart; // protocol byte and address part
  };
  const Case cases[] = {
      {"serial sensor of unknown id",
       [](KTX_MessageSupervisor &m) {
         // Only a port name is set and no device id on either side. The expected address part is
         // three bytes.
         KTX_DeviceAddress &d = m.GetDestination();
         d.Parse("COM5");
       },
       false,
       KTX_SMI_HELLO,
       {},
       Hex("B1 C1 D1")},
      {"serial sensor with id, transport with id",
       [](KTX_MessageSupervisor &m) {
         // Both sides carry ids. The sensor id follows the destination byte and the own id follows
         // the source byte, so the address part is 1 + 1 + 8 + 1 + 8 = 19 bytes.
         m.GetDestination().Parse("COM5");
         m.GetDestination().SetDeviceId(kSensorId);
         m.GetSource().Parse("COM5");
         m.GetSource().SetDeviceId(kOwnId);
       },
       false, KTX_SMI_GET, Hex("00 01 00 57"),
       Concat(
           {Hex("B1 C2"), Bytes(kSensorId.begin(), kSensorId.end()), Hex("D2"), Bytes(kOwnId.begin(), kOwnId.end())})},
      {"Ethernet sensor with a known id",
       [](KTX_MessageSupervisor &m) {
         // An Ethernet destination with a known id becomes one address option. The count byte is
         // 01, then the option with type 04 and length 08, then the 8 id bytes.
         // AddressOptionsFilterWhatTheWizardAccepts names type 04 as the device id include.
         m.GetDestination().Parse("192.168.0.10:6000");
         m.GetDestination().SetDeviceId(kSensorId);
       },
       false, KTX_SMI_FILE_CLOSE, Hex("00 00 00 07"),
       Concat({Hex("B3 01 04 08"), Bytes(kSensorId.begin(), kSensorId.end())})},
      {"Ethernet broadcast with exclusions",
       [](KTX_MessageSupervisor &m) {
         // The two exclusions become type-05 options of length 08, in the order they were added.
         // The broadcast-response flag follows as a type-03 option of length 00. The count byte 03
         // counts all three options.
         m.GetDestination().Parse("255.255.255.255:6000");
         m.GetDestination().AddExcludedDeviceId(kOtherId);
         m.GetDestination().AddExcludedDeviceId(kOwnId);
         m.GetDestination().SetBroadcastResponse(true);
       },
       false,
       KTX_SMI_HELLO,
       {},
       Concat({Hex("B3 03 05 08"), Bytes(kOtherId.begin(), kOtherId.end()), Hex("05 08"),
               Bytes(kOwnId.begin(), kOwnId.end()), Hex("03 00")})},
      {"Ethernet sensor without identities",
       [](KTX_MessageSupervisor &m) { m.GetDestination().Parse("10.0.0.2"); },
       false,
       KTX_SMI_HELLO,
       {},
       Hex("B3 00")},
      {"legacy mode",
       [](KTX_MessageSupervisor &m) {
         // In legacy mode the device id set here is not written. The protocol byte is followed by
         // two zero bytes, with no CRC.
         m.GetDestination().Parse("COM5");
         m.GetDestination().SetDeviceId(kSensorId);
       },
       true, KTX_SMI_HELLO, Hex("AA"), Hex("B1 00 00")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Legacy mode is set per case, and the guard clears it at the end of each iteration.
    LegacyModeGuard legacy(c.legacy);
    Message m = Fresh();
    c.address(*m);
    m->SetMessageId(c.id);
    // An empty payload means PutBytes with a size of 0, which must still return OK.
    ASSERT_EQ(m->PutBytes(c.payload.data(), static_cast<int32_t>(c.payload.size())), KTX_RC_OK);
    ASSERT_EQ(m->Encode(), KTX_RC_OK);
    const Bytes wire = Encoded(*m);
    // The expected tail is built after Encode because Encode assigns the sequence number.
    const Bytes tail =
        Concat({Be16(static_cast<uint16_t>(m->GetSequence())), Be16(c.id), Be16(c.payload.size()), c.payload});
    if (c.legacy) {
      EXPECT_EQ(ToHex(wire), ToHex(Concat({c.addressPart, tail})));
      continue;
    }
    // The length is checked first, so the slices below stay within the wire image.
    ASSERT_EQ(wire.size(), c.addressPart.size() + 4 + tail.size());
    EXPECT_EQ(ToHex(Bytes(wire.begin(), wire.begin() + c.addressPart.size())), ToHex(c.addressPart));
    EXPECT_EQ(ToHex(Bytes(wire.end() - tail.size(), wire.end())), ToHex(tail));
    const Bytes crc(wire.begin() + c.addressPart.size(), wire.begin() + c.addressPart.size() + 4);
    // The CRC is recomputed independently with WireCrc from c_u32CrcStart, over everything except
    // its own field.
    EXPECT_EQ(ToHex(crc), ToHex(Be32(WireCrc(wire, c.addressPart.size(), KTX_MessageSupervisor::c_u32CrcStart))));
    // The header is everything except the payload, CRC included. For the serial HELLO with an
    // unknown id: 3 + 4 + 6 = 13.
    EXPECT_EQ(m->GetHeaderLength(), static_cast<int32_t>(wire.size() - c.payload.size()));
  }
}

TEST_F(MessageSupervisorTest, SequenceNumbersNeverHaveAZeroLowByte) {
  // The counter is shared by the whole process: walk it to the interesting places.
  uint16_t s = KTX_MessageSupervisor::NextSequence();
  // 70000 calls cover more than one full turn of a 16-bit counter, so 254 is reached from any
  // starting point.
  for (int i = 0; i < 70000 && s != 254; ++i) {
    s = KTX_MessageSupervisor::NextSequence();
  }
  ASSERT_EQ(s, 254);
  EXPECT_EQ(KTX_MessageSupervisor::NextSequence(), 255);
  // 256 is skipped because its low byte is zero.
  EXPECT_EQ(KTX_MessageSupervisor::NextSequence(), 257);
  // Every number from 258 up to 65535 is checked for a nonzero low byte, which covers 512, 768 and
  // so on.
  for (int i = 0; i < 70000 && s != 65535; ++i) {
    s = KTX_MessageSupervisor::NextSequence();
    ASSERT_NE(s & 0xFF, 0);
  }
  ASSERT_EQ(s, 65535);
  // After 65535 the counter wraps to 1, skipping 0.
  EXPECT_EQ(KTX_MessageSupervisor::NextSequence(), 1);

  // Each Encode takes the next number, a retry included.
  Message m = Fresh();
  m->GetDestination().Parse("COM3");
  ASSERT_EQ(m->Encode(), KTX_RC_OK);
  const int32_t first = m->GetSequence();
  ASSERT_EQ(m->Encode(), KTX_RC_OK);
  // A second Encode of the same message takes a new number, skipping one when the low byte of the
  // first is 0xFF. For example, 0x01FF is followed by 0x0201.
  EXPECT_EQ(m->GetSequence(), (first & 0xFF) == 0xFF ? first + 2 : first + 1);
  const Bytes wire = Encoded(*m);
  // In a serial request without ids, the three address bytes and the 4-byte CRC come first, so the
  // sequence sits big-endian at offsets 7 and 8.
  EXPECT_EQ(wire[7] * 256 + wire[8], m->GetSequence());
}

// The encodings in the table: values up to 250 take one byte. 251 to 255 take FB plus one byte. Up
// to 65535 takes FC plus two bytes. Larger values take FE plus four bytes. 0xFFFFFFFF alone is
// written as FF, so 0xFFFFFFFE still needs the five-byte form.
TEST_F(MessageSupervisorTest, PackedIntegersInPayloads) {
  struct Case {
    uint32_t value;
    const char *bytes;
  } cases[] = {{0, "00"},
               {250, "FA"},
               {251, "FB FB"},
               {255, "FB FF"},
               {256, "FC 01 00"},
               {65535, "FC FF FF"},
               {65536, "FE 00 01 00 00"},
               {0xFFFFFFFEu, "FE FF FF FF FE"},
               {0xFFFFFFFFu, "FF"}};
  for (const Case &c : cases) {
    Message m = Fresh();
    ASSERT_EQ(m->PutPackedUint32(c.value), KTX_RC_OK);
    EXPECT_EQ(ToHex(Payload(*m)), c.bytes) << c.value;
    m->RewindPayload();
    uint32_t back = 0;
    EXPECT_EQ(m->GetPackedUint32(&back), KTX_RC_OK);
    EXPECT_EQ(back, c.value);
    // Each encoding is consumed completely by the reader.
    EXPECT_EQ(m->GetRemaining(), 0);
  }

  Message pair = Fresh();
  // 7 fits in one byte. 300 is 0x012C, so it needs the FC form: FC 01 2C.
  ASSERT_EQ(pair->PutPackedPair(7, 300), KTX_RC_OK);
  EXPECT_EQ(ToHex(Payload(*pair)), "07 FC 01 2C");

  // The three-byte form is read, never written.
  Message m = Fresh();
  // FD followed by 01 02 03 reads as 0x010203 = 66051. The trailing 06 is left unread.
  const Bytes threeBytes = Hex("FD 01 02 03 06");
  m->PutBytes(threeBytes.data(), 5);
  m->RewindPayload();
  uint32_t value = 0;
  EXPECT_EQ(m->GetPackedUint32(&value), KTX_RC_OK);
  EXPECT_EQ(value, 66051u);
  // The reader is now at the trailing 06, so ExpectPackedUint32 reads 6, which differs from 5.
  // After the rewind it reads the FD value, which matches.
  EXPECT_EQ(m->ExpectPackedUint32(5), KTX_RC_INVALID_PARAMETER);
  m->RewindPayload();
  EXPECT_EQ(m->ExpectPackedUint32(66051), KTX_RC_OK);

  // An encoding cut short by the payload's end.
  for (const char *cut : {"FB", "FC 01", "FE 00 01 00", "FD 01 02"}) {
    Message t = Fresh();
    const Bytes b = Hex(cut);
    t->PutBytes(b.data(), static_cast<int32_t>(b.size()));
    t->RewindPayload();
    EXPECT_EQ(t->GetPackedUint32(&value), KTX_RC_BUFFER_EMPTY) << cut;
    EXPECT_EQ(t->GetRemaining(), 0) << cut;
  }
}

TEST_F(MessageSupervisorTest, PayloadReadersStopAtTheEnd) {
  Message m = Fresh();
  m->PutUint8(0x12);
  m->PutUint16(0x3456);
  m->PutUint32(0x789ABCDE);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  m->RewindPayload();
  EXPECT_EQ(m->GetUint8(&u8), KTX_RC_OK);
  EXPECT_EQ(m->GetUint16(&u16), KTX_RC_OK);
  EXPECT_EQ(m->GetUint32(&u32), KTX_RC_OK);
  EXPECT_EQ(u8, 0x12);
  EXPECT_EQ(u16, 0x3456);
  EXPECT_EQ(u32, 0x789ABCDEu);

  m->RewindPayload();
  uint8_t out[8];
  // A null destination is refused without moving the read position. The next two reads still take
  // 2 + 4 of the 7 bytes, leaving 1.
  EXPECT_EQ(m->GetBytes(nullptr, 1), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(m->GetBytes(out, 2), KTX_RC_OK);
  EXPECT_EQ(m->GetUint32(&u32), KTX_RC_OK);
  EXPECT_EQ(m->GetRemaining(), 1);
  // Two bytes are asked for and only one is left.
  EXPECT_EQ(m->GetUint16(&u16), KTX_RC_BUFFER_EMPTY);
  m->RewindPayload();
  m->GetBytes(out, 3);
  // After 3 of 7 bytes, asking for 5 fails. Per the checks below, the 4 bytes that were there are
  // not left readable.
  EXPECT_EQ(m->GetBytes(out, 5), KTX_RC_BUFFER_EMPTY);
  // Parked at the end: every later read fails.
  EXPECT_EQ(m->GetRemaining(), 0);
  EXPECT_EQ(m->GetUint8(&u8), KTX_RC_BUFFER_EMPTY);
  // A length past the end and a negative length both give a null pointer.
  EXPECT_EQ(m->GetPayloadPointer(1), nullptr);
  EXPECT_EQ(m->GetPayloadPointer(-1), nullptr);
}

TEST_F(MessageSupervisorTest, PayloadOfSixteenHundredBytesFitsAndOneMoreIsRefused) {
  Message m = Fresh();
  m->GetDestination().Parse("COM3");
  std::vector<uint8_t> block(1600, 0x5A);
  // 1600 bytes is the largest payload accepted.
  ASSERT_EQ(m->PutBytes(block.data(), 1600), KTX_RC_OK);
  // Once a write has overflowed, the state sticks. Zero-length writes, a reservation of 0 bytes
  // and Encode all fail afterwards.
  EXPECT_EQ(m->PutUint8(1), KTX_RC_BUFFER_OVERFLOW);
  // Every later write fails too, even one that would have fitted before.
  EXPECT_EQ(m->PutBytes(block.data(), 0), KTX_RC_BUFFER_OVERFLOW);
  EXPECT_EQ(m->PutPackedUint32(1), KTX_RC_BUFFER_OVERFLOW);
  EXPECT_EQ(m->ReservePayload(0), nullptr);
  EXPECT_EQ(m->Encode(), KTX_RC_BUFFER_OVERFLOW);

  Message fits = Fresh();
  fits->GetDestination().Parse("COM3");
  // ReservePayload hands out writable payload space for the caller to fill. It counts against the
  // 1600-byte limit just as PutBytes does.
  uint8_t *space = fits->ReservePayload(1600);
  ASSERT_NE(space, nullptr);
  std::memset(space, 0xAA, 1600);
  ASSERT_EQ(fits->Encode(), KTX_RC_OK);
  // 1600 payload bytes, 3 serial address bytes without ids, 4 CRC bytes and 6 bytes of sequence,
  // id and length: 1613.
  EXPECT_EQ(fits->GetMessageLength(), 1600 + 3 + 4 + 6);
}

TEST_F(MessageSupervisorTest, EncodeRefusesMoreThanTheBufferOrTheOptionCount) {
  // Header 1 + 1 + 4 x 10 + 4 + 6 = 52 bytes: with 1600 payload bytes exactly 1652.
  Message full = Fresh();
  full->GetDestination().Parse("10.0.0.2:6000");
  // Four excluded ids, 01..01 to 04..04. Each option takes 10 bytes: a type byte, a length byte
  // and 8 id bytes.
  for (uint8_t i = 1; i <= 4; ++i) {
    full->GetDestination().AddExcludedDeviceId({i, i, i, i, i, i, i, i});
  }
  std::vector<uint8_t> block(1600);
  // Byte values follow the index modulo 256, so any shifted or dropped byte shows up after the
  // decode.
  for (size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<uint8_t>(i);
  }
  ASSERT_EQ(full->PutBytes(block.data(), 1600), KTX_RC_OK);
  ASSERT_EQ(full->Encode(), KTX_RC_OK);
  // This is the full buffer, which per the sum above is 1652 bytes.
  EXPECT_EQ(full->GetMessageLength(), KTX_MessageSupervisor::c_i32BufferSize);
  EXPECT_EQ(full->GetMessageData(), full->GetBuffer());
  // The moved message is intact: it decodes back to the same payload.
  Message back = Fresh();
  ASSERT_EQ(DecodeBytes(*back, Encoded(*full)), KTX_RC_OK);
  EXPECT_EQ(Payload(*back), block);

  // One more option and the message would be 1662 bytes.
  full->GetDestination().AddExcludedDeviceId(kOtherId);
  EXPECT_EQ(full->Encode(), KTX_RC_BUFFER_OVERFLOW);
  EXPECT_TRUE(LogContains("MsgSupervisor - Message size overflow; 10 bytes"));

  Message many = Fresh();
  many->GetDestination().Parse("10.0.0.2:6000");
  // 254 exclusions plus the device-id option added by SetDeviceId make 255 options.
  for (int i = 0; i < 254; ++i) {
    many->GetDestination().AddExcludedDeviceId(kOtherId);
  }
  many->GetDestination().SetDeviceId(kSensorId);
  // 255 options fit the count byte but not the buffer (2550 bytes of options).
  EXPECT_EQ(many->Encode(), KTX_RC_BUFFER_OVERFLOW);
  // The 256th is refused by count before any size is considered.
  many->GetDestination().SetBroadcastResponse(true);
  // A distinct code, INTERNAL_OVERFLOW, separates the count limit from the size limit.
  EXPECT_EQ(many->Encode(), KTX_RC_INTERNAL_OVERFLOW);
  EXPECT_TRUE(LogContains("MsgSupervisor - Maximum address option count limit exceeded (256)"));
}

TEST_F(MessageSupervisorTest, FramingEscapesTheFrameBytes) {
  Message m = Fresh();
  m->GetDestination().Parse("COM3");
  // The payload holds the frame start AA, the frame end AB and the escape byte A0, each of which
  // must be escaped.
  const Bytes special = Hex("AA AB A0 01");
  m->PutBytes(special.data(), 4);
  ASSERT_EQ(m->Encode(), KTX_RC_OK);
  const int32_t length = m->GetMessageLength();
  // The worst case is every byte escaped, plus a start byte and an end byte: 2 * length + 2.
  std::vector<uint8_t> out(static_cast<size_t>(2 * length + 2));
  int32_t framedLength = -1;
  // Capacity is checked against the worst case, not the actual framed size. One byte less is
  // refused, and framedLength is set to 0.
  EXPECT_EQ(m->Frame(out.data(), 2 * length + 1, &framedLength), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(framedLength, 0);
  ASSERT_EQ(m->Frame(out.data(), 2 * length + 2, &framedLength), KTX_RC_OK);
  out.resize(static_cast<size_t>(framedLength));
  const std::string framed = ToHex(out);
  EXPECT_EQ(framed.substr(0, 3), "AA ");
  // AA becomes A0 3A, AB becomes A0 3B and A0 becomes A0 30. 01 is unchanged, and the final AB is
  // the frame end, since the payload ends the message.
  EXPECT_NE(framed.find("A0 3A A0 3B A0 30 01 AB"), std::string::npos) << framed;
  // Only the first and last framed bytes may be AA or AB.
  for (size_t i = 1; i + 1 < out.size(); ++i) {
    EXPECT_NE(out[i], 0xAA);
    EXPECT_NE(out[i], 0xAB);
  }

  // Back through a serial line in small pieces, then decoded.
  Message received = Fresh();
  int32_t rc = KTX_RC_BUFFER_EMPTY;
  size_t at = 0;
  // At most 3 bytes are fed per call, advancing by what Deframe reports as consumed. BUFFER_EMPTY
  // means the frame is still open. The guard bounds the loop if it never completes.
  for (int guard = 0; guard < 1000 && rc == KTX_RC_BUFFER_EMPTY && at < out.size(); ++guard) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(3, out.size() - at));
    int32_t consumed = 0;
    rc = received->Deframe(out.data() + at, piece, &consumed);
    at += static_cast<size_t>(consumed);
  }
  ASSERT_EQ(rc, KTX_RC_OK);
  EXPECT_EQ(at, out.size());
  // Deframe only collects the unescaped message into the buffer. Decoding is a separate call with
  // GetReceivedLength.
  ASSERT_EQ(received->Decode(received->GetReceivedLength()), KTX_RC_OK);
  EXPECT_EQ(Payload(*received), special);
}

TEST_F(MessageSupervisorTest, DeframeCollectsAcrossCallsAndRestartsOnAFrameStart) {
  struct Step {
    const char *bytes;
    int32_t rc;
    int32_t consumed;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    const char *collected;
  } cases[] = {
      {"escape completed by the next piece", {{"00 AA 01 A0 3A", 502, 5}, {"AB", 0, 1}}, "01 AA"},
      {"frame start inside a frame", {{"AA 01 AA 02 AB", 0, 5}}, "02"},
      {"frame start as the last byte of a piece", {{"55 AA", 502, 2}, {"03 AB", 0, 2}}, "03"},
      {"escape as the last byte stays unconsumed", {{"AA 04 A0", 502, 2}, {"A0 30 AB", 0, 3}}, "04 A0"},
      {"bytes after the frame end are left", {{"AA 05 AB AA 06", 0, 3}}, "05"},
      {"no frame start at all", {{"01 02 AB", 502, 3}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Message m = Fresh();
    // Steps expect 502 while the frame is still open and 0 when it closed. Traces: a leading 00 is
    // skipped and A0 3A becomes AA. A second AA drops the 01 collected so far. A lone A0 at the
    // end is not consumed, so the caller offers it again with the next piece, where A0 30 becomes
    // A0. Bytes after AB are left for the next call. Without AA everything is consumed and nothing
    // is collected.
    for (const Step &step : c.steps) {
      const Bytes in = Hex(step.bytes);
      int32_t consumed = -1;
      EXPECT_EQ(m->Deframe(in.data(), static_cast<int32_t>(in.size()), &consumed), step.rc) << step.bytes;
      EXPECT_EQ(consumed, step.consumed) << step.bytes;
    }
    EXPECT_EQ(ToHex(Bytes(m->GetBuffer(), m->GetBuffer() + m->GetReceivedLength())), c.collected);
  }
}

TEST_F(MessageSupervisorTest, DeframeDropsAFrameLongerThanAnyMessage) {
  Bytes longest = {0xAA};
  longest.insert(longest.end(), KTX_MessageSupervisor::c_i32BufferSize, 0x11);
  longest.push_back(0xAB);
  Message m = Fresh();
  int32_t consumed = 0;
  // A frame of exactly c_i32BufferSize bytes is kept whole.
  EXPECT_EQ(m->Deframe(longest.data(), static_cast<int32_t>(longest.size()), &consumed), KTX_RC_OK);
  EXPECT_EQ(m->GetReceivedLength(), KTX_MessageSupervisor::c_i32BufferSize);

  Bytes tooLong = {0xAA};
  tooLong.insert(tooLong.end(), KTX_MessageSupervisor::c_i32BufferSize + 1, 0x22);
  tooLong.push_back(0xAB);
  const Bytes next = Hex("AA 07 AB");
  tooLong.insert(tooLong.end(), next.begin(), next.end());
  Message t = Fresh();
  // One byte more, and the whole frame is dropped. The same call continues into the next frame,
  // consumes all input and collects its single byte 07.
  EXPECT_EQ(t->Deframe(tooLong.data(), static_cast<int32_t>(tooLong.size()), &consumed), KTX_RC_OK);
  EXPECT_EQ(consumed, static_cast<int32_t>(tooLong.size()));
  EXPECT_EQ(ToHex(Bytes(t->GetBuffer(), t->GetBuffer() + t->GetReceivedLength())), "07");
}

TEST_F(MessageSupervisorTest, ReceivedAnswersDecode) {
  for (const char *answer : {kFileOpenAnswer, kFileOpenAnswerPlainCrc}) {
    SCOPED_TRACE(answer);
    Message m = Fresh();
    ASSERT_EQ(DecodeBytes(*m, Hex(answer)), KTX_RC_OK);
    EXPECT_EQ(m->GetProtocol(), 0xB2);
    EXPECT_EQ(m->GetSequence(), 0x1234);
    EXPECT_EQ(m->GetMessageId(), KTX_SMI_FILE_OPEN);
    EXPECT_EQ(m->GetResult(), KTX_RC_OK);
    // 3 address bytes, 4 CRC bytes, 2 sequence bytes, 4 result bytes, 2 id bytes and 2 length
    // bytes make 17. A response carries the result between sequence and id, where a request has
    // only 6 bytes after the CRC.
    EXPECT_EQ(m->GetHeaderLength(), 17);
    uint32_t file = 0;
    // There is no rewind: Decode leaves the reader at the start of the payload.
    EXPECT_EQ(m->GetUint32(&file), KTX_RC_OK);
    EXPECT_EQ(file, 0xABCDu);
    EXPECT_EQ(m->GetMessageLength(), 21);
  }
  Message hello = Fresh();
  ASSERT_EQ(DecodeBytes(*hello, Hex(kHelloAnswer)), KTX_RC_OK);
  EXPECT_EQ(hello->GetMessageId(), KTX_SMI_HELLO);
  EXPECT_EQ(hello->GetPayloadLength(), 0);
}

TEST_F(MessageSupervisorTest, DecodeCarriesTheResultAndTheDeviceIds) {
  // A response with a result code and both device ids.
  const Bytes pre =
      Concat({Hex("B2 C2"), Bytes(kOwnId.begin(), kOwnId.end()), Hex("D2"), Bytes(kSensorId.begin(), kSensorId.end())});
  // Sequence 0x0021, result 0x0000025A = 602, id 0x0101, payload length 0.
  const Bytes post = Hex("00 21 00 00 02 5A 01 01 00 00");
  // The CRC field is zero while the CRC is computed, then the real value is copied in.
  Bytes wire = Concat({pre, Hex("00 00 00 00"), post});
  const Bytes crc = Be32(WireCrc(wire, pre.size(), KTX_MessageSupervisor::c_u32CrcStart));
  std::copy(crc.begin(), crc.end(), wire.begin() + static_cast<long>(pre.size()));
  Message m = Fresh();
  ASSERT_EQ(DecodeBytes(*m, wire), KTX_RC_OK);
  EXPECT_EQ(m->GetResult(), 602);
  // In this response the destination part carries the own id and the source part the sensor id.
  // Decode stores them in the destination and source addresses.
  EXPECT_EQ(m->GetDestination().GetDeviceId(), kOwnId);
  EXPECT_EQ(m->GetSource().GetDeviceId(), kSensorId);

  // The older form: 0x00 and one byte in place of the source, and no CRC at all.
  Message older = Fresh();
  ASSERT_EQ(DecodeBytes(*older, Hex("B2 C1 00 07 00 33 00 00 00 00 01 01 00 01 5A")), KTX_RC_OK);
  // The sequence is read right after the two bytes that replace the source: 00 33.
  EXPECT_EQ(older->GetSequence(), 0x33);
  EXPECT_EQ(ToHex(Payload(*older)), "5A");
}

TEST_F(MessageSupervisorTest, DecodeRefusesMalformedInput) {
  const Bytes answer = Hex(kFileOpenAnswer);
  // One byte more than the payload length says, under a CRC that covers it.
  Bytes longer = answer;
  longer.push_back(0x00);
  // The CRC is recomputed over the longer bytes, so the CRC check passes and only the length check
  // can refuse it.
  const Bytes longerCrc = Be32(WireCrc(longer, 3, KTX_MessageSupervisor::c_u32CrcStart));
  std::copy(longerCrc.begin(), longerCrc.end(), longer.begin() + 3);
  Bytes flipped = answer;
  // Flips the lowest bit of the last payload byte.
  flipped.back() ^= 0x01;
  struct Case {
    const char *name;
    Bytes bytes;
    int32_t rc;
  } cases[] = {
      {"one byte longer than its payload length says", longer, KTX_RC_MESSAGE_CORRUPTED},
      {"one payload bit flipped", flipped, KTX_RC_MESSAGE_CRC_MISMATCH},
      {"only the protocol byte", Hex("B2"), KTX_RC_BUFFER_EMPTY},
      {"destination id cut short", Hex("B2 C2 01 02 03"), KTX_RC_BUFFER_EMPTY},
      {"no source part", Hex("B2 C1"), KTX_RC_BUFFER_EMPTY},
      {"source id cut short", Hex("B2 C1 D2 01"), KTX_RC_BUFFER_EMPTY},
      {"CRC cut short", Hex("B2 C1 D1 5D 97"), KTX_RC_BUFFER_EMPTY},
      {"option count missing", Hex("B4"), KTX_RC_BUFFER_EMPTY},
      {"option data runs past the end", Hex("B4 01 04 08 01 02 03"), KTX_RC_BUFFER_EMPTY},
      {"option header cut short", Hex("B4 02 03 00 05"), KTX_RC_BUFFER_EMPTY},
      {"unknown protocol", Hex("77 00 00 00 00 00 01 01 01 00 00"), KTX_RC_MESSAGE_CRC_MISMATCH},
  };
  for (const Case &c : cases) {
    Message m = Fresh();
    EXPECT_EQ(DecodeBytes(*m, c.bytes), c.rc) << c.name;
  }
  Message m = Fresh();
  // A zero or negative length counts as empty input. A length beyond the buffer counts as
  // corrupted.
  EXPECT_EQ(m->Decode(0), KTX_RC_BUFFER_EMPTY);
  EXPECT_EQ(m->Decode(-5), KTX_RC_BUFFER_EMPTY);
  EXPECT_EQ(m->Decode(KTX_MessageSupervisor::c_i32BufferSize + 1), KTX_RC_MESSAGE_CORRUPTED);

  // Every cut of a valid answer is refused, and so is every single flipped bit.
  for (size_t n = 1; n < answer.size(); ++n) {
    Message cut = Fresh();
    const int32_t rc = DecodeBytes(*cut, Bytes(answer.begin(), answer.begin() + static_cast<long>(n)));
    EXPECT_TRUE(rc == KTX_RC_BUFFER_EMPTY || rc == KTX_RC_MESSAGE_CORRUPTED || rc == KTX_RC_MESSAGE_CRC_MISMATCH)
        << n << ": " << rc;
  }
  // 21 * 8 = 168 single-bit flips, the protocol byte included, each refused.
  for (size_t bit = 0; bit < answer.size() * 8; ++bit) {
    Bytes b = answer;
    b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Message f = Fresh();
    EXPECT_NE(DecodeBytes(*f, b), KTX_RC_OK) << "bit " << bit;
  }
}

TEST_F(MessageSupervisorTest, LegacyModeReadsAnswersWithoutACrc) {
  // The answer from kFileOpenAnswer with its four CRC bytes taken out.
  const Bytes noCrc = Hex("B2 C1 D1 12 34 00 00 00 00 01 04 00 04 00 00 AB CD");
  {
    Message m = Fresh();
    // Outside legacy mode, the bytes where the CRC should be make the check fail.
    EXPECT_EQ(DecodeBytes(*m, noCrc), KTX_RC_MESSAGE_CRC_MISMATCH);
  }
  LegacyModeGuard legacy(true);
  Message m = Fresh();
  ASSERT_EQ(DecodeBytes(*m, noCrc), KTX_RC_OK);
  EXPECT_EQ(m->GetSequence(), 0x1234);
  // A matching CRC is still taken as a CRC.
  Message withCrc = Fresh();
  // Legacy mode still accepts the form with a matching CRC.
  ASSERT_EQ(DecodeBytes(*withCrc, Hex(kFileOpenAnswer)), KTX_RC_OK);
  EXPECT_EQ(withCrc->GetSequence(), 0x1234);
}

// The legacy form is the same both ways: protocol, two zero bytes in place of
// address part and CRC, then the fields. What one side encodes the other reads.
TEST_F(MessageSupervisorTest, LegacyFormRoundTripsBothWays) {
  struct Case {
    const char *name;
    const char *destination;
    bool response;
    uint16_t sequence; // responses only; requests take the next number
    Bytes head;        // the protocol byte and the two zero bytes
  } cases[] = {
      {"serial request", "COM5", false, 0, Hex("B1 00 00")},
      {"Ethernet request", "10.0.0.2:5150", false, 0, Hex("B3 00 00")},
      {"serial response, sequence below 256", "COM5", true, 0x0005, Hex("B2 00 00")},
      {"Ethernet response", "10.0.0.2:5150", true, 0x1234, Hex("B4 00 00")},
  };
  const Bytes payload = Hex("01 AA 00 00 02");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Message out = Fresh();
    out->GetDestination().Parse(c.destination);
    out->GetDestination().SetDeviceId(kSensorId);
    out->SetMessageId(KTX_SMI_GET);
    ASSERT_EQ(out->PutBytes(payload.data(), static_cast<int32_t>(payload.size())), KTX_RC_OK);
    Bytes expected;
    if (c.response) {
      // The response protocol byte is the request's plus one (B1 to B2, B3 to B4), so the request
      // protocol is the head byte minus one.
      const int32_t requestProtocol = c.head[0] - 1;
      // The wire must be the legacy form with the four result bytes after the sequence. For
      // responses this happens without any LegacyModeGuard.
      ASSERT_EQ(out->EncodeResponse(requestProtocol, c.sequence, KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN, true),
                KTX_RC_OK);
      expected = Concat({c.head, Be16(c.sequence), Be32(KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN), Be16(KTX_SMI_GET),
                         Be16(payload.size()), payload});
    } else {
      // Requests get the legacy form only while the guard, scoped to this block, is active.
      LegacyModeGuard legacy(true);
      ASSERT_EQ(out->Encode(), KTX_RC_OK);
      expected = Concat({c.head, Be16(static_cast<uint16_t>(out->GetSequence())), Be16(KTX_SMI_GET),
                         Be16(payload.size()), payload});
    }
    const Bytes wire = Encoded(*out);
    EXPECT_EQ(ToHex(wire), ToHex(expected));
    // Read in legacy mode, it gives back every field.
    {
      LegacyModeGuard legacy(true);
      Message in = Fresh();
      ASSERT_EQ(DecodeBytes(*in, wire), KTX_RC_OK);
      EXPECT_TRUE(in->IsLegacyForm());
      EXPECT_EQ(in->GetProtocol(), c.head[0]);
      // For responses this is the sequence given to EncodeResponse. For requests it is the one
      // Encode took.
      EXPECT_EQ(in->GetSequence(), out->GetSequence());
      EXPECT_EQ(in->GetMessageId(), KTX_SMI_GET);
      if (c.response) {
        EXPECT_EQ(in->GetResult(), KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN);
      }
      Bytes read(payload.size());
      ASSERT_EQ(in->GetBytes(read.data(), static_cast<int32_t>(read.size())), KTX_RC_OK);
      EXPECT_EQ(ToHex(read), ToHex(payload));
      EXPECT_EQ(in->GetRemaining(), 0);
    }
    // Outside legacy mode it is a message without a valid CRC.
    Message strict = Fresh();
    // The same bytes, read outside legacy mode, fail the CRC check.
    EXPECT_EQ(DecodeBytes(*strict, wire), KTX_RC_MESSAGE_CRC_MISMATCH);
  }
  // A message with a valid CRC is never taken for the legacy form, even in legacy mode.
  LegacyModeGuard legacy(true);
  Message normal = Fresh();
  // Even in legacy mode, a message whose CRC matches is read as the normal form.
  ASSERT_EQ(DecodeBytes(*normal, Hex(kHelloAnswer)), KTX_RC_OK);
  EXPECT_FALSE(normal->IsLegacyForm());
}

TEST_F(MessageSupervisorTest, AddressOptionsFilterWhatTheWizardAccepts) {
  const KTX_DeviceAddress::DeviceId zeroId{};
  struct Case {
    const char *name;
    Bytes options; // count and options
    int32_t rc;
    const char *logged;
  } cases[] = {
      {"device id include of another node", Concat({Hex("01 04 08"), Bytes(kSensorId.begin(), kSensorId.end())}),
       KTX_RC_MESSAGE_FILTERED, nullptr},
      {"device id include of ours (zero)", Concat({Hex("01 04 08"), Bytes(zeroId.begin(), zeroId.end())}), KTX_RC_OK,
       nullptr},
      {"device id exclude of ours (zero)", Concat({Hex("01 05 08"), Bytes(zeroId.begin(), zeroId.end())}),
       KTX_RC_MESSAGE_FILTERED, nullptr},
      {"device id exclude of another node", Concat({Hex("01 05 08"), Bytes(kSensorId.begin(), kSensorId.end())}),
       KTX_RC_OK, nullptr},
      {"MAC include of another node", Hex("01 01 06 00 1A 2B 3C 4D 5E"), KTX_RC_MESSAGE_FILTERED, nullptr},
      {"MAC exclude of ours (zero)", Hex("01 02 06 00 00 00 00 00 00"), KTX_RC_MESSAGE_FILTERED, nullptr},
      {"MAC exclude of another node", Hex("01 02 06 00 1A 2B 3C 4D 5E"), KTX_RC_OK, nullptr},
      {"MAC include of a wrong length", Hex("01 01 02 01 02"), KTX_RC_OK,
       "MsgSupervisor - MAC include filter contains invalid MAC length 2; ignoring MAC"},
      {"MAC exclude of a wrong length", Hex("01 02 00"), KTX_RC_OK,
       "MsgSupervisor - Mac exclude filter contains invalid MAC length 0; ignoring MAC"},
      {"device id include of a wrong length", Hex("01 04 01 09"), KTX_RC_OK,
       "MsgSupervisor - DeviceID include filter contains invalid length 1; ignoring filter"},
      {"device id exclude of a wrong length", Hex("01 05 02 01 02"), KTX_RC_OK,
       "MsgSupervisor - DeviceID exclude filter contains invalid length 2; ignoring filter"},
      {"unknown option", Hex("01 07 02 01 02"), KTX_RC_OK,
       "MsgSupervisor - Ignoring unknown address option 0x07; Len=0x02"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // After the options come the zero CRC placeholder, sequence 0x0102, a zero result, id 0x0101
    // and payload length 0. The CRC is patched in below.
    const Bytes pre = Concat({Hex("B4"), c.options});
    Bytes wire = Concat({pre, Hex("00 00 00 00 01 02 00 00 00 00 01 01 00 00")});
    const Bytes crc = Be32(WireCrc(wire, pre.size(), KTX_MessageSupervisor::c_u32CrcStart));
    std::copy(crc.begin(), crc.end(), wire.begin() + static_cast<long>(pre.size()));
    Message m = Fresh();
    // An include of another node or an exclude of ours filters the message out. An option with a
    // wrong length, or of an unknown type, is logged and skipped, and the message is still
    // accepted.
    EXPECT_EQ(DecodeBytes(*m, wire), c.rc);
    if (c.logged != nullptr) {
      EXPECT_TRUE(LogContains(c.logged));
    }
  }
}

TEST_F(MessageSupervisorTest, BroadcastResponseOptionSendsTheReplyToEveryone) {
  // One option: type 03 with length 0, the broadcast-response option.
  const Bytes pre = Hex("B3 01 03 00");
  Bytes wire = Concat({pre, Hex("00 00 00 00 01 02 01 01 00 00")});
  // The CRC here starts from 0, the plain CRC-32, which Decode also accepts.
  const Bytes crc = Be32(WireCrc(wire, pre.size(), 0));
  std::copy(crc.begin(), crc.end(), wire.begin() + static_cast<long>(pre.size()));
  Message m = Fresh();
  // The source is set before the decode. Decode then changes its address to broadcast but keeps
  // port 6001.
  m->GetSource().Parse("192.168.0.20:6001");
  ASSERT_EQ(DecodeBytes(*m, wire), KTX_RC_OK);
  KTX_StringAscii text;
  text.SetStackVariable();
  m->GetSource().ToString(text);
  EXPECT_STREQ(text.GetText(), "255.255.255.255");
  EXPECT_EQ(m->GetSource().GetPort(), 6001);
  EXPECT_TRUE(m->GetSource().GetBroadcast());
}

TEST_F(MessageSupervisorTest, LogTextNamesTheMessageAndItsFields) {
  struct Case {
    const char *name;
    std::function<void(KTX_MessageSupervisor &)> build; // a request to encode, or bytes to decode
    const char *text;
  };
  // Builds a request: destination, id and payload, then Encode.
  auto request = [](const char *p_szAddress, uint16_t p_u16Id, const char *p_szPayload) {
    return [=](KTX_MessageSupervisor &m) {
      m.GetDestination().Parse(p_szAddress);
      m.SetMessageId(p_u16Id);
      const Bytes payload = Hex(p_szPayload);
      m.PutBytes(payload.data(), static_cast<int32_t>(payload.size()));
      ASSERT_EQ(m.Encode(), KTX_RC_OK);
    };
  };
  // Builds a decoded answer with the given protocol byte and address bytes, sequence 0x0101,
  // result, id and payload, under a patched CRC.
  auto answer = [](uint8_t p_u8Protocol, const char *p_szOptions, uint32_t p_u32Result, uint16_t p_u16Id,
                   const char *p_szPayload) {
    return [=](KTX_MessageSupervisor &m) {
      const Bytes payload = Hex(p_szPayload);
      const Bytes pre = Concat({Bytes{p_u8Protocol}, Hex(p_szOptions)});
      Bytes wire =
          Concat({pre, Hex("00 00 00 00 01 01"), Be32(p_u32Result), Be16(p_u16Id), Be16(payload.size()), payload});
      const Bytes crc = Be32(WireCrc(wire, pre.size(), KTX_MessageSupervisor::c_u32CrcStart));
      std::copy(crc.begin(), crc.end(), wire.begin() + static_cast<long>(pre.size()));
      ASSERT_EQ(DecodeBytes(m, wire), KTX_RC_OK);
    };
  };
  // Read from the expected texts: "-->>" marks an encoded request, and "<<--" preceded by the
  // result name marks a decoded answer. Ethernet forms add "(AdrOpts=n; ...)". Some fields print
  // in hex (Min=10 from 0x10) and Delay in decimal (1000 from 0x3E8). Result 207 has no name and
  // prints as KTX_RC_207. An unknown id shows its first ten payload bytes of the twelve. A
  // FILE_OPEN answer with 2 payload bytes prints no fields.
  const Case cases[] = {
      {"GET request", request("COM4", KTX_SMI_GET, "00 01 00 57"),
       "-->> KTX_SMI_GET(KTX_SMIG_HARDWARE_MODEL,KTX_SMIG_SOFTWARE_VERSION)"},
      {"GET of an unknown item", request("COM4", KTX_SMI_GET, "00 FF"), "-->> KTX_SMI_GET(->KTX_SMIG_00FF)"},
      {"options of an Ethernet request",
       [](KTX_MessageSupervisor &m) {
         m.GetDestination().Parse("10.0.0.2");
         m.GetDestination().AddExcludedDeviceId(kSensorId);
         m.GetDestination().SetBroadcastResponse(true);
         m.SetMessageId(KTX_SMI_HELLO);
         ASSERT_EQ(m.Encode(), KTX_RC_OK);
       },
       "-->> (AdrOpts=2; DevIDExc=0123456789ABCDEF, BCastResp) KTX_SMI_HELLO"},
      {"no options", request("10.0.0.2", KTX_SMI_HELLO, ""), "-->> (AdrOpts=0) KTX_SMI_HELLO"},
      {"FILE_OPEN request", request("COM4", KTX_SMI_FILE_OPEN, "00000004 00000001 00000000 00000010 0000FFFF"),
       "-->> KTX_SMI_FILE_OPEN(Type=4, R/W=1, Addr=0, Min=10, Max=FFFF)"},
      {"FILE_OPEN answer", answer(0xB2, "C1 D1", 0, KTX_SMI_FILE_OPEN, "0000ABCD"),
       "KTX_RC_OK <<-- KTX_SMI_FILE_OPEN(File=0000ABCD)"},
      {"FILE_CLOSE request", request("COM4", KTX_SMI_FILE_CLOSE, "0000ABCD"), "-->> KTX_SMI_FILE_CLOSE(File=ABCD)"},
      {"FILE_WRITE_DIRECT request", request("COM4", KTX_SMI_FILE_WRITE_DIRECT, "00000001 00000200 00000002 55 66"),
       "-->> KTX_SMI_FILE_WRITE_DIRECT(File=1, Addr=200, ByteCount=2)"},
      {"FILE_READ_DIRECT answer",
       answer(0xB4, "01 03 00", 602, KTX_SMI_FILE_READ_DIRECT, "00000001 00000000 00000400 00000200 00000200 01"),
       "KTX_RC_FILE_TOO_MANY_FILES_ALREADY_OPEN <<-- (AdrOpts=1; BCastResp) "
       "KTX_SMI_FILE_READ_DIRECT(File=1, StartAddr=0, EndAddr=400, Addr=200, ByteCount=200, Status=1)"},
      {"FILE_WRITE_FLASH answer", answer(0xB2, "C1 D1", 207, KTX_SMI_FILE_WRITE_FLASH, "00000002 0000000C 00000000"),
       "KTX_RC_207 <<-- KTX_SMI_FILE_WRITE_FLASH(File=2, CountDown=12, ErrorCount=0)"},
      {"SET request", request("COM4", KTX_SMI_SET, "00 09 03"), "-->> KTX_SMI_SET(KTX_SMIS_VIDEO_DISPLAY_FORMAT)"},
      {"SET of an unknown item", request("COM4", KTX_SMI_SET, "00 63"), "-->> KTX_SMI_SET(->KTX_SMIS_0063)"},
      {"SET_MODE request", request("COM4", KTX_SMI_SET_MODE, "000003E8 0000002A 00000003"),
       "-->> KTX_SMI_SET_MODE(Delay=1000, ProgramID=2A, Mode=3)"},
      {"LEARN request", request("COM4", KTX_SMI_LEARN, "000001F4"), "-->> KTX_SMI_LEARN"},
      {"unknown message", request("COM4", 0x0300, "00 01 02 03 04 05 06 07 08 09 0A 0B"),
       "-->> KTX_SMI_0x0300 00 01 02 03 04 05 06 07 08 09"},
      {"short FILE_OPEN answer", answer(0xB2, "C1 D1", 0, KTX_SMI_FILE_OPEN, "00AB"),
       "KTX_RC_OK <<-- KTX_SMI_FILE_OPEN"},
      {"unknown protocol", [](KTX_MessageSupervisor &m) { m.SetMessageId(KTX_SMI_ECHO); }, "-?\?-KTX_SMI_ECHO"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Message m = Fresh();
    c.build(*m);
    KTX_StringAscii text;
    text.SetStackVariable();
    // FormatText writes into a stack string. SetStackVariable is called first, as in
    // BroadcastResponseOptionSendsTheReplyToEveryone.
    m->FormatText(text);
    EXPECT_STREQ(text.GetText(), c.text);
  }
}
