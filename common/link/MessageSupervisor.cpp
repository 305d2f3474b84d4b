/*
 * Builds, frames, unframes and parses link messages, each held in one fixed buffer per object. For
 * sending, payload writers append big-endian and packed values after a gap left by Reset. EncodeAs
 * then builds the header (protocol, address part, CRC, sequence, optional result, id, payload
 * length), moves the payload if the gap is too small, places the header directly in front and
 * computes the CRC, and Frame escapes the result into a serial frame. For receiving, Deframe
 * collects unescaped bytes at the buffer start across calls, and Decode applies address filters,
 * checks the CRC and lengths, and positions the readers at the payload. Sequence numbers come from
 * one counter shared under the class lock, and freed message blocks are cached per thread for
 * reuse.
 */
#include "link/MessageSupervisor.h"

#include "buffers/Crc32.h"
#include "link/MessageText.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "runtime/Sanitizer.h"
#include "runtime/StringAscii.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Process-wide switch, read and written atomically through SetLegacyMode and GetLegacyMode, so
// threads may change it without the class lock.
std::atomic<bool> g_bLegacyMode{false};
// Advanced under the class lock of KTX_BASE_CLASS_MESSAGE_SUPERVISOR.
uint32_t g_u32SequenceCounter = 0;

// Serial framing.
constexpr uint8_t kFrameStart = 0xAA;
constexpr uint8_t kFrameEnd = 0xAB;
// Inside a frame, any byte equal to kEscape, kFrameStart or kFrameEnd is sent as kEscape followed
// by the byte minus kEscapeOffset. For example, kFrameStart 0xAA goes out as 0xA0 0x3A, and
// Deframe adds the offset back.
constexpr uint8_t kEscape = 0xA0;
constexpr uint8_t kEscapeOffset = 0x70;

// Device-id addressing.
constexpr uint8_t kNoDestinationId = 0xC1;
// Markers that open the destination and source parts of the device-id form. A marker with an id is
// followed by c_i32DeviceIdSize id bytes; a marker without an id stands alone.
constexpr uint8_t kDestinationId = 0xC2;
constexpr uint8_t kNoSourceId = 0xD1;
constexpr uint8_t kSourceId = 0xD2;
// A zero in the source marker slot marks the older device-id form, which has one more byte after
// it and no CRC field.
constexpr uint8_t kOlderFormNoCrc = 0x00;

// Address options.
constexpr uint8_t kOptionMacInclude = KTX_ADDRESS_OPTION_MAC_INCLUDE;
constexpr uint8_t kOptionMacExclude = KTX_ADDRESS_OPTION_MAC_EXCLUDE;
constexpr uint8_t kOptionBroadcastResponse = KTX_ADDRESS_OPTION_BROADCAST_RESPONSE;
constexpr uint8_t kOptionDeviceIdInclude = KTX_ADDRESS_OPTION_DEVICE_ID_INCLUDE;
constexpr uint8_t kOptionDeviceIdExclude = KTX_ADDRESS_OPTION_DEVICE_ID_EXCLUDE;

// Protocol byte, the largest address part and CRC, sequence, result (responses), id and length.
constexpr int32_t kMaxHeaderLength = 1 + 1 + KTX_MessageSupervisor::c_i32MaxAddressOptions * (2 + 8) + 4 + 10;

// First byte of the 24-bit packed form that GetPackedUint32 decodes itself: this marker followed
// by three big-endian value bytes.
constexpr uint8_t kPackedThreeBytes = 0xFD;

// Big-endian helpers put the most significant byte first, so 0x1234 is stored as 0x12 0x34.
void StoreBe16(uint8_t *p_pu8Out, uint16_t p_u16Value) {
  p_pu8Out[0] = static_cast<uint8_t>(p_u16Value >> 8);
  p_pu8Out[1] = static_cast<uint8_t>(p_u16Value);
}

void StoreBe32(uint8_t *p_pu8Out, uint32_t p_u32Value) {
  p_pu8Out[0] = static_cast<uint8_t>(p_u32Value >> 24);
  p_pu8Out[1] = static_cast<uint8_t>(p_u32Value >> 16);
  p_pu8Out[2] = static_cast<uint8_t>(p_u32Value >> 8);
  p_pu8Out[3] = static_cast<uint8_t>(p_u32Value);
}

uint16_t LoadBe16(const uint8_t *p_pu8In) { return static_cast<uint16_t>((p_pu8In[0] << 8) | p_pu8In[1]); }

uint32_t LoadBe32(const uint8_t *p_pu8In) {
  return (static_cast<uint32_t>(p_pu8In[0]) << 24) | (static_cast<uint32_t>(p_pu8In[1]) << 16) |
         (static_cast<uint32_t>(p_pu8In[2]) << 8) | p_pu8In[3];
}

// Only the two response protocols carry the 4-byte result field after the sequence; Decode and
// LengthsAddUp size the fixed fields by this test.
bool IsResponse(int32_t p_i32Protocol) {
  return p_i32Protocol == KTX_PROTOCOL_RESPONSE_DEVICE_ID || p_i32Protocol == KTX_PROTOCOL_RESPONSE_OPTIONS;
}

// Freed messages a thread keeps for the next ones it makes. A message goes to
// the cache of the thread that frees it; the blocks are given back when the
// thread ends. While cached, a block is poisoned for the address sanitizer, so
// a use after free is still reported.
struct FreedMessages {
  // At most this many blocks are kept per thread; further frees go to the global allocator.
  static constexpr int32_t c_i32Max = 8;
  void *apvBlocks[c_i32Max] = {};
  int32_t i32Count = 0;
  ~FreedMessages();
};

// Set when the thread's cache has been given back: a message freed by another
// thread-local object's destructor after that goes straight to the allocator.
thread_local bool t_bFreedMessagesGone = false;
thread_local FreedMessages t_oFreedMessages;

// Runs at thread exit. It marks the cache gone first, so a message freed later in this thread's
// teardown skips caching, then unpoisons each block before returning it to the allocator.
FreedMessages::~FreedMessages() {
  t_bFreedMessagesGone = true;
  while (i32Count > 0) {
    void *block = apvBlocks[--i32Count];
    KTX_ASAN_UNPOISON(block, sizeof(KTX_MessageSupervisor));
    ::operator delete(block);
  }
}

} // namespace

// Throwing form: reuses the nothrow path and turns its null result into std::bad_alloc.
void *KTX_MessageSupervisor::operator new(std::size_t p_szSize) {
  if (void *block = operator new(p_szSize, std::nothrow)) {
    return block;
  }
  throw std::bad_alloc();
}

// Pops the most recently cached block only when the size is exactly one message and the cache
// still exists. Any other request, such as a larger derived object, comes from the global nothrow
// allocator, which may return null.
void *KTX_MessageSupervisor::operator new(std::size_t p_szSize, const std::nothrow_t &) noexcept {
  if (p_szSize == sizeof(KTX_MessageSupervisor) && !t_bFreedMessagesGone && t_oFreedMessages.i32Count > 0) {
    void *block = t_oFreedMessages.apvBlocks[--t_oFreedMessages.i32Count];
    KTX_ASAN_UNPOISON(block, p_szSize);
    return block;
  }
  return ::operator new(p_szSize, std::nothrow);
}

void KTX_MessageSupervisor::operator delete(void *p_pvBlock, std::size_t p_szSize) noexcept {
  if (p_pvBlock == nullptr) {
    return;
  }
  // A block is kept only when caching is enabled, the size matches one message, and the thread's
  // cache is alive and has a free slot. The kept block is poisoned, so any access before reuse is
  // reported.
  if (KTX_KEEP_FREED_BLOCKS && p_szSize == sizeof(KTX_MessageSupervisor) && !t_bFreedMessagesGone &&
      t_oFreedMessages.i32Count < FreedMessages::c_i32Max) {
    KTX_ASAN_POISON(p_pvBlock, p_szSize);
    t_oFreedMessages.apvBlocks[t_oFreedMessages.i32Count++] = p_pvBlock;
    return;
  }
  ::operator delete(p_pvBlock);
}

// The base is tagged with KTX_BASE_CLASS_MESSAGE_SUPERVISOR, the same class whose lock
// NextSequence takes.
KTX_MessageSupervisor::KTX_MessageSupervisor()
    : KTX_Message(KTX_BASE_CLASS_MESSAGE_SUPERVISOR), c_i32Protocol(0), c_u16MessageId(KTX_SMI_NONE),
      c_i32MessageStart(0), c_i32PayloadStart(0), c_i32WritePosition(0), c_i32ReadPosition(0), c_i32HeaderLength(0),
      c_i32PayloadLength(0), c_i32TrailingLength(0), c_bWriteOverflow(false), c_bLegacyForm(false), c_bInFrame(false),
      c_i32Received(0),
      c_oPackedWindow(nullptr, 0) {
  // The packed-value window starts detached; it is attached to part of c_au8Buffer only for the
  // length of one packed read or write.
  c_oPackedWindow.SetStackVariable();
  // Reset clears the buffer: every message is made new, so it is cleared once.
  Reset();
}

KTX_MessageSupervisor::~KTX_MessageSupervisor() = default;

void KTX_MessageSupervisor::Delete() {
  // Children are deregistered before the base class Delete runs.
  DeregisterAllChildren();
  KTX_Message::Delete();
}

// Returns null instead of throwing when no memory is available, so callers must check the result.
KTX_MessageSupervisor *KTX_MessageSupervisor::NewMessage() { return new (std::nothrow) KTX_MessageSupervisor(); }

// Returns the object to an empty outgoing message. The payload begins at c_i32FreshPayloadStart,
// so a header can later go in front of it without moving it, and message start equals payload
// start until EncodeAs writes a header. It also abandons any partly received frame.
void KTX_MessageSupervisor::Reset() {
  std::memset(c_au8Buffer, 0, sizeof c_au8Buffer);
  c_i32HeaderLength = 0;
  c_i32PayloadLength = 0;
  c_i32TrailingLength = 0;
  c_i32PayloadStart = c_i32FreshPayloadStart;
  c_i32MessageStart = c_i32PayloadStart;
  c_i32WritePosition = c_i32PayloadStart;
  c_i32ReadPosition = c_i32PayloadStart;
  c_bWriteOverflow = false;
  c_i32Protocol = 0;
  c_i32Sequence = 0;
  c_i32SendDelay = 0;
  SetRetries(c_i32DefaultRetries);
  c_u16MessageId = KTX_SMI_NONE;
  c_bInFrame = false;
  c_i32Received = 0;
}

// Sequences are shared by all messages and advanced under the class lock. A counter whose low byte
// would be zero is advanced once more, so no returned sequence has a zero low byte: 255 becomes
// 257 rather than 256, and 65535 steps through 65536 to 65537, returned as 1.
uint16_t KTX_MessageSupervisor::NextSequence() {
  KTX_ClassLockGuard guard(KTX_BASE_CLASS_MESSAGE_SUPERVISOR);
  ++g_u32SequenceCounter;
  if ((g_u32SequenceCounter & 0xFFu) == 0) {
    ++g_u32SequenceCounter;
  }
  return static_cast<uint16_t>(g_u32SequenceCounter);
}

void KTX_MessageSupervisor::SetLegacyMode(bool p_bLegacy) { g_bLegacyMode.store(p_bLegacy); }

bool KTX_MessageSupervisor::GetLegacyMode() { return g_bLegacyMode.load(); }

// ---------------------------------------------------------------- payload writers

int32_t KTX_MessageSupervisor::WriteSpace(int32_t p_i32Count) {
  // Payload may grow only up to c_i32BufferSize minus c_i32PayloadReserve. A failure sticks:
  // c_bWriteOverflow stays set and the write position is parked at the buffer end until Reset, so
  // later writes fail and EncodeAs refuses the message. Testing the count against the space left
  // avoids int32 overflow on a huge count.
  const int32_t limit = c_i32BufferSize - c_i32PayloadReserve;
  if (c_bWriteOverflow || p_i32Count < 0 || c_i32WritePosition > limit || p_i32Count > limit - c_i32WritePosition) {
    c_bWriteOverflow = true;
    c_i32WritePosition = c_i32BufferSize;
    return KTX_RC_BUFFER_OVERFLOW;
  }
  return KTX_RC_OK;
}

uint8_t *KTX_MessageSupervisor::ReservePayload(int32_t p_i32Count) {
  if (WriteSpace(p_i32Count) != KTX_RC_OK) {
    return nullptr;
  }
  // Returns where the caller must write p_i32Count bytes. Payload length is recomputed from the
  // payload start, so it counts every byte reserved so far.
  uint8_t *space = c_au8Buffer + c_i32WritePosition;
  c_i32WritePosition += p_i32Count;
  c_i32PayloadLength = c_i32WritePosition - c_i32PayloadStart;
  return space;
}

int32_t KTX_MessageSupervisor::PutUint8(uint8_t p_u8Value) { return PutBytes(&p_u8Value, 1); }

// Multi-byte values go into the payload big-endian, matching GetUint16 and GetUint32.
int32_t KTX_MessageSupervisor::PutUint16(uint16_t p_u16Value) {
  uint8_t bytes[2];
  StoreBe16(bytes, p_u16Value);
  return PutBytes(bytes, 2);
}

int32_t KTX_MessageSupervisor::PutUint32(uint32_t p_u32Value) {
  uint8_t bytes[4];
  StoreBe32(bytes, p_u32Value);
  return PutBytes(bytes, 4);
}

int32_t KTX_MessageSupervisor::PutBytes(const uint8_t *p_pu8Data, int32_t p_i32Count) {
  // A null source is accepted only for a count of zero, which reserves nothing and succeeds.
  if (p_pu8Data == nullptr && p_i32Count > 0) {
    return KTX_RC_INVALID_PARAMETER;
  }
  uint8_t *space = ReservePayload(p_i32Count);
  if (space == nullptr) {
    return KTX_RC_BUFFER_OVERFLOW;
  }
  if (p_i32Count > 0) {
    std::memcpy(space, p_pu8Data, static_cast<size_t>(p_i32Count));
  }
  return KTX_RC_OK;
}

int32_t KTX_MessageSupervisor::PutPackedUint32(uint32_t p_u32Value) {
  // WriteSpace(0) only tests the sticky overflow and the write position. The packed encoder then
  // works in a window limited to the space left before the reserve, reports how many bytes it
  // wrote, and is detached again before its result is acted on.
  if (WriteSpace(0) != KTX_RC_OK) {
    return KTX_RC_BUFFER_OVERFLOW;
  }
  const int32_t limit = c_i32BufferSize - c_i32PayloadReserve;
  c_oPackedWindow.Attach(c_au8Buffer + c_i32WritePosition, static_cast<uint32_t>(limit - c_i32WritePosition));
  const int32_t rc = c_oPackedWindow.WritePackedUint32(p_u32Value);
  const int32_t written = static_cast<int32_t>(c_oPackedWindow.GetWritePosition());
  c_oPackedWindow.Attach(nullptr, 0);
  // An encoder failure is handled like any other overflow, so the whole message is marked
  // incomplete.
  if (rc != KTX_RC_OK) {
    c_bWriteOverflow = true;
    c_i32WritePosition = c_i32BufferSize;
    return KTX_RC_BUFFER_OVERFLOW;
  }
  c_i32WritePosition += written;
  c_i32PayloadLength = c_i32WritePosition - c_i32PayloadStart;
  return KTX_RC_OK;
}

int32_t KTX_MessageSupervisor::PutPackedPair(uint32_t p_u32First, uint32_t p_u32Second) {
  const int32_t rc = PutPackedUint32(p_u32First);
  // The second value is written only if the first one succeeded.
  return rc != KTX_RC_OK ? rc : PutPackedUint32(p_u32Second);
}

// ---------------------------------------------------------------- payload readers

const uint8_t *KTX_MessageSupervisor::ReadSpace(int32_t p_i32Count) {
  // Reads are bounded by the payload, not the buffer. On failure the read position jumps to the
  // payload end, so every later non-empty read also fails. A count of zero succeeds whenever the
  // position lies within the payload.
  const int32_t end = c_i32PayloadStart + c_i32PayloadLength;
  if (p_i32Count < 0 || c_i32ReadPosition > end || p_i32Count > end - c_i32ReadPosition) {
    c_i32ReadPosition = end;
    return nullptr;
  }
  const uint8_t *data = c_au8Buffer + c_i32ReadPosition;
  c_i32ReadPosition += p_i32Count;
  return data;
}

int32_t KTX_MessageSupervisor::GetUint8(uint8_t *p_pu8Value) {
  if (p_pu8Value == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint8_t *data = ReadSpace(1);
  if (data == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  *p_pu8Value = data[0];
  return KTX_RC_OK;
}

// Reads two bytes big-endian; a short payload returns KTX_RC_BUFFER_EMPTY and leaves the value
// untouched.
int32_t KTX_MessageSupervisor::GetUint16(uint16_t *p_pu16Value) {
  if (p_pu16Value == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint8_t *data = ReadSpace(2);
  if (data == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  *p_pu16Value = LoadBe16(data);
  return KTX_RC_OK;
}

int32_t KTX_MessageSupervisor::GetUint32(uint32_t *p_pu32Value) {
  if (p_pu32Value == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint8_t *data = ReadSpace(4);
  if (data == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  *p_pu32Value = LoadBe32(data);
  return KTX_RC_OK;
}

int32_t KTX_MessageSupervisor::GetPackedUint32(uint32_t *p_pu32Value) {
  if (p_pu32Value == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const int32_t available = c_i32PayloadStart + c_i32PayloadLength - c_i32ReadPosition;
  // With nothing left, ReadSpace(1) is called only to park the read position at the payload end.
  if (available <= 0) {
    ReadSpace(1);
    return KTX_RC_BUFFER_EMPTY;
  }
  // The marker is followed by three big-endian bytes: 0xFD 0x01 0x02 0x03 yields 0x010203 and
  // consumes four bytes. With fewer than four bytes left, ReadSpace fails and parks the position
  // at the end.
  if (c_au8Buffer[c_i32ReadPosition] == kPackedThreeBytes) {
    // Messages also carry a 24-bit form that the buffers never write.
    const uint8_t *data = ReadSpace(4);
    if (data == nullptr) {
      return KTX_RC_BUFFER_EMPTY;
    }
    *p_pu32Value = (static_cast<uint32_t>(LoadBe16(data + 1)) << 8) | data[3];
    return KTX_RC_OK;
  }
  // Other encodings are decoded by the window, which sees only the bytes left in the payload and
  // reports how many it consumed; the read position then advances by exactly that count.
  c_oPackedWindow.Attach(c_au8Buffer + c_i32ReadPosition, static_cast<uint32_t>(available));
  uint32_t value = 0;
  const int32_t rc = c_oPackedWindow.ReadPackedUint32(&value);
  const int32_t consumed = static_cast<int32_t>(c_oPackedWindow.GetReadPosition());
  c_oPackedWindow.Attach(nullptr, 0);
  if (rc != KTX_RC_OK) {
    // A count of available + 1 can never fit, so this only parks the read position at the payload
    // end, as any failed read does.
    ReadSpace(available + 1);
    return KTX_RC_BUFFER_EMPTY;
  }
  ReadSpace(consumed);
  *p_pu32Value = value;
  return KTX_RC_OK;
}

// The value is consumed even when it differs. A mismatch is reported as KTX_RC_INVALID_PARAMETER;
// a short payload returns the read error.
int32_t KTX_MessageSupervisor::ExpectPackedUint32(uint32_t p_u32Value) {
  uint32_t value = 0;
  const int32_t rc = GetPackedUint32(&value);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  return value == p_u32Value ? KTX_RC_OK : KTX_RC_INVALID_PARAMETER;
}

// A negative count fails in ReadSpace; a count of zero copies nothing and succeeds.
int32_t KTX_MessageSupervisor::GetBytes(uint8_t *p_pu8Out, int32_t p_i32Count) {
  if (p_pu8Out == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint8_t *data = ReadSpace(p_i32Count);
  if (data == nullptr) {
    return KTX_RC_BUFFER_EMPTY;
  }
  if (p_i32Count > 0) {
    std::memcpy(p_pu8Out, data, static_cast<size_t>(p_i32Count));
  }
  return KTX_RC_OK;
}

// Returns a pointer into c_au8Buffer and moves the read position past p_i32Count bytes. The
// pointer refers to where the payload sits now, so a later EncodeAs that moves the payload leaves
// it at the old place.
const uint8_t *KTX_MessageSupervisor::GetPayloadPointer(int32_t p_i32Count) { return ReadSpace(p_i32Count); }

// ---------------------------------------------------------------- encoding

uint32_t KTX_MessageSupervisor::MessageCrc(const uint8_t *p_pu8Message, int32_t p_i32Length, int32_t p_i32CrcAt,
                                           uint32_t p_u32Start) {
  // The CRC covers the whole message except its own four bytes at p_i32CrcAt. For a 20-byte
  // message with the CRC at 5, bytes 0 to 4 and then 9 to 19 are hashed, seeded with p_u32Start.
  uint32_t crc = KTX_Crc32Update(p_u32Start, p_pu8Message, static_cast<size_t>(p_i32CrcAt));
  return KTX_Crc32Update(crc, p_pu8Message + p_i32CrcAt + 4, static_cast<size_t>(p_i32Length - p_i32CrcAt - 4));
}

// Writes the header into a scratch array with the sequence left blank. It returns the header
// length, the CRC offset (-1 when there is none) and the sequence offset, which EncodeAs fills
// once the message is known to fit.
int32_t KTX_MessageSupervisor::BuildHeader(uint8_t *p_pu8Header, int32_t *p_pi32Length, int32_t *p_pi32CrcAt,
                                           int32_t *p_pi32SequenceAt, bool p_bResponse, int32_t p_i32Result,
                                           bool p_bLegacyForm) {
  // p_pu8Header holds kMaxHeaderLength bytes: the option count is checked
  // before any option is written.
  int32_t n = 0;
  p_pu8Header[n++] = static_cast<uint8_t>(c_i32Protocol);
  *p_pi32CrcAt = -1;
  // The legacy form replaces address part and CRC with two zero bytes; *p_pi32CrcAt stays -1, so
  // EncodeAs writes no CRC.
  if (p_bLegacyForm) {
    p_pu8Header[n++] = 0;
    p_pu8Header[n++] = 0;
  } else {
    // Device-id form: a destination marker with an optional id, then a source marker with an
    // optional id.
    if (c_i32Protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID || c_i32Protocol == KTX_PROTOCOL_RESPONSE_DEVICE_ID) {
      if (c_oDestination.HasDeviceId()) {
        p_pu8Header[n++] = kDestinationId;
        std::memcpy(p_pu8Header + n, c_oDestination.GetDeviceId().data(), KTX_DeviceAddress::c_i32DeviceIdSize);
        n += KTX_DeviceAddress::c_i32DeviceIdSize;
      } else {
        p_pu8Header[n++] = kNoDestinationId;
      }
      if (c_oSource.HasDeviceId()) {
        p_pu8Header[n++] = kSourceId;
        std::memcpy(p_pu8Header + n, c_oSource.GetDeviceId().data(), KTX_DeviceAddress::c_i32DeviceIdSize);
        n += KTX_DeviceAddress::c_i32DeviceIdSize;
      } else {
        p_pu8Header[n++] = kNoSourceId;
      }
    } else if (c_i32Protocol == KTX_PROTOCOL_REQUEST_OPTIONS || c_i32Protocol == KTX_PROTOCOL_RESPONSE_OPTIONS) {
      // Options form: a count byte, then each option as type, length and data, in the order
      // excluded ids, included destination id, broadcast response. The count is checked against
      // c_i32MaxAddressOptions before anything is written, so the scratch array sized by
      // kMaxHeaderLength is not overrun.
      const uint32_t count = static_cast<uint32_t>(c_oDestination.GetExcludedDeviceIdCount()) +
                             (c_oDestination.HasDeviceId() ? 1u : 0u) +
                             (c_oDestination.GetBroadcastResponse() ? 1u : 0u);
      if (count > static_cast<uint32_t>(c_i32MaxAddressOptions)) {
        KTX_LOG(KTX_ERROR, "MsgSupervisor - Maximum address option count limit exceeded (%u)", count);
        return KTX_RC_INTERNAL_OVERFLOW;
      }
      p_pu8Header[n++] = static_cast<uint8_t>(count);
      for (const KTX_DeviceAddress::DeviceId &id : c_oDestination.GetExcludedDeviceIds()) {
        p_pu8Header[n++] = kOptionDeviceIdExclude;
        p_pu8Header[n++] = KTX_DeviceAddress::c_i32DeviceIdSize;
        std::memcpy(p_pu8Header + n, id.data(), KTX_DeviceAddress::c_i32DeviceIdSize);
        n += KTX_DeviceAddress::c_i32DeviceIdSize;
      }
      if (c_oDestination.HasDeviceId()) {
        p_pu8Header[n++] = kOptionDeviceIdInclude;
        p_pu8Header[n++] = KTX_DeviceAddress::c_i32DeviceIdSize;
        std::memcpy(p_pu8Header + n, c_oDestination.GetDeviceId().data(), KTX_DeviceAddress::c_i32DeviceIdSize);
        n += KTX_DeviceAddress::c_i32DeviceIdSize;
      }
      if (c_oDestination.GetBroadcastResponse()) {
        p_pu8Header[n++] = kOptionBroadcastResponse;
        p_pu8Header[n++] = 0;
      }
    } else {
      // An unknown protocol is only logged: the header gets no address part but still a CRC field.
      KTX_LOG(KTX_ERROR, "MsgSupervisor - Unknown message protocol 0x%02X", static_cast<unsigned>(c_i32Protocol));
    }
    *p_pi32CrcAt = n;
    n += 4;
  }
  // Sequence (filled in once the message is known to fit), the result of a
  // response, id, payload length.
  *p_pi32SequenceAt = n;
  n += 2;
  // Only responses carry the result field; Decode sizes its fixed fields the same way.
  if (p_bResponse) {
    StoreBe32(p_pu8Header + n, static_cast<uint32_t>(p_i32Result));
    n += 4;
  }
  StoreBe16(p_pu8Header + n, c_u16MessageId);
  n += 2;
  // Payload length is stored in 16 bits; Decode requires it to match the bytes after the header
  // exactly.
  StoreBe16(p_pu8Header + n, static_cast<uint16_t>(c_i32PayloadLength));
  n += 2;
  *p_pi32Length = n;
  return KTX_RC_OK;
}

int32_t KTX_MessageSupervisor::Encode() {
  // A request's protocol follows the destination: Ethernet destinations use the options form and
  // all others use the device-id form. The sequence comes from NextSequence.
  return EncodeAs(c_oDestination.GetKind() == KTX_ADDRESS_ETHERNET ? KTX_PROTOCOL_REQUEST_OPTIONS
                                                                   : KTX_PROTOCOL_REQUEST_DEVICE_ID,
                  false, 0, 0, UsesLegacyMode());
}

int32_t KTX_MessageSupervisor::EncodeResponse(int32_t p_i32RequestProtocol, uint16_t p_u16Sequence, int32_t p_i32Result,
                                              bool p_bLegacyForm) {
  // Only the two request protocols are answered. The response protocol is taken as the request
  // protocol plus one, and the request's sequence is echoed back.
  if (p_i32RequestProtocol != KTX_PROTOCOL_REQUEST_DEVICE_ID && p_i32RequestProtocol != KTX_PROTOCOL_REQUEST_OPTIONS) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Like a decoded response, an encoded one carries its result as the machine's result.
  SetResult(p_i32Result);
  return EncodeAs(p_i32RequestProtocol + 1, true, p_u16Sequence, p_i32Result, p_bLegacyForm);
}

int32_t KTX_MessageSupervisor::EncodeAs(int32_t p_i32Protocol, bool p_bResponse, uint16_t p_u16Sequence,
                                        int32_t p_i32Result, bool p_bLegacyForm) {
  if (c_bWriteOverflow) {
    // The payload is incomplete; its writer already reported the overflow.
    return KTX_RC_BUFFER_OVERFLOW;
  }
  // Set before BuildHeader, which reads it; it stays set even if encoding fails.
  c_i32Protocol = p_i32Protocol;
  uint8_t header[kMaxHeaderLength];
  int32_t headerLength = 0;
  int32_t crcAt = -1;
  int32_t sequenceAt = 0;
  const int32_t rc =
      BuildHeader(header, &headerLength, &crcAt, &sequenceAt, p_bResponse, p_i32Result, p_bLegacyForm);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // Header plus payload must fit the buffer as a whole before any bytes are moved.
  const int32_t total = headerLength + c_i32PayloadLength;
  if (total > c_i32BufferSize) {
    KTX_LOG(KTX_ERROR, "MsgSupervisor - Message size overflow; %u bytes",
            static_cast<unsigned>(total - c_i32BufferSize));
    return KTX_RC_BUFFER_OVERFLOW;
  }
  // Example: with the payload at 16, a 30-byte header and c_i32MoveStep 16, the start steps to 32,
  // leaving two spare bytes in front. If that would push the payload past the buffer end, it is
  // placed flush with the end instead; the total check above guarantees the header still fits
  // before it. Read and write positions shift with the payload.
  if (headerLength > c_i32PayloadStart) {
    // Not enough room in front: move the payload towards the buffer's end.
    int32_t start = c_i32PayloadStart;
    while (start < headerLength) {
      start += c_i32MoveStep;
    }
    if (start + c_i32PayloadLength > c_i32BufferSize) {
      start = c_i32BufferSize - c_i32PayloadLength;
    }
    std::memmove(c_au8Buffer + start, c_au8Buffer + c_i32PayloadStart, static_cast<size_t>(c_i32PayloadLength));
    const int32_t shift = start - c_i32PayloadStart;
    c_i32PayloadStart = start;
    c_i32WritePosition += shift;
    c_i32ReadPosition += shift;
  }
  // The sequence is taken only after every failure check, so a failed encode never uses up a
  // number from the shared counter.
  c_i32Sequence = p_bResponse ? p_u16Sequence : NextSequence();
  StoreBe16(header + sequenceAt, static_cast<uint16_t>(c_i32Sequence));
  // The header is copied directly in front of the payload, so the message is contiguous from
  // c_i32MessageStart.
  c_i32MessageStart = c_i32PayloadStart - headerLength;
  std::memcpy(c_au8Buffer + c_i32MessageStart, header, static_cast<size_t>(headerLength));
  c_i32HeaderLength = headerLength;
  c_i32TrailingLength = 0;
  // The CRC is computed last, over the finished header and payload, seeded with c_u32CrcStart;
  // Decode also accepts a seed of zero.
  if (crcAt >= 0) {
    uint8_t *message = c_au8Buffer + c_i32MessageStart;
    StoreBe32(message + crcAt, MessageCrc(message, total, crcAt, c_u32CrcStart));
  }
  return KTX_RC_OK;
}

// Writes the encoded message as one serial frame. The capacity check assumes the worst case of
// every byte escaped, plus the start and end bytes, so a 10-byte message needs room for 22 bytes
// even if no byte needs escaping. *p_pi32Length is zeroed first, so it reads 0 on any failure.
int32_t KTX_MessageSupervisor::Frame(uint8_t *p_pu8Out, int32_t p_i32Capacity, int32_t *p_pi32Length) {
  if (p_pi32Length != nullptr) {
    *p_pi32Length = 0;
  }
  const int32_t length = GetMessageLength();
  if (p_pu8Out == nullptr || p_pi32Length == nullptr || p_i32Capacity < 2 * length + 2) {
    return KTX_RC_INVALID_PARAMETER;
  }
  const uint8_t *message = GetMessageData();
  int32_t n = 0;
  p_pu8Out[n++] = kFrameStart;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t b = message[i];
    // Only the three framing values are escaped, so start and end markers never appear inside a
    // frame.
    if (b == kEscape || b == kFrameStart || b == kFrameEnd) {
      p_pu8Out[n++] = kEscape;
      p_pu8Out[n++] = static_cast<uint8_t>(b - kEscapeOffset);
    } else {
      p_pu8Out[n++] = b;
    }
  }
  p_pu8Out[n++] = kFrameEnd;
  *p_pi32Length = n;
  return KTX_RC_OK;
}

// ---------------------------------------------------------------- receiving

int32_t KTX_MessageSupervisor::Deframe(const uint8_t *p_pu8Data, int32_t p_i32Count, int32_t *p_pi32Consumed) {
  // Feeds received serial bytes into a frame state machine that persists across calls in
  // c_bInFrame and c_i32Received. Bytes outside a frame are dropped, a start byte clears the
  // buffer and begins a new frame, and an end byte stops consumption. The function returns
  // KTX_RC_OK once a frame has ended, with its unescaped bytes in c_au8Buffer from index 0, as
  // Decode expects them.
  if (p_pi32Consumed != nullptr) {
    *p_pi32Consumed = 0;
  }
  if (p_pu8Data == nullptr || p_pi32Consumed == nullptr || p_i32Count < 0) {
    return KTX_RC_INVALID_PARAMETER;
  }
  int32_t i = 0;
  bool ended = false;
  while (i < p_i32Count && !ended) {
    const uint8_t b = p_pu8Data[i];
    if (!c_bInFrame) {
      ++i;
      if (b == kFrameStart) {
        Reset();
        c_bInFrame = true;
      }
      continue;
    }
    uint8_t stored = b;
    // An escaped byte is always stored as data, even when adding the offset turns it into a
    // framing value.
    if (b == kEscape) {
      if (i + 1 >= p_i32Count) {
        // The escaped byte has not arrived: leave the escape for the next call.
        break;
      }
      stored = static_cast<uint8_t>(p_pu8Data[i + 1] + kEscapeOffset);
      i += 2;
    } else {
      ++i;
      // A start byte inside a frame abandons the partial frame and starts over.
      if (b == kFrameStart) {
        Reset();
        c_bInFrame = true;
        continue;
      }
      if (b == kFrameEnd) {
        c_bInFrame = false;
        ended = true;
        continue;
      }
    }
    if (c_i32Received >= c_i32BufferSize) {
      // Longer than any message: drop the frame and wait for the next start.
      Reset();
      continue;
    }
    c_au8Buffer[c_i32Received++] = stored;
  }
  *p_pi32Consumed = i;
  // Only the bytes consumed by this call are logged, and only when raw message logging is on.
  if (i > 0 && DebugLevelEnabled(KTX_MSG_RAW)) {
    KTX_StringAscii hex;
    hex.SetStackVariable();
    hex.AppendHexBytes(p_pu8Data, i);
    KTX_LOG(KTX_MSG_RAW, "RecvRaw[%3d]  <<-- %s", static_cast<int>(i), hex.GetText());
  }
  return ended ? KTX_RC_OK : KTX_RC_BUFFER_EMPTY;
}

// Reads the device-id address part after the protocol byte and advances p_ri32Position past it. A
// destination byte other than the two markers, such as the legacy form's zero, ends parsing after
// that one byte with OK. p_rbHasCrc stays true, so Decode tries the CRC and then the legacy test
// at position 2.
int32_t KTX_MessageSupervisor::DecodeDeviceIdAddress(int32_t p_i32Length, int32_t &p_ri32Position, bool &p_rbHasCrc) {
  const uint8_t *m = c_au8Buffer;
  constexpr int32_t idSize = KTX_DeviceAddress::c_i32DeviceIdSize;
  if (p_ri32Position >= p_i32Length) {
    return KTX_RC_BUFFER_EMPTY;
  }
  const uint8_t destination = m[p_ri32Position++];
  if (destination == kNoDestinationId) {
    // With no destination id, the destination's id is set to an empty id; the source gets no such
    // reset.
    c_oDestination.SetDeviceId(KTX_DeviceAddress::DeviceId{});
  } else if (destination == kDestinationId) {
    if (p_i32Length - p_ri32Position < idSize) {
      return KTX_RC_BUFFER_EMPTY;
    }
    KTX_DeviceAddress::DeviceId id;
    std::memcpy(id.data(), m + p_ri32Position, idSize);
    c_oDestination.SetDeviceId(id);
    p_ri32Position += idSize;
  } else {
    return KTX_RC_OK;
  }
  if (p_ri32Position >= p_i32Length) {
    return KTX_RC_BUFFER_EMPTY;
  }
  // A source byte that is neither kSourceId nor kOlderFormNoCrc, including kNoSourceId, is
  // consumed alone and leaves c_oSource unchanged.
  const uint8_t source = m[p_ri32Position++];
  if (source == kSourceId) {
    if (p_i32Length - p_ri32Position < idSize) {
      return KTX_RC_BUFFER_EMPTY;
    }
    KTX_DeviceAddress::DeviceId id;
    std::memcpy(id.data(), m + p_ri32Position, idSize);
    c_oSource.SetDeviceId(id);
    p_ri32Position += idSize;
  } else if (source == kOlderFormNoCrc) {
    if (p_ri32Position >= p_i32Length) {
      return KTX_RC_BUFFER_EMPTY;
    }
    // Skips the one byte that follows the zero source marker in the older form.
    ++p_ri32Position;
    // The older form has no CRC field.
    p_rbHasCrc = false;
  }
  return KTX_RC_OK;
}

// Reads the option count and then each type-length-value option, checking every length against
// p_i32Length before touching the data. Include filters drop the message when the option differs
// from the local value, and exclude filters drop it when the option matches.
// KTX_RC_MESSAGE_FILTERED stops decoding at the first drop.
int32_t KTX_MessageSupervisor::DecodeAddressOptions(int32_t p_i32Length, int32_t &p_ri32Position) {
  const uint8_t *m = c_au8Buffer;
  if (p_ri32Position >= p_i32Length) {
    return KTX_RC_BUFFER_EMPTY;
  }
  // A count of zero, as in the legacy form's zero byte, reads no option and leaves the position at
  // 2.
  const int32_t count = m[p_ri32Position++];
  // The wizard has no MAC address or device id of its own: both compare as zeros
  // unless a local identity was set (a sensor's).
  for (int32_t i = 0; i < count; ++i) {
    if (p_i32Length - p_ri32Position < 2) {
      return KTX_RC_BUFFER_EMPTY;
    }
    const uint8_t type = m[p_ri32Position];
    const uint8_t length = m[p_ri32Position + 1];
    p_ri32Position += 2;
    if (p_i32Length - p_ri32Position < length) {
      return KTX_RC_BUFFER_EMPTY;
    }
    const uint8_t *data = m + p_ri32Position;
    p_ri32Position += length;
    switch (type) {
    case kOptionMacInclude:
    case kOptionMacExclude: {
      if (length != KTX_DeviceAddress::c_i32MacSize) {
        KTX_LOG(KTX_ERROR,
                type == kOptionMacInclude
                    ? "MsgSupervisor - MAC include filter contains invalid MAC length %u; ignoring MAC"
                    : "MsgSupervisor - Mac exclude filter contains invalid MAC length %u; ignoring MAC",
                static_cast<unsigned>(length));
        break;
      }
      const bool same = std::memcmp(data, c_au8LocalMac.data(), KTX_DeviceAddress::c_i32MacSize) == 0;
      // An include filter keeps the message when the MAC equals the local one; an exclude filter
      // keeps it when the MAC differs.
      if (type == kOptionMacInclude ? same : !same) {
        break;
      }
      if (DebugLevelEnabled(KTX_DBG1)) {
        KTX_StringAscii own;
        KTX_StringAscii option;
        own.SetStackVariable();
        option.SetStackVariable();
        KTX_DeviceAddress::MacAddress mac = c_au8LocalMac;
        KTX_DeviceAddress::MacToText(mac, own);
        std::memcpy(mac.data(), data, KTX_DeviceAddress::c_i32MacSize);
        KTX_DeviceAddress::MacToText(mac, option);
        KTX_LOG(KTX_DBG1,
                type == kOptionMacInclude ? "MsgSupervisor - MAC include filter ignoring message; %s != %s"
                                          : "MsgSupervisor - MAC exclude filter ignoring message; %s == %s",
                own.GetText(), option.GetText());
      }
      return KTX_RC_MESSAGE_FILTERED;
    }
    case kOptionBroadcastResponse: {
      // The reply goes to everyone, on the port the request came from.
      const uint16_t port = c_oSource.GetPort();
      // Only the source address changes; the port read above is kept and the broadcast flag is
      // set.
      const uint8_t everyone[4] = {255, 255, 255, 255};
      c_oSource.SetIpv4(everyone, port);
      c_oSource.SetBroadcast(true);
      break;
    }
    case kOptionDeviceIdInclude:
    case kOptionDeviceIdExclude: {
      if (length != KTX_DeviceAddress::c_i32DeviceIdSize) {
        KTX_LOG(KTX_ERROR,
                type == kOptionDeviceIdInclude
                    ? "MsgSupervisor - DeviceID include filter contains invalid length %u; ignoring filter"
                    : "MsgSupervisor - DeviceID exclude filter contains invalid length %u; ignoring filter",
                static_cast<unsigned>(length));
        break;
      }
      // Same keep rule as the MAC filters, compared against c_au8LocalId.
      const bool same = std::memcmp(data, c_au8LocalId.data(), KTX_DeviceAddress::c_i32DeviceIdSize) == 0;
      if (type == kOptionDeviceIdInclude ? same : !same) {
        break;
      }
      if (DebugLevelEnabled(KTX_DBG1)) {
        KTX_StringAscii own;
        KTX_StringAscii option;
        own.SetStackVariable();
        option.SetStackVariable();
        KTX_DeviceAddress::DeviceIdToText(c_au8LocalId.data(), KTX_DeviceAddress::c_i32DeviceIdSize, own);
        KTX_DeviceAddress::DeviceIdToText(data, length, option);
        KTX_LOG(KTX_DBG1,
                type == kOptionDeviceIdInclude ? "MsgSupervisor - DeviceID include filter ignoring message; %s != %s"
                                               : "MsgSupervisor - DeviceID exclude filter ignoring message; %s == %s",
                own.GetText(), option.GetText());
      }
      return KTX_RC_MESSAGE_FILTERED;
    }
    // Unknown options and options of bad length have already been stepped over by their stated
    // length, so parsing continues with the next option.
    default:
      KTX_LOG(KTX_INFO, "MsgSupervisor - Ignoring unknown address option 0x%02X; Len=0x%02X",
              static_cast<unsigned>(type), static_cast<unsigned>(length));
      break;
    }
  }
  return KTX_RC_OK;
}

// Tests whether, starting at p_i32Position, the fixed fields and the payload length they state
// fill the message exactly. Example: a 13-byte request tested at 3 has 6 fixed bytes and reads the
// payload length from bytes 7 and 8; it passes only if that length is 4.
bool KTX_MessageSupervisor::LengthsAddUp(int32_t p_i32Length, int32_t p_i32Position) const {
  const int32_t fixedLength = IsResponse(c_i32Protocol) ? 2 + 4 + 2 + 2 : 2 + 2 + 2;
  if (p_i32Position < 0 || p_i32Length - p_i32Position < fixedLength) {
    return false;
  }
  const int32_t payloadLength = LoadBe16(c_au8Buffer + p_i32Position + fixedLength - 2);
  return p_i32Length - p_i32Position - fixedLength == payloadLength;
}

// Legacy acceptance follows UsesLegacyMode().
int32_t KTX_MessageSupervisor::Decode(int32_t p_i32Length) { return Decode(p_i32Length, UsesLegacyMode()); }

// Parses a message already unescaped into c_au8Buffer from index 0, as Deframe leaves it. Order:
// protocol byte, address part by protocol, CRC unless the older device-id form, then sequence,
// result for responses, id and payload length. The payload must end exactly at p_i32Length. On
// success, message and header start at 0 and reading begins at the payload.
int32_t KTX_MessageSupervisor::Decode(int32_t p_i32Length, bool p_bLegacy) {
  c_bLegacyForm = false;
  // A zero or negative length fails without touching the object; a length beyond the buffer is
  // rejected and resets the object.
  if (p_i32Length <= 0) {
    return KTX_RC_BUFFER_EMPTY;
  }
  if (p_i32Length > c_i32BufferSize) {
    Reset();
    return KTX_RC_MESSAGE_CORRUPTED;
  }
  const uint8_t *m = c_au8Buffer;
  c_i32Protocol = m[0];
  int32_t position = 1;
  bool hasCrc = true;
  // Protocols other than the four known ones get no address part, so the CRC is expected right
  // after the protocol byte.
  if (c_i32Protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID || c_i32Protocol == KTX_PROTOCOL_RESPONSE_DEVICE_ID) {
    const int32_t rc = DecodeDeviceIdAddress(p_i32Length, position, hasCrc);
    if (rc != KTX_RC_OK) {
      return rc;
    }
  } else if (c_i32Protocol == KTX_PROTOCOL_REQUEST_OPTIONS || c_i32Protocol == KTX_PROTOCOL_RESPONSE_OPTIONS) {
    const int32_t rc = DecodeAddressOptions(p_i32Length, position);
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  if (hasCrc) {
    if (p_i32Length - position < 4) {
      return KTX_RC_BUFFER_EMPTY;
    }
    const uint32_t stored = LoadBe32(m + position);
    // Either CRC seed is accepted: c_u32CrcStart, which EncodeAs uses, or zero.
    if (MessageCrc(m, p_i32Length, position, c_u32CrcStart) == stored ||
        MessageCrc(m, p_i32Length, position, 0) == stored) {
      position += 4;
    } else if (!p_bLegacy) {
      return KTX_RC_MESSAGE_CRC_MISMATCH;
    } else if (position == 2 && m[1] == 0 && m[2] == 0 && LengthsAddUp(p_i32Length, 3)) {
      // The legacy form: its two zero bytes stand for address part and CRC
      // (read so far as a one-byte address part: no destination id byte, or
      // no address options).
      position = 3;
      c_bLegacyForm = true;
    }
    // Otherwise those four bytes begin the sequence field.
  }
  const int32_t fixedLength = IsResponse(c_i32Protocol) ? 2 + 4 + 2 + 2 : 2 + 2 + 2;
  if (p_i32Length - position < fixedLength) {
    return KTX_RC_BUFFER_EMPTY;
  }
  // Continuing the legacy example, a 13-byte request with zeros at 1 and 2 has its sequence at 3,
  // id at 5 and payload length at 7, leaving 4 payload bytes from 9.
  const int32_t sequence = LoadBe16(m + position);
  position += 2;
  if (IsResponse(c_i32Protocol)) {
    // A response's result is passed to SetResult, as EncodeResponse does when sending.
    SetResult(static_cast<int32_t>(LoadBe32(m + position)));
    position += 4;
  }
  const uint16_t messageId = LoadBe16(m + position);
  const int32_t payloadLength = LoadBe16(m + position + 2);
  position += 4;
  // A stated payload length that does not match the remaining bytes resets the object.
  if (p_i32Length - position - payloadLength != 0) {
    Reset();
    return KTX_RC_MESSAGE_CORRUPTED;
  }
  c_i32Sequence = sequence;
  c_u16MessageId = messageId;
  c_i32MessageStart = 0;
  c_i32HeaderLength = position;
  c_i32PayloadStart = position;
  c_i32PayloadLength = payloadLength;
  c_i32TrailingLength = 0;
  c_i32ReadPosition = position;
  // The write position sits at the payload end, so PutBytes would append after the received
  // payload.
  c_i32WritePosition = position + payloadLength;
  return KTX_RC_OK;
}

// ---------------------------------------------------------------- log text

void KTX_MessageSupervisor::ToText() {
  // Formatting is skipped entirely unless message logging is on.
  if (!DebugLevelEnabled(KTX_MESSAGE)) {
    return;
  }
  KTX_StringAscii text;
  text.SetStackVariable();
  FormatText(text);
  KTX_LOG(KTX_MESSAGE, "%s", text.GetText());
}

// Text layout is delegated to KTX_MessageText::Format.
void KTX_MessageSupervisor::FormatText(KTX_StringAscii &p_roText) { KTX_MessageText::Format(*this, p_roText); }
