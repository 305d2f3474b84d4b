/*
 * Answers the emulated sensor's identity, learn, GET and SET requests by reading and changing the
 * state of the sensor it was built with. HandleLearn and WriteIdentity decide whether the sensor
 * shows itself and with what. HandleGet walks a list of item ids and lets WriteGetItem write each
 * value. HandleSet parses one item and its arguments, then changes the clock offset, the
 * configuration record and its saved copy, or the display format and snapshot size. Fields are
 * read in request order, and a failed read or put returns its code at once, leaving whatever was
 * already written in the response.
 */
#include "sensor-sim/SimSensorItems.h"

#include "sensor-sim/SimSensor.h"
#include "sensor-sim/SimUtf8.h"

#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Reads the fields as UTC, not local time, because timegm ignores the host's time zone. The month
// is shifted to tm's 0..11 range and the year to years since 1900.
int64_t ToUtc(const KTX_DateTime &p_roTime) {
  struct tm parts {};
  parts.tm_year = p_roTime.GetYear() - 1900;
  parts.tm_mon = p_roTime.GetMonth() - 1;
  parts.tm_mday = p_roTime.GetDay();
  parts.tm_hour = p_roTime.GetHour();
  parts.tm_min = p_roTime.GetMinute();
  parts.tm_sec = p_roTime.GetSecond();
  return static_cast<int64_t>(timegm(&parts));
}

// Inclusive range test on 8-byte ids, compared byte by byte as unsigned values so the first byte
// weighs most. An id equal to either bound counts as inside.
bool InRange(const uint8_t *p_pu8Id, const uint8_t *p_pu8Low, const uint8_t *p_pu8High) {
  return std::memcmp(p_pu8Id, p_pu8Low, 8) >= 0 && std::memcmp(p_pu8Id, p_pu8High, 8) <= 0;
}

} // namespace

KTX_SimSensorItems::KTX_SimSensorItems(KTX_SimSensor &p_roSensor) : c_roSensor(p_roSensor) {}

// Writes the flags word, the 8-byte device id and the 6-byte MAC in that order, stopping at the
// first put that fails.
int32_t KTX_SimSensorItems::WriteIdentity(KTX_MessageSupervisor &p_roResponse) {
  // Flags: bit 1 the device id follows, bit 3 the MAC address follows.
  int32_t rc = p_roResponse.PutUint32(0x0A);
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutBytes(c_roSensor.c_oConfig.aDeviceId.data(), 8);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutBytes(c_roSensor.c_oConfig.aMac.data(), 6);
  }
  return rc;
}

// Reads the whole header (window, slot count, low and high id bounds, count of listed ids) before
// deciding anything, so a short request fails with the read's code. The sensor answers with its
// identity only when its id lies inside the bounds and is not among the listed ids. p_rbAnswer is
// only ever set to false here; otherwise it keeps the caller's value.
int32_t KTX_SimSensorItems::HandleLearn(KTX_MessageSupervisor &p_roRequest, KTX_MessageSupervisor &p_roResponse,
                                        bool &p_rbAnswer) {
  uint32_t window = 0;
  uint32_t slots = 0;
  uint8_t low[8];
  uint8_t high[8];
  uint32_t count = 0;
  int32_t rc = p_roRequest.GetUint32(&window);
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&slots);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetBytes(low, 8);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetBytes(high, 8);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&count);
  }
  if (rc != KTX_RC_OK) {
    return rc;
  }
  if (!InRange(c_roSensor.c_oConfig.aDeviceId.data(), low, high)) {
    p_rbAnswer = false;
    return KTX_RC_OK;
  }
  // Stops at the first listed id that matches and leaves the rest of the list unread. A list
  // shorter than count fails with the read's code.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t id[8];
    rc = p_roRequest.GetBytes(id, 8);
    if (rc != KTX_RC_OK) {
      return rc;
    }
    if (std::memcmp(id, c_roSensor.c_oConfig.aDeviceId.data(), 8) == 0) {
      p_rbAnswer = false;
      return KTX_RC_OK;
    }
  }
  return WriteIdentity(p_roResponse);
}

int32_t KTX_SimSensorItems::HandleGet(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs,
                                 KTX_MessageSupervisor &p_roResponse) {
  // The request holds only 16-bit item ids, so an odd byte count is rejected before anything is
  // written.
  if (p_roRequest.GetRemaining() % 2 != 0) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Each id is echoed before its value, giving id, value, id, value. On a failure, the pairs
  // already written stay in the response.
  while (p_roRequest.GetRemaining() > 0) {
    uint16_t item = 0;
    int32_t rc = p_roRequest.GetUint16(&item);
    if (rc == KTX_RC_OK) {
      rc = p_roResponse.PutUint16(item);
    }
    if (rc == KTX_RC_OK) {
      rc = WriteGetItem(item, p_u64NowMs, p_roResponse);
    }
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  return KTX_RC_OK;
}

// Most values go out as a packed length followed by that many bytes, and the lambdas below write
// the four common shapes. Descriptions and unknown items do not follow this.
int32_t KTX_SimSensorItems::WriteGetItem(uint16_t p_u16Item, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse) {
  KTX_MessageSupervisor &r = p_roResponse;
  auto packed32 = [&r](uint32_t p_u32Value) {
    int32_t rc = r.PutPackedUint32(4);
    return rc == KTX_RC_OK ? r.PutUint32(p_u32Value) : rc;
  };
  auto dateTime = [&r](const KTX_DateTime &p_roTime) {
    char text[KTX_DateTime::c_i32TextLength + 1];
    p_roTime.ToText(text, sizeof text);
    int32_t rc = r.PutPackedUint32(KTX_DateTime::c_i32TextLength);
    return rc == KTX_RC_OK ? r.PutBytes(reinterpret_cast<const uint8_t *>(text), KTX_DateTime::c_i32TextLength)
                           : rc;
  };
  auto version = [&r](const KTX_Version &p_roVersion) {
    uint8_t bytes[KTX_Version::c_i32BinaryLength];
    p_roVersion.ToBinary(bytes);
    int32_t rc = r.PutPackedUint32(KTX_Version::c_i32BinaryLength);
    return rc == KTX_RC_OK ? r.PutBytes(bytes, KTX_Version::c_i32BinaryLength) : rc;
  };
  auto oneByte = [&r](uint8_t p_u8Value) {
    int32_t rc = r.PutPackedUint32(1);
    return rc == KTX_RC_OK ? r.PutUint8(p_u8Value) : rc;
  };
  // Unsigned difference. TICK_MS and TICK_US keep only its low 32 bits, so 5,000,000 ms since boot
  // reads as 705,032,704 µs once the multiplication by 1000 wraps.
  const uint64_t sinceBoot = p_u64NowMs - c_roSensor.c_u64BootMs;
  switch (p_u16Item) {
  case KTX_SMIG_HARDWARE_MODEL:
    return oneByte(static_cast<uint8_t>(c_roSensor.c_oConfig.u32Model));
  case KTX_SMIG_HARDWARE_VERSION:
    return oneByte(static_cast<uint8_t>(c_roSensor.c_oConfig.u32HardwareVersion));
  case KTX_SMIG_DEVICE_ID: {
    int32_t rc = r.PutPackedUint32(8);
    return rc == KTX_RC_OK ? r.PutBytes(c_roSensor.c_oConfig.aDeviceId.data(), 8) : rc;
  }
  case KTX_SMIG_ANALOG_VIDEO_OUTPUT:
    return oneByte(c_roSensor.c_oConfig.bAnalogVideo ? 1 : 0);
  case KTX_SMIG_LENS_SIZE:
    return packed32(c_roSensor.c_oConfig.u32LensSize);
  case KTX_SMIG_CONNECTOR_PIN_OUT:
    return packed32(c_roSensor.c_oConfig.u32PinOut);
  case KTX_SMIG_ETHERNET_MAC_ADDRESS: {
    int32_t rc = r.PutPackedUint32(6);
    return rc == KTX_RC_OK ? r.PutBytes(c_roSensor.c_oConfig.aMac.data(), 6) : rc;
  }
  case KTX_SMIG_DESCRIPTION_1:
  case KTX_SMIG_DESCRIPTION_2:
  case KTX_SMIG_DESCRIPTION_3:
  case KTX_SMIG_DESCRIPTION_4:
  case KTX_SMIG_DESCRIPTION_5:
  case KTX_SMIG_DESCRIPTION_6:
  case KTX_SMIG_DESCRIPTION_7:
  case KTX_SMIG_DESCRIPTION_8: {
    // One length byte, then UTF-16 little-endian text: at most 127 units so
    // that the length fits, ending before a surrogate pair it would split. The
    // configured text is UTF-8 (a test's may hold a lone surrogate).
    std::u16string text;
    // Only description 1 is taken from the configuration. Descriptions 2 to 8 leave text freshly
    // constructed and empty, so they go out as a single zero length byte.
    if (p_u16Item == KTX_SMIG_DESCRIPTION_1 &&
        KTX_SimUtf8::ToUtf16(c_roSensor.c_oConfig.strDescription, text, true) != KTX_RC_OK) {
      KTX_LOG(KTX_WARNING, "SimSensor - description 1 is not UTF-8; sent empty");
    }
    // With the limit at 127: for 130 units whose 127th and 128th form a surrogate pair, units
    // drops to 126, the length byte is 252, and the pair is left out whole.
    size_t units = std::min<size_t>(text.size(), KTX_SimSensor::c_szMaxDescriptionUnits);
    if (units > 0 && units < text.size() && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF &&
        text[units] >= 0xDC00 && text[units] <= 0xDFFF) {
      --units;
    }
    // The length byte counts bytes, two per unit, so it is at most 254. Each unit is then written
    // low byte first.
    int32_t rc = r.PutUint8(static_cast<uint8_t>(units * 2));
    for (size_t i = 0; i < units && rc == KTX_RC_OK; ++i) {
      rc = r.PutUint8(static_cast<uint8_t>(text[i] & 0xFF));
      if (rc == KTX_RC_OK) {
        rc = r.PutUint8(static_cast<uint8_t>(text[i] >> 8));
      }
    }
    return rc;
  }
  case KTX_SMIG_TIME_LAST_BOOT:
    return dateTime(c_roSensor.c_oBootTime);
  case KTX_SMIG_TIME_LAST_MODE_CHANGE:
    return dateTime(c_roSensor.c_oModeChangeTime);
  case KTX_SMIG_PROGRAM_ID:
    return packed32(c_roSensor.c_u32ProgramId);
  case KTX_SMIG_PROGRAM_MODE:
    return packed32(c_roSensor.c_u32ProgramMode);
  case KTX_SMIG_BOOT_LOADER_VERSION:
    // When program 1 runs, the running version is the boot loader's and the software version comes
    // from installed slot 3. Otherwise slot 1 gives the boot loader, and the running version is
    // the software's.
    return version(c_roSensor.c_u32ProgramId == 1 ? c_roSensor.c_oRunning : c_roSensor.c_aoInstalled[1]);
  case KTX_SMIG_SOFTWARE_VERSION:
    return version(c_roSensor.c_u32ProgramId == 1 ? c_roSensor.c_aoInstalled[3] : c_roSensor.c_oRunning);
  case KTX_SMIG_TIME_OF_COMPILE:
    return dateTime(c_roSensor.c_oRunning.GetBuildTime());
  case KTX_SMIG_TICK_MS:
    return packed32(static_cast<uint32_t>(sinceBoot));
  case KTX_SMIG_TICK_US:
    return packed32(static_cast<uint32_t>(sinceBoot * 1000u));
  case KTX_SMIG_TIME:
    return dateTime(c_roSensor.Clock());
  default:
    // Items the wizard does not decode take one byte, which it skips.
    return r.PutUint8(0);
  }
}

// Reads the 16-bit item id, then only the arguments that item takes. Items without a case get
// KTX_RC_INVALID_PARAMETER.
int32_t KTX_SimSensorItems::HandleSet(KTX_MessageSupervisor &p_roRequest) {
  uint16_t item = 0;
  int32_t rc = p_roRequest.GetUint16(&item);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  switch (item) {
  case KTX_SMIS_TIME: {
    uint16_t year = 0;
    uint8_t fields[5] = {};
    uint32_t reserved = 0;
    // Reads the year, then five single bytes passed to KTX_DateTime in order after it, then a
    // 32-bit reserved word that is read but not used, so a request that lacks it fails.
    rc = p_roRequest.GetUint16(&year);
    for (int i = 0; i < 5 && rc == KTX_RC_OK; ++i) {
      rc = p_roRequest.GetUint8(&fields[i]);
    }
    if (rc == KTX_RC_OK) {
      rc = p_roRequest.GetUint32(&reserved);
    }
    if (rc != KTX_RC_OK) {
      return rc;
    }
    const KTX_DateTime time(static_cast<int16_t>(year), fields[0], fields[1], fields[2], fields[3], fields[4]);
    if (!time.IsValid()) {
      return KTX_RC_INVALID_PARAMETER;
    }
    // Keeps the clock as an offset from the sensor's UTC seconds: setting a time 3600 s ahead of
    // it stores 3600.
    c_roSensor.c_i64ClockOffset = ToUtc(time) - c_roSensor.UtcSeconds();
    c_roSensor.AddLogEntry("Clock set");
    return KTX_RC_OK;
  }
  case KTX_SMIS_ZERO_FLASH_CONFIG:
  case KTX_SMIS_ZERO_FLASH_CONFIG_AND_SRAM: {
    uint32_t address = 0;
    uint32_t count = 0;
    rc = p_roRequest.GetUint32(&address);
    if (rc == KTX_RC_OK) {
      rc = p_roRequest.GetUint32(&count);
    }
    if (rc != KTX_RC_OK) {
      return rc;
    }
    // Summed in 64 bits so a large address plus count cannot wrap past the bound check. The range
    // may reach 8 bytes beyond the maximum configuration length past the configuration address.
    const uint64_t end = static_cast<uint64_t>(address) + count;
    const uint64_t first = KTX_SimSensor::c_u32ConfigAddress;
    if (address < first || end > first + 8 + KTX_SimSensor::c_u32MaxConfigLength) {
      return KTX_RC_INVALID_PARAMETER;
    }
    // A configured erase result other than 0 is returned as is, before any byte changes.
    if (c_roSensor.c_oConfig.i32EraseResult != 0) {
      return c_roSensor.c_oConfig.i32EraseResult;
    }
    // Masking off the low byte matches every program mode from 768 to 1023.
    if (c_roSensor.c_oConfig.bEraseNeedsFlashWriter && (c_roSensor.c_u32ProgramMode & ~0xFFu) == 768) {
      return KTX_RC_OPERATION_NOT_PERMITTED;
    }
    // Offsets into the record: address first + 4 with count 10 gives bytes 4 to 13.
    const size_t from = address - KTX_SimSensor::c_u32ConfigAddress;
    const size_t to = static_cast<size_t>(end - KTX_SimSensor::c_u32ConfigAddress);
    // Flash that was never written reads as erased (0xFF).
    if (c_roSensor.c_vu8ConfigRecord.size() < to) {
      c_roSensor.c_vu8ConfigRecord.resize(to, 0xFF);
    }
    std::vector<uint8_t> &record = c_roSensor.c_vu8ConfigRecord;
    // Zeroes the range from up to but not including to, then saves the whole record and logs the
    // erase.
    std::fill(record.begin() + static_cast<long>(from), record.begin() + static_cast<long>(to), 0);
    c_roSensor.c_oStore.Save(KTX_SimStateStore::c_szConfigFile, c_roSensor.c_vu8ConfigRecord);
    c_roSensor.AddLogEntry("Configuration erased (%u bytes at 0x%08X)", count, address);
    return KTX_RC_OK;
  }
  case KTX_SMIS_VIDEO_DISPLAY_FORMAT: {
    std::vector<uint32_t> values;
    // Reads packed values until the request is empty. A read failure returns before the stored
    // format or snapshot size changes.
    while (p_roRequest.GetRemaining() > 0) {
      uint32_t value = 0;
      rc = p_roRequest.GetPackedUint32(&value);
      if (rc != KTX_RC_OK) {
        return rc;
      }
      values.push_back(value);
    }
    // The stream resolution is the value after 22 (1 VGA, 2 QVGA, 4 QQVGA):
    // the size of the stacked frame, so each camera delivers a field of half
    // its height (a VGA frame holds two 640 x 240 fields).
    for (size_t i = 0; i + 1 < values.size(); ++i) {
      // The i + 1 bound keeps a trailing 22 from reading past the end. A later 22 overrides an
      // earlier one, and values other than 1, 2 and 4 leave the size as it was: 5, 22, 2 sets 320
      // x 120.
      if (values[i] != 22) {
        continue;
      }
      if (values[i + 1] == 1) {
        c_roSensor.c_i32SnapshotWidth = 640;
        c_roSensor.c_i32SnapshotHeight = 240;
      } else if (values[i + 1] == 2) {
        c_roSensor.c_i32SnapshotWidth = 320;
        c_roSensor.c_i32SnapshotHeight = 120;
      } else if (values[i + 1] == 4) {
        c_roSensor.c_i32SnapshotWidth = 160;
        c_roSensor.c_i32SnapshotHeight = 60;
      }
    }
    // The list is stored and the counter raised even when it holds no 22.
    c_roSensor.c_vu32DisplayFormat = values;
    ++c_roSensor.c_u32DisplayFormatCount;
    return KTX_RC_OK;
  }
  // Accepted without any change to the sensor.
  case KTX_SMIS_SRAM_CLEAR_USER:
  case KTX_SMIS_SRAM_CLEAR_EXTENDED:
  case KTX_SMIS_VIDEO_STATS_RESET:
  case KTX_SMIS_VIDEO_APPLY_CAMERA_DEFAULTS:
    return KTX_RC_OK;
  case KTX_SMIS_CAMERA_REGISTER:
    return KTX_RC_OPERATION_NOT_IMPLEMENTED_YET;
  default:
    return KTX_RC_INVALID_PARAMETER;
  }
}
