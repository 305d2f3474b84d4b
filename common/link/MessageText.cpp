#include "link/MessageText.h"

#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <cstdio>
#include <cstring>

namespace {

struct ItemName {
  uint16_t u16Id;
  const char *szName;
};

constexpr ItemName kGetItemNames[] = {
    {KTX_SMIG_HARDWARE_MODEL, "KTX_SMIG_HARDWARE_MODEL"},
    {KTX_SMIG_HARDWARE_VERSION, "KTX_SMIG_HARDWARE_VERSION"},
    {KTX_SMIG_DEVICE_ID, "KTX_SMIG_DEVICE_ID"},
    {KTX_SMIG_MANUFACTURE_DATE, "KTX_SMIG_MANUFACTURE_DATE"},
    {KTX_SMIG_RTC_SERIAL_NUMBER, "KTX_SMIG_RTC_SERIAL_NUMBER"},
    {KTX_SMIG_FLASH_SERIAL_NUMBER, "KTX_SMIG_FLASH_SERIAL_NUMBER"},
    {KTX_SMIG_DRAM_BYTE_COUNT, "KTX_SMIG_DRAM_BYTE_COUNT"},
    {KTX_SMIG_ANALOG_VIDEO_OUTPUT, "KTX_SMIG_ANALOG_VIDEO_OUTPUT"},
    {KTX_SMIG_LENS_SIZE, "KTX_SMIG_LENS_SIZE"},
    {KTX_SMIG_CONNECTOR_PIN_OUT, "KTX_SMIG_CONNECTOR_PIN_OUT"},
    {KTX_SMIG_ETHERNET_MAC_ADDRESS, "KTX_SMIG_ETHERNET_MAC_ADDRESS"},
    {KTX_SMIG_DESCRIPTION_1, "KTX_SMIG_DESCRIPTION_1"},
    {KTX_SMIG_DESCRIPTION_2, "KTX_SMIG_DESCRIPTION_2"},
    {KTX_SMIG_DESCRIPTION_3, "KTX_SMIG_DESCRIPTION_3"},
    {KTX_SMIG_DESCRIPTION_4, "KTX_SMIG_DESCRIPTION_4"},
    {KTX_SMIG_DESCRIPTION_5, "KTX_SMIG_DESCRIPTION_5"},
    {KTX_SMIG_DESCRIPTION_6, "KTX_SMIG_DESCRIPTION_6"},
    {KTX_SMIG_DESCRIPTION_7, "KTX_SMIG_DESCRIPTION_7"},
    {KTX_SMIG_DESCRIPTION_8, "KTX_SMIG_DESCRIPTION_8"},
    {KTX_SMIG_TIME_LAST_BOOT, "KTX_SMIG_TIME_LAST_BOOT"},
    {KTX_SMIG_TIME_LAST_MODE_CHANGE, "KTX_SMIG_TIME_LAST_MODE_CHANGE"},
    {KTX_SMIG_PROGRAM_ID, "KTX_SMIG_PROGRAM_ID"},
    {KTX_SMIG_PROGRAM_MODE, "KTX_SMIG_PROGRAM_MODE"},
    {KTX_SMIG_BOOT_LOADER_VERSION, "KTX_SMIG_BOOT_LOADER_VERSION"},
    {KTX_SMIG_OPERATING_SYSTEM_VERSION, "KTX_SMIG_OPERATING_SYSTEM_VERSION"},
    {KTX_SMIG_SOFTWARE_VERSION, "KTX_SMIG_SOFTWARE_VERSION"},
    {KTX_SMIG_TIME_OF_COMPILE, "KTX_SMIG_TIME_OF_COMPILE"},
    {KTX_SMIG_CURRENT_SOFTWARE, "KTX_SMIG_CURRENT_SOFTWARE"},
    {KTX_SMIG_TICK_MS, "KTX_SMIG_TICK_MS"},
    {KTX_SMIG_TICK_US, "KTX_SMIG_TICK_US"},
    {KTX_SMIG_TIME, "KTX_SMIG_TIME"},
    {KTX_SMIG_LOAD_INDEX_BASIC, "KTX_SMIG_LOAD_INDEX_BASIC"},
    {KTX_SMIG_BURN_IN_LOOP_COUNT, "KTX_SMIG_BURN_IN_LOOP_COUNT"},
    {KTX_SMIG_BURN_IN_TOTAL_TIME_SECONDS, "KTX_SMIG_BURN_IN_TOTAL_TIME_SECONDS"},
    {KTX_SMIG_VIDEO_SIGNAL_INTEGRITY, "KTX_SMIG_VIDEO_SIGNAL_INTEGRITY"},
    {KTX_SMIG_STATISTICS, "KTX_SMIG_STATISTICS"},
    {KTX_SMIG_CAMERA_REGISTER, "KTX_SMIG_CAMERA_REGISTER"},
};

constexpr ItemName kSetItemNames[] = {
    {KTX_SMIS_INVALID, "KTX_SMIS_INVALID"},
    {KTX_SMIS_TIME, "KTX_SMIS_TIME"},
    {KTX_SMIS_SRAM_CLEAR_USER, "KTX_SMIS_SRAM_CLEAR_USER"},
    {KTX_SMIS_SRAM_CLEAR_EXTENDED, "KTX_SMIS_SRAM_CLEAR_EXTENDED"},
    {KTX_SMIS_VIDEO_STATS_RESET, "KTX_SMIS_VIDEO_STATS_RESET"},
    {KTX_SMIS_ZERO_FLASH_CONFIG, "KTX_SMIS_ZERO_FLASH_CONFIG"},
    {KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM, "KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM"},
    {KTX_SMIS_VIDEO_APPLY_CAMERA_DEFAULTS, "KTX_SMIS_VIDEO_APPLY_CAMERA_DEFAULTS"},
    {KTX_SMIS_VIDEO_DISPLAY_FORMAT, "KTX_SMIS_VIDEO_DISPLAY_FORMAT"},
    {KTX_SMIS_CAMERA_REGISTER, "KTX_SMIS_CAMERA_REGISTER"},
};

constexpr ItemName kMessageNames[] = {
    {KTX_SMI_HELLO, "KTX_SMI_HELLO"},
    {KTX_SMI_ECHO, "KTX_SMI_ECHO"},
    {KTX_SMI_GET, "KTX_SMI_GET"},
    {KTX_SMI_FILE_OPEN, "KTX_SMI_FILE_OPEN"},
    {KTX_SMI_FILE_CLOSE, "KTX_SMI_FILE_CLOSE"},
    {KTX_SMI_FILE_WRITE_DIRECT, "KTX_SMI_FILE_WRITE_DIRECT"},
    {KTX_SMI_FILE_READ_DIRECT, "KTX_SMI_FILE_READ_DIRECT"},
    {KTX_SMI_FILE_WRITE_FLASH, "KTX_SMI_FILE_WRITE_FLASH"},
    {KTX_SMI_LEARN, "KTX_SMI_LEARN"},
    {KTX_SMI_SET, "KTX_SMI_SET"},
    {KTX_SMI_SET_MODE, "KTX_SMI_SET_MODE"},
};

template <size_t N> const char *FindName(const ItemName (&p_raoTable)[N], uint16_t p_u16Id) {
  for (const ItemName &item : p_raoTable) {
    if (item.u16Id == p_u16Id) {
      return item.szName;
    }
  }
  return nullptr;
}

// The results a log line names; any other shows as its number.
const char *ResultName(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_OK:
  case KTX_RC_INVALID_PARAMETER:
  case KTX_RC_OPERATION_FAILED:
  case KTX_RC_OPERATION_NOT_PERMITTED:
  case KTX_RC_OPERATION_NOT_IMPLEMENTED_YET:
  case KTX_RC_ABORTING:
  case KTX_RC_ABORTED:
  case KTX_RC_BUFFER_EMPTY:
  case KTX_RC_FILE_TOO_MANY_FILES_ALREADY_OPEN:
  case KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN:
  case KTX_RC_STATE_MACHINE_IN_PROGRESS:
    return GetReturnCodeText(p_i32Code);
  default:
    return nullptr;
  }
}

// Reads big-endian fields from a byte range without ever passing its end.
class FieldReader {
public:
  FieldReader(const uint8_t *p_pu8Data, int32_t p_i32Count)
      : c_pu8Data(p_pu8Data), c_i32Left(p_i32Count > 0 ? p_i32Count : 0) {}
  bool Has(int32_t p_i32Count) const { return c_i32Left >= p_i32Count; }
  uint8_t U8() { return Has(1) ? Take(1)[0] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Be(2)); }
  uint32_t U32() { return Be(4); }
  const uint8_t *Take(int32_t p_i32Count) {
    const uint8_t *p = c_pu8Data;
    c_pu8Data += p_i32Count;
    c_i32Left -= p_i32Count;
    return p;
  }
  int32_t Left() const { return c_i32Left; }

private:
  // A big-endian number of p_i32Count bytes; 0 when they are not all there.
  uint32_t Be(int32_t p_i32Count) {
    if (!Has(p_i32Count)) {
      return 0;
    }
    uint32_t value = 0;
    for (const uint8_t *p = Take(p_i32Count), *end = p + p_i32Count; p != end; ++p) {
      value = (value << 8) | *p;
    }
    return value;
  }

  const uint8_t *c_pu8Data;
  int32_t c_i32Left;
};

void AppendField(KTX_StringAscii &p_roText, const char *p_szLabel, uint32_t p_u32Value, bool p_bDecimal = false) {
  p_roText.Append(p_szLabel);
  if (p_bDecimal) {
    p_roText.AppendDecimal(p_u32Value, false);
  } else {
    p_roText.AppendHex32(p_u32Value, false);
  }
}

} // namespace

void KTX_MessageText::FormatOptions(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText) {
  FieldReader options(p_roMessage.GetMessageData() + 1, p_roMessage.GetHeaderLength() - 1);
  const uint8_t count = options.U8();
  p_roText.Append("(AdrOpts=");
  p_roText.AppendHex8(count, false);
  for (int32_t i = 0; i < count && options.Has(2); ++i) {
    p_roText.Append(i == 0 ? "; " : ", ");
    const uint8_t type = options.U8();
    const uint8_t length = options.U8();
    const int32_t shown = options.Has(length) ? length : options.Left();
    const uint8_t *data = options.Take(shown);
    switch (type) {
    case KTX_ADDRESS_OPTION_MAC_INCLUDE:
    case KTX_ADDRESS_OPTION_MAC_EXCLUDE:
      p_roText.Append(type == KTX_ADDRESS_OPTION_MAC_INCLUDE ? "MacInc=" : "MacExc=");
      if (shown == KTX_DeviceAddress::c_i32MacSize) {
        KTX_DeviceAddress::MacAddress mac;
        std::memcpy(mac.data(), data, KTX_DeviceAddress::c_i32MacSize);
        KTX_StringAscii macText;
        macText.SetStackVariable();
        KTX_DeviceAddress::MacToText(mac, macText);
        p_roText.Append(macText);
      } else if (shown > 0) {
        p_roText.AppendHexBytes(data, shown);
      }
      break;
    case KTX_ADDRESS_OPTION_BROADCAST_RESPONSE:
      p_roText.Append("BCastResp");
      break;
    case KTX_ADDRESS_OPTION_DEVICE_ID_INCLUDE:
    case KTX_ADDRESS_OPTION_DEVICE_ID_EXCLUDE:
      p_roText.Append(type == KTX_ADDRESS_OPTION_DEVICE_ID_INCLUDE ? "DevIDInc=" : "DevIDExc=");
      if (shown > 0) {
        p_roText.AppendHexBytes(data, shown);
      }
      break;
    default:
      p_roText.Append("Unknown_");
      p_roText.AppendHex8(type, true);
      p_roText.Append("_Len_");
      p_roText.AppendHex8(length, true);
      break;
    }
  }
  p_roText.Append(") ");
}

void KTX_MessageText::FormatPayload(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText, bool p_bRequest) {
  FieldReader payload(p_roMessage.GetPayloadData(), p_roMessage.GetPayloadLength());
  const uint16_t messageId = p_roMessage.GetMessageId();
  const char *name = FindName(kMessageNames, messageId);
  if (name == nullptr) {
    p_roText.Append("KTX_SMI_0x");
    p_roText.AppendHex16(messageId, true);
    for (int32_t i = 0; i < 10 && payload.Has(1); ++i) {
      p_roText.Append(" ");
      p_roText.AppendHex8(payload.U8(), true);
    }
    return;
  }
  p_roText.Append(name);
  switch (messageId) {
  case KTX_SMI_GET:
    if (p_bRequest) {
      p_roText.Append("(");
      for (int32_t i = 0; payload.Has(2); ++i) {
        const uint16_t item = payload.U16();
        if (i > 0) {
          p_roText.Append(",");
        }
        const char *itemName = FindName(kGetItemNames, item);
        if (itemName != nullptr) {
          p_roText.Append(itemName);
        } else {
          p_roText.Append("->KTX_SMIG_");
          p_roText.AppendHex16(item, true);
        }
      }
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_FILE_OPEN:
    if (p_bRequest && payload.Has(20)) {
      AppendField(p_roText, "(Type=", payload.U32());
      AppendField(p_roText, ", R/W=", payload.U32());
      AppendField(p_roText, ", Addr=", payload.U32());
      AppendField(p_roText, ", Min=", payload.U32());
      AppendField(p_roText, ", Max=", payload.U32());
      p_roText.Append(")");
    } else if (!p_bRequest && payload.Has(4)) {
      p_roText.Append("(File=");
      p_roText.AppendHex32(payload.U32(), true);
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_FILE_CLOSE:
    if (p_bRequest && payload.Has(4)) {
      AppendField(p_roText, "(File=", payload.U32());
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_FILE_WRITE_DIRECT:
  case KTX_SMI_FILE_READ_DIRECT:
    if (p_bRequest && payload.Has(12)) {
      AppendField(p_roText, "(File=", payload.U32());
      AppendField(p_roText, ", Addr=", payload.U32());
      AppendField(p_roText, ", ByteCount=", payload.U32());
      p_roText.Append(")");
    } else if (!p_bRequest && messageId == KTX_SMI_FILE_READ_DIRECT && payload.Has(21)) {
      AppendField(p_roText, "(File=", payload.U32());
      AppendField(p_roText, ", StartAddr=", payload.U32());
      AppendField(p_roText, ", EndAddr=", payload.U32());
      AppendField(p_roText, ", Addr=", payload.U32());
      AppendField(p_roText, ", ByteCount=", payload.U32());
      AppendField(p_roText, ", Status=", payload.U8());
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_FILE_WRITE_FLASH:
    if (p_bRequest && payload.Has(4)) {
      AppendField(p_roText, "(File=", payload.U32());
      p_roText.Append(")");
    } else if (!p_bRequest && payload.Has(12)) {
      AppendField(p_roText, "(File=", payload.U32());
      AppendField(p_roText, ", CountDown=", payload.U32(), true);
      AppendField(p_roText, ", ErrorCount=", payload.U32(), true);
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_SET:
    if (p_bRequest && payload.Has(2)) {
      const uint16_t item = payload.U16();
      p_roText.Append("(");
      const char *itemName = FindName(kSetItemNames, item);
      if (itemName != nullptr) {
        p_roText.Append(itemName);
      } else {
        p_roText.Append("->KTX_SMIS_");
        p_roText.AppendHex16(item, true);
      }
      p_roText.Append(")");
    }
    break;
  case KTX_SMI_SET_MODE:
    if (p_bRequest && payload.Has(12)) {
      AppendField(p_roText, "(Delay=", payload.U32(), true);
      AppendField(p_roText, ", ProgramID=", payload.U32());
      AppendField(p_roText, ", Mode=", payload.U32());
      p_roText.Append(")");
    }
    break;
  default:
    break;
  }
}

void KTX_MessageText::Format(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText) {
  p_roText.Clear();
  const int32_t protocol = p_roMessage.GetProtocol();
  bool request = true;
  switch (protocol) {
  case KTX_PROTOCOL_REQUEST_DEVICE_ID:
    p_roText.Append("-->> ");
    break;
  case KTX_PROTOCOL_REQUEST_OPTIONS:
    p_roText.Append("-->> ");
    FormatOptions(p_roMessage, p_roText);
    break;
  case KTX_PROTOCOL_RESPONSE_DEVICE_ID:
  case KTX_PROTOCOL_RESPONSE_OPTIONS: {
    request = false;
    const int32_t result = p_roMessage.GetResult();
    const char *name = ResultName(result);
    if (name != nullptr) {
      p_roText.Append(name);
    } else {
      char number[24];
      std::snprintf(number, sizeof number, "KTX_RC_%d", static_cast<int>(result));
      p_roText.Append(number);
    }
    p_roText.Append(" <<-- ");
    if (protocol == KTX_PROTOCOL_RESPONSE_OPTIONS) {
      FormatOptions(p_roMessage, p_roText);
    }
    break;
  }
  default:
    p_roText.Append("-?\?-"); // "-??-", written so it is no trigraph
    break;
  }
  FormatPayload(p_roMessage, p_roText, request);
}
