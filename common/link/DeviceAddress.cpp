/*
 * Parses and prints sensor addresses and holds their identities. Parse clears the object and then
 * picks a path from the text: the exact word Offline, a leading c or C for ParseSerial, or any dot
 * for ParseEthernet, which fills the octets and a sockaddr_in through SetIpv4. A serial address
 * keeps a port range plus a cursor that FirstPort and NextPort move and ToCurrentString prints.
 * Static helpers convert device ids and MAC addresses to and from hexadecimal text, and
 * CheckNetworkSettings tests an IP, mask and gateway triple.
 */
#include "link/DeviceAddress.h"

#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool IsDigit(char p_cChar) { return p_cChar >= '0' && p_cChar <= '9'; }

// Decimal digits at p_rszText, advancing past them. Reading stops at the first
// non-digit or once the value exceeds p_u32Limit, so a long run of digits can
// never overflow. Returns false when there is no digit at all.
bool ReadDecimal(const char *&p_rszText, uint32_t p_u32Limit, uint32_t &p_ru32Value) {
  // Returning false with p_ru32Value untouched lets callers reject an empty field, such as the
  // text after a trailing colon.
  if (!IsDigit(*p_rszText)) {
    return false;
  }
  uint32_t value = 0;
  // The limit is checked before each further digit, so the value grows at most one digit past it.
  // With limit 255, "2560" reads 2, 25 and 256, then stops with "0" left over, and the caller
  // rejects 256. The largest result is limit*10+9.
  while (IsDigit(*p_rszText) && value <= p_u32Limit) {
    value = value * 10 + static_cast<uint32_t>(*p_rszText - '0');
    ++p_rszText;
  }
  p_ru32Value = value;
  return true;
}

} // namespace

KTX_DeviceAddress::KTX_DeviceAddress()
    : KTX_BaseClass(KTX_BASE_CLASS_DEVICE_ADDRESS), c_i32Kind(KTX_ADDRESS_NONE), c_au8Ip{}, c_oSocketAddress{},
      c_i32FirstPort(0), c_i32LastPort(0), c_i32CurrentPort(0), c_bBroadcast(false),
      c_bBroadcastResponse(false), c_au8Mac{}, c_au8DeviceId{} {}

KTX_DeviceAddress::~KTX_DeviceAddress() = default;

// Parse, SetOffline and SetIpv4 all begin here. They therefore keep any MAC address set earlier
// but drop the device id, both exclusion lists and the broadcast flags.
void KTX_DeviceAddress::Clear() {
  c_i32Kind = KTX_ADDRESS_NONE;
  std::memset(c_au8Ip, 0, sizeof c_au8Ip);
  std::memset(&c_oSocketAddress, 0, sizeof c_oSocketAddress);
  c_i32FirstPort = 0;
  c_i32LastPort = 0;
  c_i32CurrentPort = 0;
  c_bBroadcast = false;
  c_bBroadcastResponse = false;
  c_vExcludedMacs.clear();
  c_au8DeviceId.fill(0);
  c_vExcludedDeviceIds.clear();
}

void KTX_DeviceAddress::CopyFrom(const KTX_DeviceAddress &p_roOther) {
  if (&p_roOther == this) {
    return;
  }
  c_i32Kind = p_roOther.c_i32Kind;
  std::memcpy(c_au8Ip, p_roOther.c_au8Ip, sizeof c_au8Ip);
  c_oSocketAddress = p_roOther.c_oSocketAddress;
  c_i32FirstPort = p_roOther.c_i32FirstPort;
  c_i32LastPort = p_roOther.c_i32LastPort;
  c_i32CurrentPort = p_roOther.c_i32CurrentPort;
  c_bBroadcast = p_roOther.c_bBroadcast;
  c_bBroadcastResponse = p_roOther.c_bBroadcastResponse;
  c_au8Mac = p_roOther.c_au8Mac;
  // Vector assignment gives this object its own copies of the exclusion lists.
  c_vExcludedMacs = p_roOther.c_vExcludedMacs;
  c_au8DeviceId = p_roOther.c_au8DeviceId;
  c_vExcludedDeviceIds = p_roOther.c_vExcludedDeviceIds;
}

int32_t KTX_DeviceAddress::Parse(const char *p_szText) {
  // Clearing first means even a null or empty text leaves nothing of the previous address.
  Clear();
  if (p_szText == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (p_szText[0] == '\0') {
    return KTX_RC_OPERATION_FAILED;
  }
  int32_t rc = KTX_RC_OK;
  if (std::strcmp(p_szText, "Offline") == 0) {
    c_i32Kind = KTX_ADDRESS_OFFLINE;
  } else if (p_szText[0] == 'c' || p_szText[0] == 'C') {
    rc = ParseSerial(p_szText);
  } else if (std::strchr(p_szText, '.') != nullptr) {
    rc = ParseEthernet(p_szText);
  }
  // A failed parser's result is cleared again, so the kind stays KTX_ADDRESS_NONE on error.
  if (rc != KTX_RC_OK) {
    Clear();
  }
  return rc;
}

int32_t KTX_DeviceAddress::ParseSerial(const char *p_szText) {
  // Case is judged by the first letter alone: "cOM" counts as lower case and searches from COM1.
  const bool lowerCase = p_szText[0] == 'c';
  const char *p = p_szText + 1;
  // The o and m are each optional, so "C5", "Co5" and "COM5" all give port 5.
  if (*p == 'o' || *p == 'O') {
    ++p;
    if (*p == 'm' || *p == 'M') {
      ++p;
    }
  }
  uint32_t first = 0;
  uint32_t last = 0;
  if (*p == '\0') {
    // A bare "COM" searches the ports a sensor is usually on; "com" searches all.
    first = lowerCase ? 1 : 3;
    last = c_i32MaxComPort;
  } else {
    // "COM0" gets past the reader but fails the range check below. "COM300" stops the reader at
    // 300 and also fails there.
    if (!ReadDecimal(p, c_i32MaxComPort, first)) {
      return KTX_RC_INVALID_PARAMETER;
    }
    last = first;
    // A dash needs digits after it: for "COM3-" the reader meets the terminator and fails.
    if (*p == '-') {
      ++p;
      if (!ReadDecimal(p, c_i32MaxComPort, last)) {
        return KTX_RC_INVALID_PARAMETER;
      }
    }
    // Trailing text such as "COM5x" is rejected.
    if (*p != '\0') {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  // Example "COM5-3": first is 5 and last is 3, so last < first rejects it.
  if (first < 1 || first > static_cast<uint32_t>(c_i32MaxComPort) || last < first ||
      last > static_cast<uint32_t>(c_i32MaxComPort)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_i32Kind = KTX_ADDRESS_SERIAL;
  c_i32FirstPort = static_cast<int32_t>(first);
  c_i32LastPort = static_cast<int32_t>(last);
  c_i32CurrentPort = c_i32FirstPort;
  // The socket address stays zero for serial addresses, so GetPort gives 0 unless SetPort is
  // called.
  std::memset(&c_oSocketAddress, 0, sizeof c_oSocketAddress);
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::ParseEthernet(const char *p_szText) {
  const char *colon = std::strrchr(p_szText, ':');
  uint32_t port = 0;
  if (colon != nullptr) {
    const char *p = colon + 1;
    if (!ReadDecimal(p, 0xFFFF, port) || *p != '\0' || port > 0xFFFF) {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  // Octets are read only up to end, which is the colon or the terminator.
  const char *end = colon != nullptr ? colon : p_szText + std::strlen(p_szText);
  uint8_t octets[4];
  const char *p = p_szText;
  for (int32_t i = 0; i < 4; ++i) {
    uint32_t value = 0;
    // Each octet needs at least one digit, so "10..0.1" fails. Leading zeros are accepted: "010"
    // reads as 10.
    if (!ReadDecimal(p, 255, value) || value > 255) {
      return KTX_RC_INVALID_PARAMETER;
    }
    octets[i] = static_cast<uint8_t>(value);
    // Each of the first three octets must be followed by a dot before end. The fourth must finish
    // exactly at end, so "1.2.3.4.5" fails.
    const char expected = i < 3 ? '.' : '\0';
    if (i < 3) {
      if (p >= end || *p != expected) {
        return KTX_RC_INVALID_PARAMETER;
      }
      ++p;
    } else if (p != end) {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  // SetIpv4 clears again, so only the kind, octets and socket address are set afterwards.
  SetIpv4(octets, static_cast<uint16_t>(port));
  return KTX_RC_OK;
}

void KTX_DeviceAddress::SetOffline() {
  Clear();
  c_i32Kind = KTX_ADDRESS_OFFLINE;
}

void KTX_DeviceAddress::SetIpv4(const uint8_t (&p_rau8Octets)[4], uint16_t p_u16Port) {
  Clear();
  c_i32Kind = KTX_ADDRESS_ETHERNET;
  std::memcpy(c_au8Ip, p_rau8Octets, sizeof c_au8Ip);
  c_oSocketAddress.sin_family = AF_INET;
  // The port is stored in network byte order, as sockaddr_in expects.
  c_oSocketAddress.sin_port = htons(p_u16Port);
  // The octets in order are the address in network byte order.
  std::memcpy(&c_oSocketAddress.sin_addr, p_rau8Octets, 4);
}

// Converts back from network byte order.
uint16_t KTX_DeviceAddress::GetPort() const { return ntohs(c_oSocketAddress.sin_port); }

// Only the socket port changes; the kind and octets stay as they are.
void KTX_DeviceAddress::SetPort(uint16_t p_u16Port) { c_oSocketAddress.sin_port = htons(p_u16Port); }

void KTX_DeviceAddress::SetSerialText(int32_t p_i32Port, KTX_StringAscii &p_roText) const {
  char text[16];
  // The 16-byte buffer holds "COM" followed by any int32 value and the terminator.
  std::snprintf(text, sizeof text, "COM%d", static_cast<int>(p_i32Port));
  p_roText.Assign(text);
}

int32_t KTX_DeviceAddress::ToString(KTX_StringAscii &p_roText) const {
  char text[32];
  switch (c_i32Kind) {
  case KTX_ADDRESS_OFFLINE:
    p_roText.Assign("Offline");
    break;
  case KTX_ADDRESS_ETHERNET:
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", c_au8Ip[0], c_au8Ip[1], c_au8Ip[2], c_au8Ip[3]);
    p_roText.Assign(text);
    break;
  case KTX_ADDRESS_SERIAL:
    // A range prints as "COM3-5"; a one-port range prints as "COM5".
    if (c_i32LastPort != c_i32FirstPort) {
      std::snprintf(text, sizeof text, "COM%d-%d", static_cast<int>(c_i32FirstPort), static_cast<int>(c_i32LastPort));
      p_roText.Assign(text);
    } else {
      SetSerialText(c_i32FirstPort, p_roText);
    }
    break;
  // KTX_ADDRESS_NONE and any unknown kind print as empty text, yet still return KTX_RC_OK.
  default:
    p_roText.Assign("");
    break;
  }
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::ToCurrentString(KTX_StringAscii &p_roText) const {
  // During a search this names the one port being tried, for example "COM4" while the range is
  // COM3-5.
  if (c_i32Kind == KTX_ADDRESS_SERIAL) {
    SetSerialText(c_i32CurrentPort, p_roText);
    return KTX_RC_OK;
  }
  return ToString(p_roText);
}

int32_t KTX_DeviceAddress::FirstPort(KTX_StringAscii &p_roText) {
  if (c_i32Kind != KTX_ADDRESS_SERIAL) {
    p_roText.Assign("");
    return KTX_RC_INVALID_PARAMETER;
  }
  c_i32CurrentPort = c_i32FirstPort;
  SetSerialText(c_i32CurrentPort, p_roText);
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::NextPort(KTX_StringAscii &p_roText) {
  p_roText.Assign("");
  // Example COM3-5: FirstPort gives "COM3", NextPort then gives "COM4", "COM5", and empty text
  // from then on, with the cursor left on 5. Non-serial addresses also get empty text with
  // KTX_RC_OK.
  if (c_i32Kind == KTX_ADDRESS_SERIAL && c_i32CurrentPort < c_i32LastPort) {
    ++c_i32CurrentPort;
    SetSerialText(c_i32CurrentPort, p_roText);
  }
  return KTX_RC_OK;
}

bool KTX_DeviceAddress::IsSameLink(const KTX_DeviceAddress &p_roOther) const {
  // The search cursor is left out too, so the same range compares equal at any point of a search.
  return c_i32Kind == p_roOther.c_i32Kind && std::memcmp(c_au8Ip, p_roOther.c_au8Ip, sizeof c_au8Ip) == 0 &&
         c_i32FirstPort == p_roOther.c_i32FirstPort && c_i32LastPort == p_roOther.c_i32LastPort;
}

bool KTX_DeviceAddress::HasDeviceId() const {
  // An id counts as set once any byte is non-zero.
  for (uint8_t byte : c_au8DeviceId) {
    if (byte != 0) {
      return true;
    }
  }
  return false;
}

int32_t KTX_DeviceAddress::AddExcludedDeviceId(const DeviceId &p_rau8Id) {
  // Ids are appended with no duplicate check and are removed only by Clear or replaced by
  // CopyFrom.
  c_vExcludedDeviceIds.push_back(p_rau8Id);
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::AddExcludedMac(const MacAddress &p_rau8Mac) {
  c_vExcludedMacs.push_back(p_rau8Mac);
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::SetMacAddress(const uint8_t *p_pu8Data, int32_t p_i32Length) {
  // Zeroing first leaves the MAC address all zero on every failure below.
  c_au8Mac.fill(0);
  if (p_pu8Data == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (p_i32Length == c_i32MacSize) {
    std::memcpy(c_au8Mac.data(), p_pu8Data, c_i32MacSize);
    return KTX_RC_OK;
  }
  if (p_i32Length != c_i32MacTextLength) {
    return KTX_RC_INVALID_PARAMETER;
  }
  MacAddress mac{};
  for (int32_t i = 0; i < c_i32MacSize; ++i) {
    // Pair i starts at offset 3*i, and the character at 3*i+2 is skipped without being examined.
    // Example "00-1A-2B-3C-4D-5E": pair 1 reads "1" and "A" at offsets 3 and 4, giving 1*16+10 =
    // 26.
    const int32_t high = KTX_StringAscii::HexDigitValue(static_cast<char>(p_pu8Data[i * 3]));
    const int32_t low = KTX_StringAscii::HexDigitValue(static_cast<char>(p_pu8Data[i * 3 + 1]));
    if (high < 0 || low < 0) {
      return KTX_RC_INVALID_PARAMETER;
    }
    mac[i] = static_cast<uint8_t>(high * 16 + low);
  }
  // The result is built separately and stored only once all six pairs are valid.
  c_au8Mac = mac;
  return KTX_RC_OK;
}

int32_t KTX_DeviceAddress::DeviceIdToText(const uint8_t *p_pu8Id, int32_t p_i32Length, KTX_StringAscii &p_roText) {
  if (p_pu8Id == nullptr || p_i32Length != c_i32DeviceIdSize) {
    p_roText.Assign("");
    return KTX_RC_INVALID_PARAMETER;
  }
  char text[2 * c_i32DeviceIdSize + 1];
  for (int32_t i = 0; i < c_i32DeviceIdSize; ++i) {
    // Each call writes two digits and a terminator, which the next call overwrites. The last
    // terminator ends the text at index 16 of the 17-byte buffer.
    std::snprintf(text + 2 * i, 3, "%02X", p_pu8Id[i]);
  }
  p_roText.Assign(text);
  return KTX_RC_OK;
}

bool KTX_DeviceAddress::DeviceIdFromText(const char *p_szText, DeviceId &p_rau8Id) {
  if (p_szText == nullptr || std::strlen(p_szText) != 2 * static_cast<size_t>(c_i32DeviceIdSize)) return false;
  DeviceId id{};
  // Bytes are decoded into a local id, so p_rau8Id changes only on success. Example "0A" gives
  // 0*16+10 = 10.
  for (size_t i = 0; i < id.size(); ++i) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 2; ++k) {
      const unsigned char c = static_cast<unsigned char>(p_szText[2 * i + k]);
      if (!std::isxdigit(c)) return false;
      byte = static_cast<uint8_t>(byte * 16 + (std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10));
    }
    id[i] = byte;
  }
  p_rau8Id = id;
  return true;
}

void KTX_DeviceAddress::MacToText(const MacAddress &p_rau8Mac, KTX_StringAscii &p_roText) {
  // The 18-byte buffer fits the 17 characters plus the terminator.
  char text[c_i32MacTextLength + 1];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", p_rau8Mac[0], p_rau8Mac[1], p_rau8Mac[2],
                p_rau8Mac[3], p_rau8Mac[4], p_rau8Mac[5]);
  p_roText.Assign(text);
}

int32_t KTX_DeviceAddress::CheckNetworkSettings(uint32_t p_u32Ip, uint32_t p_u32Mask, uint32_t p_u32Gateway) {
  // Converting to host order lets the mask arithmetic work on numeric values.
  const uint32_t a = ntohl(p_u32Ip);
  const uint32_t m = ntohl(p_u32Mask);
  const uint32_t g = ntohl(p_u32Gateway);
  // A valid mask is a run of one-bits from the top followed only by zero-bits,
  // and never all ones.
  const bool maskValid = (m & 1u) == 0 && ((~m) & ((~m) + 1u)) == 0;
  // The checks run in this order and the first failure is returned, so a zero IP is reported even
  // when the mask is also bad.
  if (a == 0) {
    return KTX_NETWORK_IP_ZERO;
  }
  if (m == 0xFFFFFFFFu || !maskValid) {
    return KTX_NETWORK_MASK_INVALID;
  }
  if ((a | ~m) == a) {
    return KTX_NETWORK_IP_IS_BROADCAST;
  }
  if ((a & ~m) == 0) {
    return KTX_NETWORK_IP_IS_NETWORK;
  }
  if (a == g) {
    return KTX_NETWORK_GATEWAY_IS_IP;
  }
  if ((g & m) == (a & m)) {
    return KTX_RC_OK;
  }
  return KTX_NETWORK_GATEWAY_OUTSIDE_SUBNET;
}
